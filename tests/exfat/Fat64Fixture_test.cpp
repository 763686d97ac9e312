// The exFAT parser against a volume written by exfat-fuse (see
// tests/fixtures/exfat/make-images.sh): listing, deleted entries, contents,
// time stamps and the first tree level.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <ctime>
#include <fstream>
#include <map>
#include <set>
#include <sstream>

#include "core/Text.h"
#include "disk/FileReadSeek.h"
#include "fs/exfat/Fat64Class.h"
#include "tests/support/ExFatImage.h"
#include "tests/support/ExpectedListing.h"
#include "tests/support/RecordingTree.h"
#include "tests/support/TestSupport.h"

namespace tarnwick::test {
namespace {

// One line of volume.expected, keyed by path. mtime is text of the form "YYYY-MM-DD HH:MM:SS" in
// UTC.
struct Expected {
    bool deleted = false;
    bool folder = false;
    std::uint64_t size = 0;
    std::string sha256;
    std::string mtime;
};

std::map<std::string, Expected> ReadExpected() {
    std::map<std::string, Expected> out;
    for (const ListedEntry& e : ReadExpectedListing(FixtureDir() / "exfat" / "volume.expected"))
        out[e.path] = {e.deleted, e.folder, e.size, e.sha256, e.mtime};
    return out;
}

// Paths of the records, built from their parent indices.
std::string PathOf(const std::vector<ExFatEntry>& list, std::size_t i) {
    // Walks the parent indices up until it reaches record 0, adding each name in front.
    std::string path = Utf16ToUtf8(list[i].name);
    // Caps the walk at 64 steps, so a loop in parent indices cannot hang the test. Deeper paths
    // come out cut short.
    std::size_t guard = 0;
    for (std::size_t p = list[i].parentIndex; p != 0 && guard < 64;
         p = list[p].parentIndex, ++guard)
        path = Utf16ToUtf8(list[p].name) + "/" + path;
    return path;
}

std::string Sha256(const std::filesystem::path& file) {
    // Needs sha256sum on PATH. The first 64 characters of its output are the hex digest.
    CommandResult r = Run("sha256sum " + Quote(file.string()));
    return r.output.substr(0, 64);
}

class Fat64FixtureTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // The fixture's times were written in UTC; read them back in the same zone.
        setenv("TZ", "UTC", 1);
        tzset();
        image = dir / "volume.img";
        // Each test unpacks its own copy of the volume into its own directory.
        UnpackFixtureVolume(image);
    }
    // Runs the standard sequence on the image; returns the published list.
    std::vector<ExFatEntry> Scan(Fat64Class& parser, FileReadSeek& reader) {
        EXPECT_TRUE(reader.Open(image.string()));
        parser.Init(VolumeView(&reader, 0, reader.MediumBytes()));
        EXPECT_TRUE(parser.CheckBootSector());
        // Unlike the crafted tests, a failed root read is a failure here and the scan goes on
        // anyway.
        EXPECT_TRUE(parser.ReadRootDirectory());
        std::vector<ExFatEntry> list = parser.FindEntries();
        parser.LinkTree();
        return list;
    }
    std::size_t Find(const std::vector<ExFatEntry>& list, const std::string& path) {
        // Returns 0 when the path is missing, and index 0 is the placeholder. Callers that go on
        // using the index read that record instead.
        for (std::size_t i = 1; i < list.size(); ++i)
            if (PathOf(list, i) == path) return i;
        ADD_FAILURE() << "not listed: " << path;
        return 0;
    }

    TempDir dir;
    std::filesystem::path image;
};

TEST_F(Fat64FixtureTest, ListsEveryLiveAndDeletedEntryOnce) {
    Fat64Class parser;
    FileReadSeek reader;
    std::vector<ExFatEntry> list = Scan(parser, reader);
    std::map<std::string, Expected> expected = ReadExpected();
    // Guards against an empty or unreadable listing, which would make the loops below pass
    // trivially.
    ASSERT_GT(expected.size(), 60u);
    ASSERT_FALSE(list.empty());
    EXPECT_EQ(Utf16ToUtf8(list[0].name), "DUMMY ENTRY");

    std::map<std::string, int> seen;
    for (std::size_t i = 1; i < list.size(); ++i) {
        std::string path = PathOf(list, i);
        ++seen[path];
        auto it = expected.find(path);
        if (it == expected.end()) {
            ADD_FAILURE() << "unexpected record " << path;
            continue;
        }
        // Each record's selfIndex equals its position in the list.
        EXPECT_EQ(list[i].selfIndex, i);
        EXPECT_EQ(list[i].IsDeleted(), it->second.deleted) << path;
        EXPECT_EQ((list[i].attributes & 0x10) != 0, it->second.folder) << path;
        // Only files are checked against the expected size.
        if (!it->second.folder) {
            EXPECT_EQ(list[i].validDataLength, it->second.size) << path;
        }
    }
    // operator[] adds a zero count for paths never seen, so a missing entry fails here.
    for (const auto& [path, e] : expected) EXPECT_EQ(seen[path], 1) << path;
}

TEST_F(Fat64FixtureTest, ImageCoversChainsAndContiguousRuns) {
    // Guards the fixture itself: the cases below only mean something if the
    // tool wrote both kinds of files and multi-cluster folders.
    Fat64Class parser;
    FileReadSeek reader;
    std::vector<ExFatEntry> list = Scan(parser, reader);
    const std::uint32_t cs = parser.ClusterSize();
    const ExFatEntry& d = list[Find(list, "frag/D.bin")];
    // 0x01 exactly means the no-FAT-chain bit is clear, so reading this file depends on the chain.
    EXPECT_EQ(d.streamFlags, 0x01) << "the fragmented file uses its FAT chain";
    EXPECT_GT(d.validDataLength, 2u * cs);
    const ExFatEntry& c = list[Find(list, "contiguous.bin")];
    // Bit 0x02 is the no-FAT-chain flag: the file's clusters follow one another.
    EXPECT_EQ(c.streamFlags & 0x02, 0x02);
    EXPECT_GT(c.validDataLength, 2u * cs);
    const ExFatEntry& many = list[Find(list, "many")];
    EXPECT_GT(many.dataLength, 2u * cs) << "the folder spans several clusters";
}

TEST_F(Fat64FixtureTest, SavesEveryFileWithContentsAndTimes) {
    Fat64Class parser;
    FileReadSeek reader;
    std::vector<ExFatEntry> list = Scan(parser, reader);
    std::map<std::string, Expected> expected = ReadExpected();
    TempDir out;
    int saved = 0;
    for (const auto& [path, e] : expected) {
        if (e.folder) continue;
        std::size_t i = Find(list, path);
        // Find has already reported the failure, and index 0 would save the placeholder.
        if (i == 0) continue;
        // Numbered target names keep file names from the volume out of the host path.
        std::filesystem::path target = out / ("file" + std::to_string(saved++));
        ASSERT_TRUE(test::Saved(test::SaveThrough(target, [&](RecoveredFile& f) {
            parser.SaveEntry(f, list[i]);
        }))) << path;
        EXPECT_EQ(std::filesystem::file_size(target), e.size) << path;
        EXPECT_EQ(Sha256(target), e.sha256) << path;
        struct stat st {};
        ASSERT_EQ(::stat(target.c_str(), &st), 0);
        char text[32];
        std::tm tm{};
        // gmtime_r reads the stored time in UTC, matching the zone the fixture was written in.
        gmtime_r(&st.st_mtime, &tm);
        std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &tm);
        // exFAT keeps two-second steps plus a 10 ms increment.
        EXPECT_EQ(std::string(text).substr(0, 17), e.mtime.substr(0, 17)) << path;
        EXPECT_NEAR(tm.tm_sec, std::stoi(e.mtime.substr(17)), 1) << path;
    }
    // More than 50 saves show that the loop covered the fixture's files rather than skipping them.
    EXPECT_GT(saved, 50);
}

TEST_F(Fat64FixtureTest, FirstTreeLevelShowsTopRecordsWithDeletedInRed) {
    Fat64Class parser;
    RecordingTree tree;
    {
        ScanContext context;
        context.tree = &tree;
        parser.Attach(context);
    }
    FileReadSeek reader;
    std::vector<ExFatEntry> list = Scan(parser, reader);
    // Needs the tree attached before Scan and the entries linked before it runs.
    parser.CreateTree();
    ASSERT_FALSE(tree.Items().empty());
    // The first item is the root node, marked as expandable.
    EXPECT_EQ(tree.Items()[0].text, "ROOT");
    EXPECT_EQ(tree.Items()[0].expands, 1);

    std::map<std::string, RecordingTree::Item> top;
    for (std::size_t i = 1; i < tree.Items().size(); ++i) {
        // Every other item hangs directly under the root, so CreateTree builds only the first
        // level.
        EXPECT_EQ(tree.Items()[i].parent, parser.RootItem());
        top[tree.Items()[i].text] = tree.Items()[i];
    }
    std::size_t expectedTop = 0;
    // Records whose parent is 0 belong to the top level. The placeholder is not counted because
    // the loop starts at 1.
    for (std::size_t i = 1; i < list.size(); ++i) expectedTop += list[i].parentIndex == 0;
    EXPECT_EQ(top.size(), expectedTop);
    EXPECT_EQ(top.count("DUMMY ENTRY"), 0u);
    struct Case {
        const char* name;
        bool red;
        bool folder;
    } cases[] = {{"gone.bin", true, false},   {"oldfolder", true, true},
                 {"docs", false, true},       {"contiguous.bin", false, false},
                 {"Ñandú.txt", false, false}, {"$RECYCLE.BIN", false, true}};
    for (const Case& c : cases) {
        ASSERT_EQ(top.count(c.name), 1u) << c.name;
        const RecordingTree::Item& item = top[c.name];
        // Deleted records are shown in red, and only folders are marked as expandable.
        EXPECT_EQ(item.red, c.red) << c.name;
        EXPECT_EQ(item.expands, c.folder ? 1 : 0) << c.name;
        // An item's data is the index of its record in the list.
        EXPECT_EQ(Utf16ToUtf8(list[static_cast<std::size_t>(item.data)].name), c.name);
    }
}

TEST_F(Fat64FixtureTest, LinkTreeListsEachFolderInDiscoveryOrder) {
    Fat64Class parser;
    FileReadSeek reader;
    Scan(parser, reader);
    const std::vector<ExFatEntry>& list = parser.Entries();
    std::size_t many = Find(list, "many");
    std::vector<std::string> names;
    // Follows the first-child and next-sibling links until -1.
    for (std::int64_t c = list[many].firstChild; c >= 0;
         c = list[static_cast<std::size_t>(c)].nextSibling)
        names.push_back(Utf16ToUtf8(list[static_cast<std::size_t>(c)].name));
    // The 40 children must come back in the order the folder's sets were found, f01 first.
    ASSERT_EQ(names.size(), 40u);
    EXPECT_EQ(names.front(), "f01.txt");
    EXPECT_EQ(names.back(), "f40.txt");
    // Record 0 stands for the root and heads the top level.
    std::size_t topCount = 0;
    for (std::int64_t c = list[0].firstChild; c >= 0;
         c = list[static_cast<std::size_t>(c)].nextSibling)
        ++topCount;
    std::size_t expectedTop = 0;
    for (std::size_t i = 1; i < list.size(); ++i) expectedTop += list[i].parentIndex == 0;
    EXPECT_EQ(topCount, expectedTop);
}

TEST_F(Fat64FixtureTest, SleuthKitListsTheSameNames) {
    // Runs The Sleuth Kit's fls recursively with full paths, as a second opinion on the same
    // image.
    CommandResult fls = test::Run("fls -r -p -f exfat " + Quote(image.string()));
    ASSERT_EQ(fls.exitCode, 0) << fls.output;
    Fat64Class parser;
    FileReadSeek reader;
    std::vector<ExFatEntry> list = Scan(parser, reader);
    std::set<std::string> ours;
    for (std::size_t i = 1; i < list.size(); ++i) ours.insert(PathOf(list, i));
    std::istringstream lines(fls.output);
    std::string line;
    int checked = 0;
    while (std::getline(lines, line)) {
        auto tab = line.find('\t');
        // Skips lines without a path and lines for the virtual and metadata entries, which the
        // parser does not list as records.
        if (tab == std::string::npos || line[0] == 'v' || line[0] == 'V' ||
            line.find("$ALLOC_BITMAP") != std::string::npos ||
            line.find("$UPCASE_TABLE") != std::string::npos ||
            line.find("(Volume Label Entry)") != std::string::npos)
            continue;
        std::string path = line.substr(tab + 1);
        EXPECT_EQ(ours.count(path), 1u) << path;
        ++checked;
    }
    // Every fls path is one of ours and the counts match, so both sides name the same set of
    // paths.
    EXPECT_EQ(static_cast<std::size_t>(checked), ours.size());
}

}  // namespace
}  // namespace tarnwick::test
