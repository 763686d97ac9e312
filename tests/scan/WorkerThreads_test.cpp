// Scans of every family on a worker thread of their own, as the scan page runs
// them, while another thread pauses, resumes and stops them; then "back" and a
// new scan with the same control. Built also with ThreadSanitizer
// (./run test --tsan), which must stay silent.
#include <gtest/gtest.h>

#include <algorithm>
#include <condition_variable>
#include <mutex>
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

// Tells the other thread when the worker has shown its first status.
class SignallingReporter : public Reporter {
  public:
    void SetStatus(const std::string&) override {
        std::lock_guard<std::mutex> lock(mutex_);
        started_ = true;
        changed_.notify_all();
    }
    void WaitForStart() {
        std::unique_lock<std::mutex> lock(mutex_);
        changed_.wait(lock, [this] { return started_; });
    }

  private:
    std::mutex mutex_;
    std::condition_variable changed_;
    bool started_ = false;
};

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

    SignallingReporter plain;
    const auto reference = scanOnWorker(plain, [] {});
    ASSERT_FALSE(reference.empty());

    // Paused before it starts, toggled while it runs: the same result.
    control.Pause();
    SignallingReporter toggled;
    auto paused = scanOnWorker(toggled, [&] {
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

    // Stopped from this thread once the worker shows its first status, while
    // paused: the stop also opens the gate. The tail still runs.
    SignallingReporter stopping;
    auto stopped = scanOnWorker(stopping, [&] {
        stopping.WaitForStart();
        control.Pause();
        control.RequestStop();
    });
    EXPECT_LE(stopped.size(), reference.size());

    // Back, then a new scan with the same control reads everything again.
    control.Reset();
    SignallingReporter again;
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
