// Scans of every family on a worker thread of their own, as the scan page runs
// them, while another thread pauses, resumes and stops them; then "back" and a
// new scan with the same control. Built also with ThreadSanitizer
// (./run test --tsan), which must stay silent.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <thread>

#include "controls/CheckTreeCtrl.h"
#include "core/WorkerControl.h"
#include "disk/FileReadSeek.h"
#include "scan/ScanSession.h"
#include "tests/support/ExFatImage.h"
#include "tests/support/Ext2Fixture.h"
#include "tests/support/FatImages.h"
#include "tests/support/HfsImageBuilder.h"
#include "tests/support/TestSupport.h"

namespace tarnwick {
namespace {

namespace fs = std::filesystem;

std::vector<std::string> Listing(const FileSystemScanner& scanner) {
    std::vector<std::string> names;
    std::vector<std::pair<EntryKey, std::string>> pending{{scanner.RootEntry(), ""}};
    while (!pending.empty()) {
        auto [folder, path] = pending.back();
        pending.pop_back();
        for (EntryKey child : scanner.Children(folder)) {
            names.push_back(path + scanner.Name(child));
            if (scanner.IsFolder(child) && names.size() < 100000)
                pending.push_back({child, names.back() + "/"});
        }
    }
    std::sort(names.begin(), names.end());
    return names;
}

struct Volume {
    const char* label;
    RecoveryMode mode;
    fs::path (*make)(const fs::path& dir);
};

fs::path MakeFat(const fs::path& dir) {
    return test::MakeFatFixture(dir, 32).image;
}
fs::path MakeExFat(const fs::path& dir) {
    test::UnpackFixtureVolume(dir / "exfat.img");
    return dir / "exfat.img";
}
fs::path MakeExt4(const fs::path& dir) {
    fs::copy_file(test::GetExt2Fixture("ext4").image, dir / "ext4.img");
    return dir / "ext4.img";
}
fs::path MakeHfs(const fs::path& dir) {
    test::HfsImageBuilder b(512, 1024);
    b.AddFolder(2, 1, u"Vol");
    b.AddFolder(16, 2, u"dir");
    for (std::uint32_t i = 0; i < 40; ++i)
        b.AddFile(100 + i, i % 2 ? 16 : 2,
                  u"f" + std::u16string(1, u'a' + i % 26) + std::u16string(1, u'0' + i / 26),
                  std::vector<std::uint8_t>(700, 'x'), i % 3 + 1);
    test::WriteFileBytes(dir / "hfs.img", b.Build());
    return dir / "hfs.img";
}

const Volume kVolumes[] = {
    {"FAT32", RecoveryMode::Standard, MakeFat}, {"exFAT", RecoveryMode::Standard, MakeExFat},
    {"extX", RecoveryMode::Standard, MakeExt4}, {"HFS+", RecoveryMode::Standard, MakeHfs},
    {"HFS+", RecoveryMode::Deep, MakeHfs},
};

class WorkerThreads : public ::testing::TestWithParam<Volume> {};

TEST_P(WorkerThreads, PauseResumeStopAndBackFromAnotherThread) {
    const Volume& v = GetParam();
    test::TempDir dir;
    fs::path image = v.make(dir.path());
    FileReadSeek reader;
    ASSERT_TRUE(reader.Open(image.string()));
    ScanTarget target;
    target.fileSystem = v.label;
    // The volume list gives whole MiB.
    target.volume = VolumeView(&reader, 0, (reader.MediumBytes() / 1048576 + 1) * 1048576);

    WorkerControl control;
    auto scanOnWorker = [&](Reporter& reporter, const std::function<void()>& meanwhile) {
        CCheckTreeCtrl tree;
        ScanContext context;
        context.reporter = &reporter;
        context.control = &control;
        context.tree = &tree;
        ScanSession session(context);
        ScanOutcome outcome = ScanOutcome::NoWorker;
        std::thread worker([&] { outcome = session.Run(target, v.mode); });
        meanwhile();
        worker.join();
        EXPECT_EQ(outcome, ScanOutcome::Done);
        return session.Scanner() ? Listing(*session.Scanner()) : std::vector<std::string>{};
    };

    test::RecordingReporter plain;
    const auto reference = scanOnWorker(plain, [] {});
    ASSERT_FALSE(reference.empty());

    // Waits until the worker is held at the gate; false when it never gets
    // there within a minute (a gate that does not hold).
    auto held = [&] {
        for (int i = 0; i < 60000 && !control.WorkerWaiting(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        return control.WorkerWaiting();
    };

    // Paused before it starts: the worker is held at its first check. Toggled
    // then, it still gives the same result.
    control.Pause();
    test::RecordingReporter toggled;
    auto paused = scanOnWorker(toggled, [&] {
        EXPECT_TRUE(held());
        for (int i = 0; i < 200; ++i) {
            control.Resume();
            control.Pause();
            control.Pause();
            control.Resume();
        }
        control.Resume();
    });
    EXPECT_EQ(paused, reference);
    EXPECT_EQ(control.PauseCount(), 0);

    // Stopped while held at its first check: the stop opens the gate and ends
    // the work there (a step-stopping family runs its later steps on nothing).
    control.Pause();
    test::RecordingReporter stopping;
    auto stopped = scanOnWorker(stopping, [&] {
        ASSERT_TRUE(held());
        control.RequestStop();
    });
    EXPECT_LT(stopped.size(), reference.size());

    // Back, then a new scan with the same control reads everything again.
    control.Reset();
    test::RecordingReporter again;
    EXPECT_EQ(scanOnWorker(again, [] {}), reference);
}

INSTANTIATE_TEST_SUITE_P(Families, WorkerThreads, ::testing::ValuesIn(kVolumes),
                         [](const ::testing::TestParamInfo<Volume>& p) {
                             std::string name = p.param.label;
                             name.erase(std::remove_if(name.begin(), name.end(),
                                                       [](char c) { return !std::isalnum(c); }),
                                        name.end());
                             return name + (p.param.mode == RecoveryMode::Deep ? "Deep" : "");
                         });

}  // namespace
}  // namespace tarnwick
