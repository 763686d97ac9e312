// The command line on ext volumes: ls, recover and search, on a volume image
// (found by its superblock) and on a volume inside a disk with --as extX.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <regex>
#include <set>
#include <sstream>
#include <vector>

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

// Files the kernel itself deleted: ext3 and ext4 clear the block map or
// extents of a deleted inode, so only the journal's earlier copies of the
// inode table hold them. One > 1 MiB, one in a subfolder, two whose folder
// went too.
class Ext2KernelDeleted : public testing::TestWithParam<const char*> {};

TEST_P(Ext2KernelDeleted, RecoverBringsThemBackFromTheJournal) {
    if (::geteuid() != 0) GTEST_SKIP() << "a loop mount needs root";
    const std::string type = GetParam();
    test::TempDir dir;
    const std::string image = Quote((dir / "volume.img").string());
    const std::string truth = Quote((dir / "truth").string());
    const std::string mnt = Quote((dir / "m").string());
    auto made = test::Run(
        "set -e; cd " + Quote(dir.path().string()) + "; truncate -s 64M volume.img; mkfs." + type +
        " -q -F volume.img; mkdir m truth; mount -o loop volume.img m; "
        "trap 'umount m' EXIT; mkdir m/sub m/gone; "
        "head -c 300000 /dev/urandom > m/keep.bin; "
        "head -c 3145851 /dev/urandom > m/big.bin; head -c 5000 /dev/urandom > m/small.txt; "
        "head -c 70000 /dev/urandom > m/sub/inner.bin; head -c 40000 /dev/urandom > m/gone/a.bin; "
        "head -c 9000 /dev/urandom > m/gone/b.bin; sync; "
        "cp m/big.bin m/small.txt m/sub/inner.bin m/gone/a.bin m/gone/b.bin truth/; "
        "rm m/big.bin m/small.txt m/sub/inner.bin; rm -r m/gone; sync 2>&1");
    if (made.exitCode != 0) GTEST_SKIP() << "no loop mount here: " << made.output;

    auto listed = Cli("ls -r --deleted " + image);
    ASSERT_EQ(listed.exitCode, 0) << listed.output;
    for (const char* path : {"\tbig.bin\n", "\tsmall.txt\n", "\tsub/inner.bin\n", "\tgone/\n",
                             "\tgone/a.bin\n", "\tgone/b.bin\n"})
        EXPECT_NE(listed.output.find(path), std::string::npos) << path << listed.output;
    EXPECT_EQ(listed.output.find("keep.bin"), std::string::npos);

    const std::string out = Quote((dir / "out").string());
    auto saved = Cli("recover " + image + " --out " + out);
    ASSERT_EQ(saved.exitCode, 0) << saved.output;
    for (const char* path : {"big.bin", "small.txt", "sub/inner.bin", "gone/a.bin", "gone/b.bin"}) {
        const std::string name = std::filesystem::path(path).filename().string();
        auto same = test::Run("cmp " + Quote((dir / "truth" / name).string()) + " " +
                              Quote((dir / "out" / path).string()) + " 2>&1");
        EXPECT_EQ(same.exitCode, 0) << path << ": " << same.output;
    }
}

INSTANTIATE_TEST_SUITE_P(Types, Ext2KernelDeleted, testing::Values("ext3", "ext4"));

// ext4 features real volumes use, made by mke2fs -d from a folder of 43
// files around the inline-data limits (0 to 1 MiB, small folders that fit an
// inode), a hard link, symbolic links (in the inode and in a block), a FIFO
// and a device: every file must come back byte-identical, the links and
// special files listed for what they are.
class Ext2Features : public testing::TestWithParam<const char*> {};

TEST_P(Ext2Features, RecoverGivesBackEveryFileOfAnMke2fsTree) {
    test::TempDir dir;
    const std::string src = Quote((dir / "src").string());
    const std::string image = Quote((dir / "v.img").string());
    test::MustRun("python3 -c " + Quote(R"(import os, random, sys
random.seed(3)
root = sys.argv[1]
os.makedirs(root + '/tiny/inner'); os.makedirs(root + '/docs')
for i, n in enumerate([0, 1, 30, 59, 60, 61, 100, 150, 400, 1000, 3000, 4095, 4096, 4097,
                       10000, 70000, 200000, 1 << 20]):
    open('%s/f%d.bin' % (root, i), 'wb').write(random.randbytes(n))
for i in range(10):
    open('%s/tiny/t%d.txt' % (root, i), 'wb').write(random.randbytes(random.randint(1, 120)))
for i in range(5):
    open('%s/tiny/inner/x%d' % (root, i), 'wb').write(random.randbytes(random.randint(1, 50)))
for i in range(10):
    open('%s/docs/d%d.dat' % (root, i), 'wb').write(random.randbytes(random.randint(100, 300000)))
os.link(root + '/docs/d3.dat', root + '/docs/same as d3.dat')
os.makedirs(root + '/special')
os.symlink('../f3.bin', root + '/special/fast link')
os.symlink('../docs/' + 'long name ' * 8 + '.dat', root + '/special/slow link')
os.mkfifo(root + '/special/fifo')
os.mknod(root + '/special/null', 0o600 | 0o020000, os.makedev(1, 3))
)") + " " + src);
    test::MustRun("truncate -s 256M " + image + " && mke2fs -q -F -t ext4 " + GetParam() + " -d " +
                  src + " " + image);
    const std::string out = Quote((dir / "out").string());
    auto saved = Cli("recover " + image + " --out " + out);
    ASSERT_EQ(saved.exitCode, 0) << saved.output;
    auto same = test::Run("diff -r -x lost+found -x special " + src + " " + out + " 2>&1");
    EXPECT_EQ(same.exitCode, 0) << same.output;
    // Links and special files: listed for what they are; a link saved as a
    // file holding its target, the others not saved.
    auto listed = Cli("ls -r " + image);
    for (const std::string row :
         {"special/fast link\t[symbolic link to ../f3.bin, saved as a file holding its target]",
          "special/fifo\t[FIFO, not saved]", "special/null\t[character device, not saved]"})
        EXPECT_NE(listed.output.find(row), std::string::npos) << row << "\n" << listed.output;
    for (const char* link : {"fast link", "slow link"}) {
        auto target = test::Run("readlink -n " + Quote((dir / "src/special" / link).string()));
        const auto saved = test::ReadFileBytes(dir / "out/special" / link);
        EXPECT_EQ(std::string(saved.begin(), saved.end()), target.output) << link;
    }
    EXPECT_FALSE(std::filesystem::exists(dir / "out/special/fifo"));
    EXPECT_FALSE(std::filesystem::exists(dir / "out/special/null"));
}

INSTANTIATE_TEST_SUITE_P(Options, Ext2Features,
                         testing::Values("-O inline_data", "-O inline_data,meta_bg,^resize_inode",
                                         "-O bigalloc -C 65536"));

// The removed names debugfs finds in `folder`'s blocks ("<inode> (length)
// name" in its listing); a removed record that lost its inode (the first of
// its block) names nothing and is shown without brackets.
std::set<std::string> DebugfsRemovedNames(const std::string& image, const std::string& folder) {
    auto r = test::Run("debugfs -R " + Quote("ls -d " + folder) + " " + image + " 2>/dev/null");
    std::istringstream in(r.output);
    std::vector<std::string> tokens;
    for (std::string t; in >> t;) tokens.push_back(t);
    std::set<std::string> names;
    for (std::size_t i = 0; i + 2 < tokens.size(); ++i)
        if (tokens[i].size() > 2 && tokens[i].front() == '<' && tokens[i] != "<0>" &&
            tokens[i + 1].front() == '(')
            names.insert(folder + "/" + tokens[i + 2]);
    return names;
}

// A listing far longer than the pieces it is written out in: every row
// whole, each name once, live and deleted ones as debugfs finds them.
TEST(Ext2Cli, ALongListingComesOutWholeRowByRow) {
    test::TempDir dir;
    const std::string src = Quote((dir / "src").string());
    const std::string image = Quote((dir / "v.img").string());
    test::MustRun("python3 -c " + Quote(R"(import os, sys
root = sys.argv[1]
for d in range(2):
    os.makedirs('%s/folder%d' % (root, d))
    for f in range(2500):
        open('%s/folder%d/%s%04d.txt' % (root, d, 'n' * 50, f), 'w').write('x' * (f % 7))
)") + " " + src);
    test::MustRun("mke2fs -q -F -t ext4 -N 6000 -d " + src + " " + image + " 32M");
    std::set<std::string> live{"lost+found/", "folder0/", "folder1/"}, removed;
    std::string commands;
    for (int d = 0; d < 2; ++d)
        for (int f = 0; f < 2500; ++f) {
            char name[80];
            std::snprintf(name, sizeof name, "folder%d/%s%04d.txt", d, std::string(50, 'n').c_str(),
                          f);
            if (f % 97 == 5)
                commands += std::string("rm ") + name + "\n";
            else
                live.insert(name);
        }
    test::MustRun("printf " + Quote(commands) + " | debugfs -w -f - " + image + " >/dev/null 2>&1");
    for (const char* folder : {"folder0", "folder1"}) {
        auto names = DebugfsRemovedNames(image, folder);
        removed.insert(names.begin(), names.end());
    }
    ASSERT_GT(removed.size(), 40u);

    auto listed = Cli("ls -r " + image);
    ASSERT_EQ(listed.exitCode, 0);
    EXPECT_GT(listed.output.size(), std::size_t{2} << 18);  // past two pieces
    std::set<std::string> seenLive, seenDeleted;
    std::istringstream rows(listed.output);
    for (std::string row; std::getline(rows, row);) {
        // marker, three times, size, attributes, path (and a note)
        std::vector<std::string> fields;
        for (std::size_t at = 0;;) {
            std::size_t tab = row.find('\t', at);
            fields.push_back(row.substr(at, tab - at));
            if (tab == std::string::npos) break;
            at = tab + 1;
        }
        ASSERT_GE(fields.size(), 7u) << row;
        auto& seen = fields[0] == "deleted" ? seenDeleted : seenLive;
        EXPECT_TRUE(seen.insert(fields[6]).second) << fields[6] << " listed twice";
    }
    EXPECT_EQ(seenLive, live);
    EXPECT_EQ(seenDeleted, removed);
    auto body = Cli("ls -r --bodyfile " + image);
    ASSERT_EQ(body.exitCode, 0);
    EXPECT_EQ(std::count(body.output.begin(), body.output.end(), '\n'),
              static_cast<std::ptrdiff_t>(seenLive.size() + seenDeleted.size()));
}

// A volume whose first superblock is lost (zeroed, as an unreadable sector
// reads): found by its copy in block group 1 and read through it, named or
// not, for small (1 KiB) and large (4 KiB) blocks. fls finds no file system.
TEST(Ext2Cli, AVolumeThatLostItsFirstSuperblockIsReadThroughItsCopy) {
    struct Case {
        const char* blockSize;
        const char* size;
    } cases[] = {{"1024", "24M"}, {"4096", "160M"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.blockSize);
        test::TempDir dir;
        const std::string src = Quote((dir / "src").string());
        const std::string image = Quote((dir / "v.img").string());
        test::MustRun("mkdir -p " + src + "/docs/inner && head -c 70000 /dev/urandom > " + src +
                      "/docs/a.bin && head -c 5000 /dev/urandom > " + src +
                      "/docs/inner/b.bin && echo small > " + src + "/small.txt");
        test::MustRun("truncate -s " + std::string(c.size) + " " + image +
                      " && mke2fs -q -F -t ext4 -b " + c.blockSize + " -d " + src + " " + image +
                      " && dd if=/dev/zero of=" + image +
                      " bs=1024 seek=1 count=1 conv=notrunc status=none");
        int run = 0;
        for (const char* as : {"", " --as ext4", " --as EXT3"}) {
            SCOPED_TRACE(as);
            const std::string out = Quote((dir / ("out" + std::to_string(++run))).string());
            auto saved = Cli("recover " + image + as + " --out " + out);
            ASSERT_EQ(saved.exitCode, 0) << saved.output;
            auto same = test::Run("diff -r -x lost+found " + src + " " + out + " 2>&1");
            EXPECT_EQ(same.exitCode, 0) << same.output;
        }
    }
}

}  // namespace
}  // namespace tarnwick
