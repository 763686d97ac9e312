// The command line on ext volumes: ls, recover and search, on a volume image
// (found by its superblock) and on a volume inside a disk with --as extX.
#include <gtest/gtest.h>

#include <regex>

#include "tests/support/Ext2Fixture.h"
#include "tests/support/TestSupport.h"

namespace tarnwick {
namespace {

using test::Quote;

test::CommandResult Cli(const std::string& args) {
    return test::Run(Quote(test::CliPath()) + " " + args + " 2>/dev/null");
}

TEST(Ext2Cli, LsListsLiveAndDeletedEntriesOfAVolumeImageAndOfAVolumeInADisk) {
    const auto& fx = test::GetExt2Fixture("ext4");
    auto whole = Cli("ls -r " + Quote(fx.image.string()));
    ASSERT_EQ(whole.exitCode, 0) << whole.output;
    for (const char* line :
         {"\tdocs/a/b/c/deep.txt\n", "\tmany/\n", "\tmany/n2999.txt\n",
          "\t-OR-GR-UW-UR\thello.txt\n", "\tdocs/old/\n", "\tdocs/gone2.txt\n",
          "\tlink\t[symbolic link to hello.txt, saved as a file holding its target]\n",
          "\tfifo\t[FIFO, not saved]\n"})
        EXPECT_NE(whole.output.find(line), std::string::npos) << line;
    // The deleted fillers whose blocks (or inode) frag.bin took.
    std::regex overwritten("\tfill/f[0-9]{3}\t\\[overwritten[^\n]*\\]\n");
    EXPECT_EQ(
        std::distance(std::sregex_iterator(whole.output.begin(), whole.output.end(), overwritten),
                      std::sregex_iterator()),
        static_cast<std::ptrdiff_t>(fx.overwritten.size()));
    EXPECT_EQ(whole.output.find("\t./\n"), std::string::npos);
    // Deleted entries carry the marker; --deleted lists them alone.
    auto deleted = Cli("ls -r --deleted " + Quote(fx.image.string()));
    ASSERT_EQ(deleted.exitCode, 0) << deleted.output;
    std::size_t rows = 0;
    for (std::size_t at = 0; at < deleted.output.size(); ++rows) {
        EXPECT_EQ(deleted.output.compare(at, 8, "deleted\t"), 0) << deleted.output.substr(at, 80);
        at = deleted.output.find('\n', at) + 1;
    }
    EXPECT_EQ(rows, fx.deleted.size());
    EXPECT_NE(deleted.output.find("\t1.17 MB\t"), std::string::npos) << "huge.bin";

    test::TempDir dir;
    auto disk = dir / "disk.img";
    test::MustRun("truncate -s 50M " + Quote(disk.string()) +
                  " && dd if=" + Quote(fx.image.string()) + " of=" + Quote(disk.string()) +
                  " bs=512 seek=4096 conv=notrunc status=none");
    auto inside = Cli("ls -r --start-sector 4096 --size-mib 40 --as extX " + Quote(disk.string()));
    ASSERT_EQ(inside.exitCode, 0) << inside.output;
    EXPECT_EQ(inside.output, whole.output);
}

TEST(Ext2Cli, RecoverAndSearch) {
    const auto& fx = test::GetExt2Fixture("ext2");
    std::string before = test::FileHash(fx.image);
    test::TempDir out;
    auto r = Cli("recover " + Quote(fx.image.string()) + " --as extX --out " +
                 Quote(out.path().string()));
    ASSERT_EQ(r.exitCode, 0) << r.output;
    EXPECT_NE(r.output.find("failures: 0"), std::string::npos) << r.output;
    for (const char* path : {"big.bin", "sparse.bin", "triple.bin", "docs/a/b/c/deep.txt"})
        EXPECT_TRUE(test::ReadFileBytes(out / path) == fx.files.at(path).bytes) << path;
    for (const auto& [path, file] : fx.deletedFiles)
        EXPECT_TRUE(test::ReadFileBytes(out / path) == file.bytes) << path;
    EXPECT_EQ(test::FileHash(fx.image), before);

    struct Case {
        const char* pattern;
        int exitCode;
        std::size_t lines;
        const char* first;
    } cases[] = {{"'^n00[0-4]'", 0, 50, "ROOT\\many\\n0000.txt\t"},
                 {"deep", 0, 1, "ROOT\\docs\\a\\b\\c\\deep.txt\t"},
                 {"gone", 0, 2, "ROOT\\docs\\gone2.txt\t"},
                 {"'*.bin'", 2, 0, ""}};
    for (const Case& c : cases) {
        auto s = Cli("search " + Quote(fx.image.string()) + " " + c.pattern);
        EXPECT_EQ(s.exitCode, c.exitCode) << c.pattern;
        EXPECT_EQ(static_cast<std::size_t>(std::count(s.output.begin(), s.output.end(), '\n')),
                  c.lines)
            << c.pattern << "\n"
            << s.output;
        EXPECT_EQ(s.output.substr(0, std::string(c.first).size()), c.first) << c.pattern;
    }
}

}  // namespace
}  // namespace tarnwick
