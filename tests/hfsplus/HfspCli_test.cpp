// tarnwick ls, recover and search on an HFS+ volume made by xorriso, in
// Standard mode and in Deep mode after its catalog header is damaged, and in
// Standard mode after its first catalog leaf is lost.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <set>

#include "core/Bytes.h"
#include "tests/support/TestSupport.h"

namespace tarnwick::test {
namespace {

namespace fs = std::filesystem;

// Shared by every test in the suite. SetUpTestSuite builds one xorriso image and two damaged
// copies once, and TearDownTestSuite deletes the temp dir holding them.
class HfspCli : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        dir = new TempDir;
        fs::path src = *dir / "src";
        // Three nested folders give a file at depth. photo.jpg gives the search test a second
        // match beside deep.txt.
        fs::create_directories(src / "a" / "b" / "c");
        std::ofstream(src / "a" / "b" / "c" / "deep.txt") << "deep inside\n";
        std::ofstream(src / "top.txt") << "top\n";
        std::ofstream(src / "a" / "photo.jpg") << "not really a photo\n";
        // Deep mode takes the volume's size in whole MiB: keep the volume above a few.
        WriteFileBytes(src / "pad.bin", std::vector<std::uint8_t>(3 * 1048576, 0x55));
        // This fixed mtime is checked after recovery as 1496822950.
        MustRun("touch -d '2017-06-07 08:09:10 UTC' " + Quote((src / "top.txt").string()));
        image = (*dir / "hfs.iso").string();
        MustRun("xorriso -as mkisofs -quiet -hfsplus -o " + Quote(image) + " " +
                Quote(src.string()));
        auto bytes = ReadFileBytes(image);
        const auto pristine = bytes;
        // The HFS+ volume header sits 1024 bytes (two sectors) into the volume. It starts with
        // 'H', '+' and version 4 at bytes 0, 1 and 3, so a match at sector s puts the volume at
        // sector s - 2. The loop stops at the first match.
        for (std::size_t s = 2; s * 512 + 4 <= bytes.size() && start < 0; ++s)
            if (bytes[s * 512] == 'H' && bytes[s * 512 + 1] == '+' && bytes[s * 512 + 3] == 4)
                start = static_cast<std::int64_t>(s) - 2;
        // An ASSERT inside a void function only returns from that function. The tests then run
        // with start still at -1.
        ASSERT_GT(start, 0);
        // In the volume header the block size is at byte 40 and the catalog's first extent start
        // block at 288. The catalog therefore begins startBlock × blockSize bytes into the volume.
        const std::uint8_t* header = bytes.data() + start * 512 + 1024;
        std::uint64_t catalog =
            start * 512 + static_cast<std::uint64_t>(Be32(header + 288)) * Be32(header + 40);
        // The same damage as DamageCatalogHeader in the built-volume tests: the node size at bytes
        // 32 and 33 is kept.
        for (std::uint64_t i = 0; i < 32; ++i) bytes[catalog + i] = 0xA5;
        for (std::uint64_t i = 36; i < 44; ++i) bytes[catalog + i] = 0;
        damaged = (*dir / "damaged.iso").string();
        WriteFileBytes(damaged, bytes);
        // The catalog's whole header node zeroed: its node size is gone too.
        bytes = pristine;
        // The node size is read from the pristine copy, before the fill erases it. The check
        // rejects a size too small to be a catalog node.
        const std::uint64_t nodeSize = Be16(bytes.data() + catalog + 32);
        ASSERT_GE(nodeSize, 512u);
        std::fill_n(bytes.begin() + static_cast<std::ptrdiff_t>(catalog), nodeSize, 0);
        zeroed = (*dir / "zeroed.iso").string();
        WriteFileBytes(zeroed, bytes);
    }
    static void TearDownTestSuite() { delete dir; }

    // Every image is passed with the sector at which the HFS+ volume starts inside the ISO.
    static std::string Volume(const std::string& img) {
        return Quote(img) + " --start-sector " + std::to_string(start);
    }
    static std::set<std::string> LsPaths(const std::string& args) {
        // stderr is discarded so that only the JSON array reaches output.
        CommandResult r = test::Run(Quote(CliPath()) + " ls " + args + " -r --json 2>/dev/null");
        EXPECT_EQ(r.exitCode, 0) << args << "\n" << r.output;
        std::set<std::string> paths;
        // Parsed without exceptions. If the output is not valid JSON the result is not an array,
        // and an empty set comes back for the caller to report as a mismatch.
        auto rows = nlohmann::json::parse(r.output, nullptr, false);
        if (!rows.is_array()) return paths;
        for (const auto& row : rows) paths.insert(row["path"].get<std::string>());
        return paths;
    }

    static inline TempDir* dir = nullptr;
    static inline std::string image;
    static inline std::string damaged;
    static inline std::string zeroed;
    // Stays -1 until the header search succeeds.
    static inline std::int64_t start = -1;
};

TEST_F(HfspCli, LsListsTheTreeDetectedOrNamed) {
    const std::set<std::string> expected{"a",           "a/b",     "a/b/c",  "a/b/c/deep.txt",
                                         "a/photo.jpg", "pad.bin", "top.txt"};
    // Auto-detection, an explicit type, and a lower-case type with an explicit standard mode must
    // all list the same seven paths.
    for (const std::string& extra : {"", " --as HFS+", " --as hfs+ --mode standard"})
        EXPECT_EQ(LsPaths(Volume(image) + extra), expected) << extra;
}

TEST_F(HfspCli, DeepModeListsTheDamagedVolumeUnderOrphanEntry) {
    // Standard mode cannot follow the damaged tree: ls lists nothing but still exits 0.
    EXPECT_TRUE(LsPaths(Volume(damaged) + " --as HFS+").empty());
    std::set<std::string> deep = LsPaths(Volume(damaged) + " --as HFS+ --mode deep");
    EXPECT_EQ(deep.count("ORPHAN_ENTRY"), 1u);
    // Folders sit under ORPHAN_ENTRY, each file under the folder with the next lower ID.
    std::set<std::string> files;
    // Only the last path component is compared, because under ORPHAN_ENTRY folders and files sit
    // at other depths than in the source.
    for (const std::string& p : deep)
        if (p.rfind("ORPHAN_ENTRY/", 0) == 0) files.insert(fs::path(p).filename().string());
    for (const char* name : {"a", "b", "c", "deep.txt", "photo.jpg", "top.txt"})
        EXPECT_EQ(files.count(name), 1u) << name;
}

TEST_F(HfspCli, DeepModeRecoversEveryFileOfACatalogWithoutItsHeaderNode) {
    TempDir out;
    // The zeroed image has lost its node size as well, so Deep mode must learn it from the leaf
    // nodes.
    CommandResult r = test::Run(Quote(CliPath()) + " recover " + Volume(zeroed) +
                                " --as HFS+ --mode deep --out " + Quote(out.path().string()));
    ASSERT_EQ(r.exitCode, 0) << r.output;
    std::map<std::string, fs::path> saved;
    // Files are keyed by name alone. The four names checked are distinct, so their paths under
    // ORPHAN_ENTRY need not be known.
    for (const auto& item : fs::recursive_directory_iterator(out.path()))
        if (item.is_regular_file()) saved[item.path().filename().string()] = item.path();
    const fs::path src = *dir / "src";
    for (const char* rel : {"a/b/c/deep.txt", "top.txt", "a/photo.jpg", "pad.bin"}) {
        const std::string name = fs::path(rel).filename().string();
        ASSERT_EQ(saved.count(name), 1u) << rel << "\n" << r.output;
        EXPECT_TRUE(ReadFileBytes(saved[name]) == ReadFileBytes(src / rel)) << rel;
    }
}

TEST_F(HfspCli, RecoverWritesFilesWithTheirTimes) {
    TempDir out;
    CommandResult r = test::Run(Quote(CliPath()) + " recover " + Volume(image) + " --out " +
                                Quote(out.path().string()));
    ASSERT_EQ(r.exitCode, 0) << r.output;
    EXPECT_EQ(
        ReadFileBytes(out / "a/b/c/deep.txt"),
        (std::vector<std::uint8_t>{'d', 'e', 'e', 'p', ' ', 'i', 'n', 's', 'i', 'd', 'e', '\n'}));
    struct stat st {};
    ASSERT_EQ(::stat((out / "top.txt").c_str(), &st), 0);
    EXPECT_EQ(st.st_mtime, 1496822950);  // 2017-06-07 08:09:10 UTC
}

TEST_F(HfspCli, SearchAndModeErrors) {
    struct Case {
        const char* args;
        int exitCode;
        const char* expected;
    };
    // Each case runs the search once and checks that one text appears. The two matches of
    // 'jpg|deep' are therefore two cases, printed with backslashes under ROOT. An unknown mode
    // exits with 2, and the output names the option.
    const Case cases[] = {
        {" 'jpg|deep'", 0, "ROOT\\a\\b\\c\\deep.txt"},
        {" 'jpg|deep'", 0, "ROOT\\a\\photo.jpg"},
        {" --mode deep '^top'", 0, "top.txt"},
        {" --mode sideways x", 2, "--mode"},
    };
    for (const Case& c : cases) {
        CommandResult r =
            test::Run(Quote(CliPath()) + " search " + Volume(image) + " --as HFS+" + c.args);
        EXPECT_EQ(r.exitCode, c.exitCode) << c.args << "\n" << r.output;
        EXPECT_NE(r.output.find(c.expected), std::string::npos) << c.args << "\n" << r.output;
    }
}

// The catalog's first leaf node lost (zeroed, as a bad block reads): the
// records of the other leaves still come back, a folder whose record was in
// the lost node by its thread record, and what has no folder left under
// ORPHAN_ENTRY. Before, nothing at all was listed (as The Sleuth Kit lists).
TEST(HfspLostLeaf, OtherLeavesStillComeBackEachFileWhole) {
    TempDir dir;
    const fs::path src = dir / "src";
    std::map<std::string, std::vector<std::uint8_t>> files;
    // File i holds i × 700 bytes of value i. The 40 files then fill several catalog leaves, and
    // each file's content shows which file it is.
    for (int i = 1; i <= 40; ++i)
        files["docs/f" + std::to_string(i) + ".bin"] = std::vector<std::uint8_t>(
            static_cast<std::size_t>(i) * 700, static_cast<std::uint8_t>(i));
    for (int i = 1; i <= 3; ++i) {
        files["docs/sub/s" + std::to_string(i) + ".dat"] =
            std::vector<std::uint8_t>(5000, static_cast<std::uint8_t>(100 + i));
        files["pics/p" + std::to_string(i) + ".raw"] =
            std::vector<std::uint8_t>(7000, static_cast<std::uint8_t>(200 + i));
    }
    files["small.txt"] = {'h', 'i', '\n'};
    for (const auto& [rel, bytes] : files) {
        fs::create_directories((src / rel).parent_path());
        WriteFileBytes(src / rel, bytes);
    }
    const fs::path image = dir / "hfs.iso";
    MustRun("xorriso -as mkisofs -quiet -hfsplus -o " + Quote(image.string()) + " " +
            Quote(src.string()));
    auto bytes = ReadFileBytes(image);
    std::int64_t start = -1;
    // The same volume-header search as in the fixture: a match at sector s puts the volume at s -
    // 2.
    for (std::size_t s = 2; s * 512 + 4 <= bytes.size() && start < 0; ++s)
        if (bytes[s * 512] == 'H' && bytes[s * 512 + 1] == '+' && bytes[s * 512 + 3] == 4)
            start = static_cast<std::int64_t>(s) - 2;
    ASSERT_GT(start, 0);
    const std::uint8_t* header = bytes.data() + start * 512 + 1024;
    const std::uint64_t blockSize = Be32(header + 40);
    const std::uint64_t catalog = start * 512 + std::uint64_t{Be32(header + 288)} * blockSize;
    // In the catalog header node, the first leaf number is at byte 24 and the node size at 32. The
    // leaf starts firstLeaf × nodeSize bytes into the catalog.
    const std::uint64_t firstLeaf = Be32(bytes.data() + catalog + 24);
    const std::uint64_t nodeSize = Be16(bytes.data() + catalog + 32);
    // Node 0 is the header, so the first leaf must be above it. The second check keeps the whole
    // leaf inside the catalog's first extent (block count at header byte 292), so its offset is
    // the plain product.
    ASSERT_GT(firstLeaf, 0u);
    ASSERT_LE((firstLeaf + 1) * nodeSize, std::uint64_t{Be32(header + 292)} * blockSize);
    const auto lostBegin =
        bytes.begin() + static_cast<std::ptrdiff_t>(catalog + firstLeaf * nodeSize);
    // A copy of the node is kept before zeroing so the test can later tell which names it held.
    const std::vector<std::uint8_t> lost(lostBegin,
                                         lostBegin + static_cast<std::ptrdiff_t>(nodeSize));
    std::fill_n(lostBegin, nodeSize, 0);
    WriteFileBytes(image, bytes);
    // A name the lost node held (as a record's key or a thread's name).
    auto inLost = [&](const std::string& name) {
        // Catalog names are stored as a 16-bit big-endian length followed by big-endian UTF-16
        // units. For an ASCII name under 256 characters that is 0, length, then 0 and the byte of
        // each character, so "a" is 00 01 00 61.
        std::vector<std::uint8_t> pattern{0, static_cast<std::uint8_t>(name.size())};
        for (char c : name) pattern.insert(pattern.end(), {0, static_cast<std::uint8_t>(c)});
        return std::search(lost.begin(), lost.end(), pattern.begin(), pattern.end()) != lost.end();
    };

    TempDir out;
    CommandResult r =
        test::Run(Quote(CliPath()) + " recover " + Quote(image.string()) + " --start-sector " +
                  std::to_string(start) + " --as HFS+ --out " + Quote(out.path().string()));
    ASSERT_EQ(r.exitCode, 0) << r.output;
    std::map<std::string, std::string> savedAt;  // file name -> path saved under
    for (const auto& item : fs::recursive_directory_iterator(out.path()))
        if (item.is_regular_file())
            savedAt[item.path().filename().string()] =
                fs::relative(item.path(), out.path()).generic_string();
    int expected = 0, restoredFolder = 0;
    for (const auto& [rel, content] : files) {
        const std::string name = fs::path(rel).filename().string();
        auto saved = savedAt.find(name);
        if (saved == savedAt.end()) {
            // Only a file whose record was in the lost node may be missing.
            EXPECT_TRUE(inLost(name)) << rel << " missing\n" << r.output;
            continue;
        }
        EXPECT_TRUE(ReadFileBytes(out / saved->second) == content) << rel;
        const std::string orphan = "ORPHAN_ENTRY/";
        // A file under ORPHAN_ENTRY must keep a tail of its true path that starts at a component
        // boundary. For "docs/sub/s1.dat", "ORPHAN_ENTRY/sub/s1.dat" passes, but
        // "ORPHAN_ENTRY/b/s1.dat" fails because the character before "b" is 'u', not '/'.
        if (saved->second.rfind(orphan, 0) == 0) {
            const std::string tail = saved->second.substr(orphan.size());
            EXPECT_TRUE(rel.size() > tail.size() &&
                        rel.compare(rel.size() - tail.size(), tail.size(), tail) == 0 &&
                        rel[rel.size() - tail.size() - 1] == '/')
                << rel << " saved as " << saved->second;
        } else {
            EXPECT_EQ(saved->second, rel);
            // Its folder's record was in the lost node: named by its thread.
            if (rel.find('/') != std::string::npos && inLost(rel.substr(0, rel.find('/'))))
                ++restoredFolder;
        }
        // Counts the files whose own name was not in the lost node. Over 20 of the 47 must be
        // counted.
        if (!inLost(name)) ++expected;
    }
    EXPECT_GT(expected, 20) << r.output;
    EXPECT_GT(restoredFolder, 0) << r.output;
}

}  // namespace
}  // namespace tarnwick::test
