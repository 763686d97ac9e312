// The command line on exFAT volumes that exfat-fuse wrote as a user would: a
// 128 MiB volume with 313 files whose both boot regions are then wiped, read
// in Advanced mode with the first picks `candidates` offers; and a volume
// whose deleted files were written around other files, read in Standard mode;
// and a live file whose FAT chain is cut, which must not pass for whole.
// Every file is compared by content with what was written.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <set>
#include <sstream>

#include "core/Bytes.h"
#include "tests/support/MountedFixture.h"
#include "tests/support/TestSupport.h"

namespace tarnwick::test {
namespace {

namespace fs = std::filesystem;

CommandResult Cli(const std::string& args) {
    return test::Run(Quote(CliPath()) + " " + args + " 2>&1");
}

// Every regular file under `root`, by its path relative to it.
std::set<std::string> FilesUnder(const fs::path& root) {
    std::set<std::string> out;
    for (const auto& item : fs::recursive_directory_iterator(root))
        if (item.is_regular_file()) out.insert(fs::relative(item.path(), root).string());
    return out;
}

// How many files of `truth` came out under `out` with the same contents.
int SameFiles(const fs::path& truth, const std::set<std::string>& paths, const fs::path& out) {
    int same = 0;
    for (const std::string& p : paths) {
        if (!fs::exists(out / p)) {
            ADD_FAILURE() << "not recovered: " << p;
            continue;
        }
        if (ReadFileBytes(truth / p) == ReadFileBytes(out / p))
            ++same;
        else
            ADD_FAILURE() << "other contents: " << p;
    }
    return same;
}

std::map<std::string, nlohmann::json> ListedFiles(const CommandResult& ls) {
    std::map<std::string, nlohmann::json> rows;
    for (const auto& row : nlohmann::json::parse(ls.output))
        if (!row["folder"].get<bool>()) rows[row["path"]] = row;
    return rows;
}

#define MOUNTED_FIXTURE(var, script)                                    \
    std::string var##Why;                                               \
    const MountedFixture* var = BuildMountedFixture(script, &var##Why); \
    if (!var) GTEST_SKIP() << var##Why

TEST(ExFatMountedCli, WipedVolumeComesBackWithTheFirstCandidatesOffered) {
    MOUNTED_FIXTURE(filled, "exfat/make-filled.sh");
    const std::set<std::string> written = FilesUnder(filled->truth);
    ASSERT_EQ(written.size(), 313u);

    // Both boot regions (the main one in sectors 0-11, its backup in 12-23)
    // zeroed; the heap offset and cluster size are kept to check the picks.
    std::uint8_t boot[512] = {};
    std::ifstream(filled->image, std::ios::binary).read(reinterpret_cast<char*>(boot), 512);
    const std::int64_t heap = std::int64_t{Le32(boot + 88)} * 512;
    const int shift = boot[109];
    TempDir dir;
    const fs::path image = dir / "wiped.img";
    fs::copy_file(filled->image, image);
    PatchFile(image, 0, std::vector<std::uint8_t>(24 * 512, 0));
    const std::string volume = Quote(image.string()) + " --as exFAT";
    EXPECT_NE(Cli("ls " + volume).exitCode, 0) << "the volume still reads in Standard mode";

    auto offered = Cli("candidates --json " + volume);
    ASSERT_EQ(offered.exitCode, 0) << offered.output;
    const auto lists = nlohmann::json::parse(offered.output);
    ASSERT_FALSE(lists["heaps"].empty());
    EXPECT_EQ(lists["heapTexts"][0], "HEAP_OFFSET_FOUND");
    EXPECT_EQ(lists["heaps"][0], heap);
    EXPECT_EQ(lists["clusterChoices"][0], std::to_string(shift));

    // The first of each list, as a user takes them.
    const std::string picks = " --mode advanced --candidate 0 --heap 0 --cluster " +
                              lists["clusterChoices"][0].get<std::string>() + " " + volume;
    const auto listed = ListedFiles(Cli("ls -r --json" + picks));
    for (const std::string& p : written) EXPECT_EQ(listed.count(p), 1u) << p;

    const fs::path out = dir / "out";
    auto saved = Cli("recover --out " + Quote(out.string()) + picks);
    ASSERT_EQ(saved.exitCode, 0) << saved.output;
    EXPECT_EQ(SameFiles(filled->truth, written, out), 313);
}

TEST(ExFatMountedCli, StandardModeListsEveryFileOfTheFilledVolumeByItsName) {
    MOUNTED_FIXTURE(filled, "exfat/make-filled.sh");
    // Files whose entry sets took the slots of deleted sets with longer
    // names: the old sets' last name entries stay behind them.
    auto ls = Cli("ls -r --json " + Quote(filled->image.string()));
    ASSERT_EQ(ls.exitCode, 0) << ls.output;
    std::set<std::string> live;
    for (const auto& [path, row] : ListedFiles(ls))
        if (!row["deleted"].get<bool>()) live.insert(path);
    EXPECT_EQ(live, FilesUnder(filled->truth));
}

TEST(ExFatMountedCli, DeletedFilesWrittenAroundOthersComeBackWhole) {
    MOUNTED_FIXTURE(fragmented, "exfat/make-fragmented.sh");
    std::set<std::string> deleted = FilesUnder(fragmented->truth);
    deleted.erase("fragmented");
    std::set<std::string> pieces;
    std::ifstream in(fragmented->truth / "fragmented");
    for (std::string line; std::getline(in, line);) pieces.insert(line);
    ASSERT_EQ(pieces.size(), 4u);
    const std::string image = Quote(fragmented->image.string());

    auto ls = Cli("ls -r --deleted --json " + image);
    ASSERT_EQ(ls.exitCode, 0) << ls.output;
    std::set<std::string> listed;
    for (const auto& [path, row] : ListedFiles(ls)) {
        listed.insert(path);
        const std::string note = row.value("note", "");
        EXPECT_EQ(note == "rebuilt from fragments", pieces.count(path) == 1)
            << path << ": " << note;
    }
    EXPECT_EQ(listed, deleted);
    // The Sleuth Kit lists the same deleted files (and orphans of its own).
    std::set<std::string> tsk;
    std::stringstream fls(test::Run("fls -r -p -d -F " + image).output);
    for (std::string line; std::getline(fls, line);) {
        const auto tab = line.find('\t');
        if (tab != std::string::npos && line.find("$OrphanFiles/", tab) == std::string::npos)
            tsk.insert(line.substr(tab + 1));
    }
    EXPECT_EQ(tsk, deleted);

    TempDir out;
    auto saved = Cli("recover " + image + " --out " + Quote(out.path().string()));
    ASSERT_EQ(saved.exitCode, 0) << saved.output;
    EXPECT_EQ(SameFiles(fragmented->truth, deleted, out.path()), static_cast<int>(deleted.size()));
}

// A live file written in pieces whose chain is cut at its first jump (the
// link set to the end mark): it comes back as far as the chain goes, and
// `recover` says so (exit 3, the file named with the reason); every other
// file is whole. The Sleuth Kit (ifind, ffind) names the file the cut
// cluster belongs to.
TEST(ExFatMountedCli, ACutChainComesBackAsFarAsItGoesAndIsNamedIncomplete) {
    MOUNTED_FIXTURE(filled, "exfat/make-filled.sh");
    std::vector<std::uint8_t> bytes = ReadFileBytes(filled->image);
    const std::uint32_t sectorShift = bytes[0x6C], clusterShift = bytes[0x6D];
    const std::uint64_t fat = std::uint64_t{Le32(&bytes[0x50])} << sectorShift;
    const std::uint64_t heapSector = Le32(&bytes[0x58]);
    const std::uint32_t clusters = Le32(&bytes[0x5C]);
    const std::set<std::string> files = FilesUnder(filled->truth);
    const std::string image = Quote(filled->image.string());
    std::string victim;
    std::uint64_t link = 0;
    for (std::uint32_t c = 2; c < clusters + 2 && victim.empty(); ++c) {
        const std::uint32_t next = Le32(&bytes[fat + 4ull * c]);
        if (next < 2 || next >= clusters + 2 || next == c + 1) continue;
        const std::uint64_t sector = heapSector + (std::uint64_t{c - 2} << clusterShift);
        const std::string inode =
            test::Run("ifind -d " + std::to_string(sector) + " " + image).output;
        std::string path = test::Run("ffind " + image + " " + inode).output;
        while (!path.empty() && (path.back() == '\n' || path.back() == '\r')) path.pop_back();
        if (path.size() > 1 && files.count(path.substr(1))) {
            victim = path.substr(1);
            link = fat + 4ull * c;
        }
    }
    ASSERT_FALSE(victim.empty()) << "no file of the volume was written in pieces";
    std::fill_n(bytes.begin() + static_cast<std::ptrdiff_t>(link), 4, 0xFF);
    TempDir dir;
    WriteFileBytes(dir / "cut.img", bytes);

    auto saved = Cli("recover " + Quote((dir / "cut.img").string()) + " --out " +
                     Quote((dir / "out").string()));
    EXPECT_EQ(saved.exitCode, 3) << saved.output;
    EXPECT_NE(saved.output.find(victim), std::string::npos) << victim << "\n" << saved.output;
    EXPECT_NE(saved.output.find("the cluster chain ends before the file's size"), std::string::npos)
        << saved.output;
    for (const std::string& p : files) {
        SCOPED_TRACE(p);
        ASSERT_TRUE(fs::exists(dir / "out" / p));
        const std::vector<std::uint8_t> truth = ReadFileBytes(filled->truth / p);
        const std::vector<std::uint8_t> got = ReadFileBytes(dir / "out" / p);
        if (p != victim) {
            EXPECT_TRUE(got == truth);
            continue;
        }
        // What the chain holds, and nothing passed off as the rest.
        EXPECT_LT(got.size(), truth.size());
        EXPECT_TRUE(std::equal(got.begin(), got.end(), truth.begin()));
    }
}

}  // namespace
}  // namespace tarnwick::test
