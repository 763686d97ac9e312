// ls, recover and search end to end on FAT volumes made by mkfs.fat and mtools.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "tests/support/FatImages.h"
#include "tests/support/TestSupport.h"

namespace tarnwick {
namespace {

using test::Quote;

// Built once, on the first call, and shared by every test in this file; the folder is static too,
// so the image inside it lasts for the whole run. Tests must therefore leave the image as it is,
// which the recover test checks by hash.
const test::FatFixture& Fat32() {
    static test::TempDir folder;
    static test::FatFixture fixture = test::MakeFatFixture(folder.path(), 32);
    return fixture;
}

// Standard error is thrown away, so the output holds only standard output and the JSON case can
// parse it as it stands.
test::CommandResult Cli(const std::string& args) {
    return test::Run(Quote(test::CliPath()) + " " + args + " 2>/dev/null");
}

TEST(FatCommands, LsListsEveryLevelWithDeletedEntriesAsJson) {
    const auto& fx = Fat32();
    auto r = Cli("ls -r --json " + Quote(fx.image.string()));
    ASSERT_EQ(r.exitCode, 0) << r.output;
    auto rows = nlohmann::json::parse(r.output);
    std::map<std::string, nlohmann::json> byPath;
    // Rows are keyed by path; if two rows share a path, the later one replaces the earlier.
    for (const auto& row : rows) byPath[row["path"]] = row;
    struct Case {
        std::string path;
        bool folder, deleted;
        std::uint64_t size;
    } cases[] = {{"Documents", true, false, 0},
                 {"Documents/Reports 2020/ONE.TXT", false, false, 1},
                 {"Trash/\xef\xbf\xa5one.txt", false, true, 100},
                 {"Trash/bigdeleted.bin", false, true, 3 * fx.clusterSize + 5},
                 {"OldFolder", true, true, 0},
                 {"$Recycle.Bin/report.txt", false, false, 30}};
    for (const auto& c : cases) {
        ASSERT_TRUE(byPath.count(c.path)) << c.path;
        EXPECT_EQ(byPath[c.path]["folder"], c.folder) << c.path;
        EXPECT_EQ(byPath[c.path]["deleted"], c.deleted) << c.path;
        EXPECT_EQ(byPath[c.path]["size"], c.size) << c.path;
    }
    // Without --json each line is tab-separated text, and with --deleted every line must begin
    // with the deleted marker.
    auto deletedOnly = Cli("ls -r --deleted " + Quote(fx.image.string()));
    ASSERT_EQ(deletedOnly.exitCode, 0);
    // The loop walks the output one line at a time. A last line without a newline is still
    // checked. Empty output passes, because the loop never runs.
    for (std::size_t at = 0; at < deletedOnly.output.size();) {
        std::size_t end = deletedOnly.output.find('\n', at);
        EXPECT_EQ(deletedOnly.output.substr(at, 8), "deleted\t");
        at = end == std::string::npos ? deletedOnly.output.size() : end + 1;
    }
}

TEST(FatCommands, VolumeInsideADiskByStartSector) {
    const auto& fx = Fat32();
    test::TempDir dir;
    auto disk = dir / "disk.img";
    // The 50M file is sparse, and conv=notrunc keeps its size. The volume is copied to sector
    // 2048, which is byte 1048576.
    test::MustRun("truncate -s 50M " + Quote(disk.string()) +
                  " && dd if=" + Quote(fx.image.string()) + " of=" + Quote(disk.string()) +
                  " bs=512 seek=2048 conv=notrunc status=none");
    auto whole = Cli("ls -r " + Quote(fx.image.string()));
    auto inside = Cli("ls -r --start-sector 2048 --size-mib 40 " + Quote(disk.string()));
    ASSERT_EQ(whole.exitCode, 0);
    ASSERT_EQ(inside.exitCode, 0) << inside.output;
    // Read through the start sector and size, the volume must list byte for byte as the bare image
    // does.
    EXPECT_EQ(inside.output, whole.output);
}

TEST(FatCommands, RecoverWritesTheTreeOrOneFileAndLeavesTheSourceAlone) {
    const auto& fx = Fat32();
    std::string before = test::FileHash(fx.image);
    test::TempDir out;
    auto r = Cli("recover " + Quote(fx.image.string()) + " --out " + Quote(out.path().string()));
    ASSERT_EQ(r.exitCode, 0) << r.output;
    EXPECT_NE(r.output.find("failures: 0"), std::string::npos) << r.output;
    for (const auto& file : fx.files)
        if (!file.deleted && file.path.rfind("$Recycle", 0) != 0) {
            EXPECT_TRUE(test::ReadFileBytes(out / file.path) == file.bytes) << file.path;
        }
    test::TempDir one;
    // When a single path is named, the file lands directly in the output folder under its own
    // name, with no folder tree above it.
    r = Cli("recover " + Quote(fx.image.string()) + " --out " + Quote(one.path().string()) +
            " 'Documents/Reports 2020/ONE.TXT'");
    ASSERT_EQ(r.exitCode, 0) << r.output;
    EXPECT_EQ(test::ReadFileBytes(one / "ONE.TXT").size(), 1u);
    // A path that is not in the volume makes recover exit with 1.
    EXPECT_EQ(Cli("recover " + Quote(fx.image.string()) + " --out " + Quote(one.path().string()) +
                  " no/such/file")
                  .exitCode,
              1);
    // Neither recovery run changed the image.
    EXPECT_EQ(test::FileHash(fx.image), before);
}

TEST(FatCommands, SearchPrintsRootPathsAndRefusesBadPatterns) {
    const auto& fx = Fat32();
    struct Case {
        const char* pattern;
        int exitCode;
        std::string output;
    } cases[] = {{"jpg", 0, "ROOT\\Pictures\\a.jpg\t"},
                 {"'\\.jpg$'", 0, "ROOT\\Pictures\\a.jpg\t"},
                 {"JPG", 0, ""},
                 {"'*.jpg'", 2, ""}};
    for (const auto& c : cases) {
        auto r = Cli("search " + Quote(fx.image.string()) + " " + c.pattern);
        EXPECT_EQ(r.exitCode, c.exitCode) << c.pattern;
        EXPECT_EQ(r.output.substr(0, c.output.size()), c.output) << c.pattern;
        // An empty expected output means the whole output must be empty, not just its first zero
        // bytes.
        if (c.output.empty()) {
            EXPECT_EQ(r.output, "") << c.pattern;
        }
    }
    auto both = Cli("search " + Quote(fx.image.string()) + " jpg");
    // "jpg" also matches a name that only contains it, not just the extension.
    EXPECT_NE(both.output.find("ROOT\\Pictures\\jpgfile.txt"), std::string::npos);
}

TEST(FatCommands, NoFileSystemIsAClearFailure) {
    test::TempDir dir;
    auto blank = dir / "blank.img";
    // The image is 4M of zero bytes, with no boot record to find.
    test::MustRun("truncate -s 4M " + Quote(blank.string()));
    auto r = test::Run(Quote(test::CliPath()) + " ls " + Quote(blank.string()) + " 2>&1");
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_FALSE(r.output.empty());
    // Forcing FAT32 at sector 0 reaches the FAT reader, whose own message is expected; 2>&1 brings
    // that message into the output.
    r = test::Run(Quote(test::CliPath()) + " ls --start-sector 0 --as FAT32 " +
                  Quote(blank.string()) + " 2>&1");
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.output.find("Selected Drive is not in Fat32 Format"), std::string::npos)
        << r.output;
}

}  // namespace
}  // namespace tarnwick
