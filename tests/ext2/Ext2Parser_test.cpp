/*
 * Checks the ext2/3/4 parser against prepared fixture images in four flavors. Most tests scan an
 * image the way the scan page does, through test::ScanExt, and then compare what the parser found
 * with the fixture's own lists of folders, files, links, special and deleted entries, and with The
 * Sleuth Kit's fls. The parameterized suite covers the listing, saving, tree filling, geometry,
 * status order, on-demand filling and regex search. The standalone tests cover the backup
 * superblock, date, permission and size texts, base64url ciphertext names, the effect of a stop
 * request, the last inode, and refusal of images that are not ext volumes.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <sstream>

#include "core/WorkerControl.h"
#include "disk/FileReadSeek.h"
#include "fs/ext2/Ext2Scanner.h"
#include "fs/ext2/ext2Class.h"
#include "scan/EntrySearch.h"
#include "scan/ResultTree.h"
#include "scan/SaveProcedure.h"
#include "scan/ScanSession.h"
#include "tests/ext2/Ext2TestScan.h"
#include "tests/support/Ext2Fixture.h"
#include "tests/support/RecordingTree.h"
#include "tests/support/TestSupport.h"

namespace tarnwick {
namespace {

using test::Ext2Fixture;
using test::GetExt2Fixture;

using Scanned = test::Ext2Scanned;
using test::Which;

// ScanExt runs the session on the image as "extX" with the volume size rounded down to whole MiB.
// Its found flag is true only when the parser's geometry has a nonzero block size.
std::unique_ptr<Scanned> Scan(const std::filesystem::path& image) {
    return test::ScanExt(image);
}

// Live records reachable from "ROOT", by "/"-separated path.
std::map<std::string, const Ext2Entry*> Listing(const ext2Class& parser) {
    // Orphans are excluded: ExtListing skips the top-level "ORPHAN ENTRY" with inode 0, and in
    // Live mode it never descends into deleted folders.
    return test::ExtListing(parser, Which::Live);
}

// The parameter is the fixture flavor name given to GetExt2Fixture; the four values are listed at
// the instantiation below.
class Ext2Volumes : public ::testing::TestWithParam<std::string> {};

// The expected set holds only live names, because Listing returns live entries alone; deleted
// fixture entries must not appear in it.
TEST_P(Ext2Volumes, ListsExactlyTheLiveEntriesPutIn) {
    const Ext2Fixture& fx = GetExt2Fixture(GetParam());
    auto s = Scan(fx.image);
    ASSERT_TRUE(s->found);
    auto listing = Listing(s->Parser());
    std::set<std::string> expected(fx.folders);
    expected.insert(fx.specials.begin(), fx.specials.end());
    for (const auto& [path, file] : fx.files) expected.insert(path);
    for (const auto& [path, target] : fx.links) expected.insert(path);
    std::set<std::string> got;
    for (const auto& [path, e] : listing) got.insert(path);
    EXPECT_EQ(got, expected);
    for (const auto& [path, file] : fx.files) {
        auto it = listing.find(path);
        // A missing path has already been reported by the set comparison above; skipping it avoids
        // dereferencing end().
        if (it == listing.end()) continue;
        EXPECT_TRUE(ext2Class::IsFile(*it->second)) << path;
        EXPECT_EQ(it->second->size, file.bytes.size()) << path;
    }
    for (const auto& path : fx.folders)
        if (listing.count(path)) EXPECT_TRUE(ext2Class::IsFolder(*listing[path])) << path;
    for (const auto& [path, target] : fx.links)
        if (listing.count(path)) EXPECT_TRUE(ext2Class::IsLink(*listing[path])) << path;
    for (const auto& path : fx.specials)
        if (listing.count(path)) EXPECT_TRUE(ext2Class::IsSpecial(*listing[path])) << path;
    // A hard link is listed under both names, as one inode.
    ASSERT_TRUE(listing.count("docs/five-again.bin") && listing.count("five.bin"));
    // Equal inode numbers show that the two names point at one record rather than at two copies.
    EXPECT_EQ(listing["docs/five-again.bin"]->inode, listing["five.bin"]->inode);
}

// fls is run once with -u for live entries and once with -d for deleted ones. Both sides are maps
// from path to inode, so a wrong inode fails the comparison just as a wrong name would.
TEST_P(Ext2Volumes, ListingAgreesWithTheSleuthKit) {
    // fls as an independent reader: its live entries of every type and its
    // deleted ones are ours, by path and inode number.
    const Ext2Fixture& fx = GetExt2Fixture(GetParam());
    auto s = Scan(fx.image);
    ASSERT_TRUE(s->found);
    for (bool deleted : {false, true}) {
        std::map<std::string, std::uint64_t> ours;
        for (const auto& [path, e] :
             test::ExtListing(s->Parser(), deleted ? Which::Deleted : Which::Live))
            ours[path] = e->inode;
        EXPECT_EQ(ours, test::FlsListing(fx.image, deleted)) << (deleted ? "deleted" : "live");
    }
}

// Overwritten files count as saveable and are attempted, but each one must end as a failure; that
// is why failures equals fx.overwritten.size() and no incomplete files are allowed.
TEST_P(Ext2Volumes, SavesEveryFileByteIdenticalWithItsTimes) {
    const Ext2Fixture& fx = GetExt2Fixture(GetParam());
    auto s = Scan(fx.image);
    ASSERT_TRUE(s->found);
    test::TempDir out;
    // Files, links (as their targets), deleted files; no devices, FIFO or socket.
    const std::size_t saveable =
        fx.files.size() + fx.links.size() + fx.deletedFiles.size() + fx.overwritten.size();
    EXPECT_EQ(CountFiles(*s->scanner, s->scanner->RootEntry()),
              static_cast<std::int64_t>(saveable));
    SaveSummary summary =
        SaveFolder(*s->scanner, s->scanner->RootEntry(), out.path(), s->Context());
    EXPECT_EQ(summary.files, static_cast<std::int64_t>(saveable));
    // Overwritten files are reported, never written as if whole.
    EXPECT_EQ(summary.failures, static_cast<std::int64_t>(fx.overwritten.size()));
    EXPECT_EQ(summary.incomplete, 0);
    // Live and deleted files are checked the same way, each against its fixture bytes.
    for (const auto* group : {&fx.files, &fx.deletedFiles}) {
        for (const auto& [path, file] : *group) {
            auto saved = out.path() / path;
            // Times first: reading the copy may move its access time.
            struct stat st {};
            // stat must succeed before the file is read, so the times checked below are the ones
            // the save set.
            ASSERT_EQ(stat(saved.c_str(), &st), 0) << path;
            auto bytes = test::ReadFileBytes(saved);
            EXPECT_TRUE(bytes == file.bytes) << path << ": " << bytes.size() << " bytes saved, "
                                             << file.bytes.size() << " expected";
            // Only fixture files marked checkTimes have known times to compare.
            if (!file.checkTimes) continue;
            EXPECT_EQ(st.st_mtim.tv_sec, file.mtime) << path;
            EXPECT_EQ(st.st_atim.tv_sec, file.atime) << path;
        }
    }
    // A link is saved as an ordinary file whose content is the target text, so the bytes are
    // compared as a string.
    for (const auto& [path, target] : fx.links) {
        auto bytes = test::ReadFileBytes(out.path() / path);
        EXPECT_EQ(std::string(bytes.begin(), bytes.end()), target) << path;
    }
    for (const auto& path : fx.folders)
        EXPECT_TRUE(std::filesystem::is_directory(out.path() / path)) << path;
    // docs/old is checked apart from fx.folders, and the total below allows exactly one entry
    // beyond the fixture's lists.
    EXPECT_TRUE(std::filesystem::is_directory(out.path() / "docs/old"));
    // Nothing else: no device, FIFO or socket, no "." folder, nothing overwritten.
    std::size_t entries = 0;
    // The recursive iterator counts files and folders at every depth, but not out.path() itself.
    for (auto it = std::filesystem::recursive_directory_iterator(out.path());
         it != std::filesystem::recursive_directory_iterator(); ++it)
        ++entries;
    EXPECT_EQ(entries,
              fx.files.size() + fx.deletedFiles.size() + fx.links.size() + fx.folders.size() + 1);
}

// The tree's top level must hold only "ROOT", with the folder icon, the root key and an expanded
// state. ROOT's children are the first-level names, deleted ones included, and ROOT's own record
// must not appear among them.
TEST_P(Ext2Volumes, FillsTheFirstLevelUnderRootWithoutTheRootsOwnRecord) {
    const Ext2Fixture& fx = GetExt2Fixture(GetParam());
    auto s = Scan(fx.image);
    ASSERT_TRUE(s->found);
    auto top = s->tree.ChildrenOf(kTreeRoot);
    ASSERT_EQ(top.size(), 1u);
    const auto& root = s->tree.Get(top[0]);
    EXPECT_EQ(root.text, "ROOT");
    EXPECT_EQ(root.image, 7);
    EXPECT_EQ(root.data, kExt2RootKey);
    EXPECT_TRUE(root.expanded);
    std::set<std::string> all(fx.folders);
    all.insert(fx.specials.begin(), fx.specials.end());
    all.insert(fx.deleted.begin(), fx.deleted.end());
    for (const auto& [f, e] : fx.files) all.insert(f);
    for (const auto& [f, e] : fx.links) all.insert(f);
    std::set<std::string> expected, expectedRed;
    // A name with no '/' is first-level: "docs" is kept, while "docs/a" is left out.
    for (const auto& f : all)
        if (f.find('/') == std::string::npos) expected.insert(f);
    for (const auto& f : fx.deleted)
        if (f.find('/') == std::string::npos) expectedRed.insert(f);
    std::set<std::string> got, red;
    for (TreeItem item : s->tree.ChildrenOf(top[0])) {
        const auto& i = s->tree.Get(item);
        got.insert(i.text);
        if (i.red) red.insert(i.text);
        // Each row's data must resolve back to a parser entry whose UTF-8 name is the row's text.
        const Ext2Entry* e = s->Parser().FindEntry(i.data);
        ASSERT_NE(e, nullptr) << i.text;
        EXPECT_EQ(Ext2NameToUtf8(e->name), i.text);
        // Files expect 100 plus their name's length, so the check tells whether the file or the
        // folder icon lookup was used.
        EXPECT_EQ(i.image, ext2Class::IsFolder(*e) ? 7 : 100 + static_cast<int>(i.text.size()));
    }
    EXPECT_EQ(got, expected);
    // Deleted entries are red.
    EXPECT_EQ(red, expectedRed);
}

// The superblock always sits 1024 bytes into the volume. The ext4 fixture uses 64-byte group
// descriptors and the others use 32-byte ones.
TEST_P(Ext2Volumes, ReadsTheDescriptorTableAfterTheSuperblocksBlock) {
    const Ext2Fixture& fx = GetExt2Fixture(GetParam());
    auto s = Scan(fx.image);
    ASSERT_TRUE(s->found);
    const Ext2Geometry& g = s->Parser().Geometry();
    EXPECT_EQ(g.superblockOffset, 1024);
    EXPECT_EQ(g.blockSize, fx.blockSize);
    EXPECT_EQ(g.descriptorSize, GetParam() == "ext4" ? 64u : 32u);
    // 40 MiB: groups of 8 MiB with 1 KiB blocks, 32 MiB with 2 KiB, 128 MiB with 4 KiB.
    EXPECT_EQ(g.groupCount, fx.blockSize == 1024 ? 5u : fx.blockSize == 2048 ? 2u : 1u);
    // The parser's own status texts, in order, before the common tail's.
    std::vector<std::string> wanted{"parsing group 1  of ",
                                    "parsing inode entry 1  of ",
                                    "parsed inode entry ",
                                    "clearing vector....",
                                    "Maintaining Parent Child....",
                                    "Maintaining Parent Child for record 1 of ",
                                    "filling root entries in  tree...."};
    // Statuses are matched by prefix, in order. next only advances when the current wanted text
    // starts a status, and any other statuses in between are ignored.
    std::size_t next = 0;
    for (const auto& status : s->reporter.statuses)
        if (next < wanted.size() && status.rfind(wanted[next], 0) == 0) ++next;
    EXPECT_EQ(next, wanted.size())
        << "missing status " << (next < wanted.size() ? wanted[next] : "");
}

// After the scan, docs holds only a lazy marker. FillOnDemand fills its direct children, and each
// subfolder that has children (a, old) gets its own marker instead of being filled.
TEST_P(Ext2Volumes, OnDemandFillingAndSearch) {
    const Ext2Fixture& fx = GetExt2Fixture(GetParam());
    auto s = Scan(fx.image);
    ASSERT_TRUE(s->found);
    TreeItem root = s->tree.ChildrenOf(kTreeRoot)[0];
    TreeItem docs = kNoItem;
    for (TreeItem i : s->tree.ChildrenOf(root))
        if (s->tree.Get(i).text == "docs") docs = i;
    ASSERT_NE(docs, kNoItem);
    // The tail gave docs a lazy marker; opening it fills one level.
    ASSERT_EQ(s->tree.ChildrenOf(docs).size(), 1u);
    EXPECT_EQ(s->tree.Get(s->tree.ChildrenOf(docs)[0]).text, kLazyMarkerText);
    FillOnDemand(s->tree, &s->icons, *s->scanner, docs, false);
    // shape maps each child of docs to the texts under it. The map's key order makes the sibling
    // order irrelevant.
    std::map<std::string, std::vector<std::string>> shape;
    for (TreeItem i : s->tree.ChildrenOf(docs)) {
        std::vector<std::string> below;
        for (TreeItem j : s->tree.ChildrenOf(i)) below.push_back(s->tree.Get(j).text);
        shape[s->tree.Get(i).text] = below;
    }
    std::map<std::string, std::vector<std::string>> expected{
        {"a", {kLazyMarkerText}},   {"empty", {}},
        {"report.txt", {}},         {"gone2.txt", {}},
        {"old", {kLazyMarkerText}}, {"five-again.bin", {}},
        {"slow-link", {}},          {"char-device", {}}};
    EXPECT_EQ(shape, expected);
    // A label click fills a deleted folder with its deleted file in red.
    TreeItem old = kNoItem;
    for (TreeItem i : s->tree.ChildrenOf(docs))
        if (s->tree.Get(i).text == "old") old = i;
    // Clicking the label of the deleted folder old lists its one file, x.txt, and marks its row
    // red.
    auto oldRows = LabelClickRows(s->tree, &s->icons, *s->scanner, old);
    ASSERT_EQ(oldRows.size(), 1u);
    EXPECT_EQ(oldRows[0].text, "x.txt");
    EXPECT_TRUE(s->tree.Get(oldRows[0].item).red);

    // Each case gives a regex, the number of distinct paths it must find, and one path that must
    // be among them. Paths start at ROOT and use backslash separators. "HELLO" expects none, so
    // the search is case-sensitive.
    struct Case {
        const char* pattern;
        std::size_t matches;
        const char* oneOf;
    } cases[] = {{"n0[0-9]{3}\\.txt$", 1000, "ROOT\\many\\n0042.txt"},
                 {"deep", 1, "ROOT\\docs\\a\\b\\c\\deep.txt"},
                 {"HELLO", 0, ""},
                 {"gone", 2, "ROOT\\docs\\gone2.txt"},
                 {"caf", 1, "ROOT\\na\xC3\xAFve caf\xC3\xA9.txt"}};
    for (const Case& c : cases) {
        // A set collects the results, so a path reported twice counts once.
        std::set<std::string> found;
        EXPECT_EQ(SearchEntries(*s->scanner, c.pattern, s->Context(),
                                [&](const FileRow& row) { found.insert(row.text); }),
                  SearchOutcome::Finished);
        EXPECT_EQ(found.size(), c.matches) << c.pattern;
        if (c.matches) EXPECT_TRUE(found.count(c.oneOf)) << c.pattern;
    }
    // A file row's columns come from its inode, a deleted one's too.
    std::map<std::string, FileRow> rows;
    // Clicking docs lists its file rows only: of the eight children above, the folders a, empty
    // and old drop out, which leaves 5.
    for (const FileRow& row : LabelClickRows(s->tree, &s->icons, *s->scanner, docs))
        rows[row.text] = row;
    EXPECT_EQ(rows.size(), 5u);
    EXPECT_EQ(rows["report.txt"].columns.size, "2.44 KB");
    EXPECT_EQ(rows["report.txt"].columns.attributes, "-UW-UR");
    EXPECT_EQ(rows["gone2.txt"].columns.size, "100 Bytes");
    EXPECT_FALSE(rows["gone2.txt"].columns.modified.empty());
}

// gtest parameter names may contain only letters, digits and underscores, so "ext2-plain" becomes
// "ext2plain".
INSTANTIATE_TEST_SUITE_P(Flavors, Ext2Volumes,
                         ::testing::Values("ext2", "ext2-plain", "ext3", "ext4"),
                         [](const auto& info) {
                             std::string name = info.param;
                             std::erase(name, '-');
                             return name;
                         });

TEST(Ext2Parser, FixtureHasAFileWhoseExtentTreeHasAnIndexLevel) {
    // Guards the fixture: frag.bin must need an extent block beyond the inode,
    // or the byte comparison above would not exercise index levels.
    const Ext2Fixture& fx = GetExt2Fixture("ext4");
    // In debugfs's extent listing, the level column reads " 0/ 1 " only for an entry at level 0 of
    // a tree with depth 1.
    auto r = test::Run("debugfs -R 'ex frag.bin' " + test::Quote(fx.image.string()));
    EXPECT_NE(r.output.find(" 0/ 1 "), std::string::npos) << r.output;
}

// The copy's primary superblock, 1024 bytes at offset 1024, is zeroed. The parser must then fall
// back to group 1's copy, at 8193 * 1024 = 8389632 bytes.
TEST(Ext2Parser, FindsTheBackupSuperblockWhenTheFirstIsWiped) {
    const Ext2Fixture& fx = GetExt2Fixture("ext2");
    test::TempDir dir;
    auto image = dir / "wiped.img";
    std::filesystem::copy_file(fx.image, image);
    test::PatchFile(image, 1024, std::vector<std::uint8_t>(1024, 0));
    auto s = Scan(image);
    ASSERT_TRUE(s->found);
    // Group 1 starts at block 8193 of a 1 KiB-block volume.
    EXPECT_EQ(s->Parser().Geometry().superblockOffset, 8193 * 1024);
    auto listing = Listing(s->Parser());
    // A deep path and the last of the many files show that the full listing was recovered from the
    // backup.
    EXPECT_TRUE(listing.count("docs/a/b/c/deep.txt"));
    EXPECT_TRUE(listing.count("many/n2999.txt"));
}

// TZ is set to UTC so that local-time formatting gives fixed texts. FormatEntryDates returns four
// texts: [0] is non-empty, [1] is the access time, [2] is the modification time and [3] is the
// permission letters.
TEST(Ext2Parser, ColumnsShowLocalTimesAndPermissionLetters) {
    const Ext2Fixture& fx = GetExt2Fixture("ext4");
    ::setenv("TZ", "UTC", 1);
    ::tzset();
    auto s = Scan(fx.image);
    ASSERT_TRUE(s->found);
    auto listing = Listing(s->Parser());
    struct Case {
        const char* path;
        const char* letters;
    } cases[] = {{"hello.txt", "-OR-GR-UW-UR"},
                 {"five.bin", "-OE-OR-GE-GR-UE-UW-UR"},
                 {"docs/report.txt", "-UW-UR"}};
    for (const Case& c : cases) {
        ASSERT_TRUE(listing.count(c.path)) << c.path;
        auto dates = s->Parser().FormatEntryDates(*listing[c.path]);
        EXPECT_EQ(dates[3], c.letters) << c.path;
    }
    // hello.txt: access 2019-05-06 07:08:09 UTC, modification 2021-03-04 05:06:07 UTC.
    auto hello = s->Parser().FormatEntryDates(*listing["hello.txt"]);
    // Seconds are dropped and a 12-hour clock is used: 07:08:09 becomes "07:08 AM".
    EXPECT_EQ(hello[1], "05/06/2019  07:08 AM");
    EXPECT_EQ(hello[2], "03/04/2021  05:06 AM");
    // many/n0001.txt: modification 12 seconds later, access 2019-05-06 07:24:49 ... by index.
    EXPECT_FALSE(hello[0].empty());
    ::unsetenv("TZ");
    ::tzset();
}

// Sizes below 1024 are given in whole bytes. Larger sizes get two decimals in the largest unit
// they reach: 5000 / 1024 = 4.8828 gives "4.88 KB", and 1572864 / 1048576 = 1.5 gives "1.50 MB".
TEST(Ext2Parser, SizeTexts) {
    struct Case {
        std::uint64_t size;
        const char* text;
    } cases[] = {{0, "0 Bytes"},          {1023, "1023 Bytes"},      {1024, "1.00 KB"},
                 {5000, "4.88 KB"},       {1048576, "1.00 MB"},      {1572864, "1.50 MB"},
                 {1073741824, "1.00 GB"}, {5000000000ull, "4.66 GB"}};
    // A default-constructed parser is enough here, because formatting reads only the entry's size.
    ext2Class parser;
    for (const Case& c : cases) {
        Ext2Entry e;
        e.size = c.size;
        EXPECT_EQ(parser.FormatEntrySize(e), c.text) << c.size;
    }
}

// Ciphertext names of encrypted folders: base64url without padding (RFC 4648's
// examples, and the two characters where the URL alphabet differs), so that
// slashes, NULs and line breaks never reach a listing or a path.
TEST(Ext2Parser, CiphertextNamesShowAsBase64Url) {
    using namespace std::string_literals;
    struct Case {
        std::string bytes;
        const char* text;
    } cases[] = {{"", ""},
                 {"f", "Zg"},
                 {"fo", "Zm8"},
                 {"foo", "Zm9v"},
                 {"foob", "Zm9vYg"},
                 {"fooba", "Zm9vYmE"},
                 {"\xFB\xFF", "-_8"},
                 {"/\0\n"s, "LwAK"},
                 {"\xFF\xFF\xFF", "____"}};
    // Standard base64 would give "+/8" for the bytes 0xFB 0xFF; the URL alphabet replaces '+' with
    // '-' and '/' with '_'. No '=' padding is added.
    for (const Case& c : cases) EXPECT_EQ(Ext2CiphertextName(c.bytes), c.text) << c.text;
}

// Size texts are built without printf; printf's "%.2f" of the quotient is
// the reference, at every unit's edges and at exact halves (which go to even).
TEST(Ext2Parser, SizeTextsRoundAsPrintfDoes) {
    // The reference picks its unit as the parser's expected texts above do: GB when the quotient
    // by 2^30 reaches 1, then MB, then KB, else whole bytes.
    auto printed = [](std::uint64_t size) {
        const double s = static_cast<double>(size);
        char text[64];
        if (s / 1073741824.0 >= 1)
            std::snprintf(text, sizeof text, "%.2f GB", s / 1073741824.0);
        else if (s / 1048576.0 >= 1)
            std::snprintf(text, sizeof text, "%.2f MB", s / 1048576.0);
        else if (s / 1024.0 >= 1)
            std::snprintf(text, sizeof text, "%.2f KB", s / 1024.0);
        else
            std::snprintf(text, sizeof text, "%llu Bytes", static_cast<unsigned long long>(size));
        return std::string(text);
    };
    std::vector<std::uint64_t> sizes;
    // The shifts 40 and 52 go past GB, so those sizes are given as large GB counts. unit - 1 stays
    // in the lower unit, and d from -2 to 2 tests each base's neighbours.
    for (int shift : {10, 20, 30, 40, 52}) {
        const std::uint64_t unit = std::uint64_t{1} << shift;
        // Exact halves of a hundredth: 1.125 and 1.135 units and their neighbours.
        for (std::uint64_t base : {unit, unit + unit / 8, unit + unit / 8 + unit / 100, unit - 1,
                                   1023 * unit + unit / 2, 3 * unit + 5 * unit / 8})
            for (std::int64_t d = -2; d <= 2; ++d) sizes.push_back(base + d);
    }
    // Every 997th size below 3,000,000 sweeps through the Bytes, KB and MB ranges.
    for (std::uint64_t size = 0; size < 3'000'000; size += 997) sizes.push_back(size);
    sizes.push_back((std::uint64_t{1} << 53) + 4096);
    // The largest uint64 value tests the top of the range.
    sizes.push_back(~std::uint64_t{0});
    ext2Class parser;
    // ASSERT stops at the first mismatch, so one rounding error does not report thousands of
    // failures.
    for (std::uint64_t size : sizes) {
        Ext2Entry e;
        e.size = size;
        ASSERT_EQ(parser.FormatEntrySize(e), printed(size)) << size;
    }
}

// The parser steps are called by hand in their required order: attach the reader, find the
// superblock, read the descriptors, then read the inode tables. The stop is requested just before
// the last step.
TEST(Ext2Parser, StopEndsTheRunningStepOnce) {
    const Ext2Fixture& fx = GetExt2Fixture("ext3");
    FileReadSeek reader;
    ASSERT_TRUE(reader.Open(fx.image.string()));
    ext2Class parser;
    WorkerControl control;
    ScanContext context;
    context.control = &control;
    parser.Attach(context);
    // 40 << 20 is the fixture's 40 MiB volume.
    ASSERT_TRUE(parser.AttachReader(VolumeView(&reader, 0, 40 << 20)));
    ASSERT_TRUE(parser.FindSuperblock());
    ASSERT_TRUE(parser.ReadGroupDescriptors());
    control.RequestStop();
    parser.ReadInodeTables();
    EXPECT_TRUE(parser.InodeList().empty());
    // The stop was taken by that step; the next one runs as usual.
    parser.ReadInodeTables();
    EXPECT_GT(parser.InodeList().size(), 3000u);
}

// Raises the shared stop when a given status appears.
class StopAtStatus : public test::RecordingReporter {
  public:
    StopAtStatus(WorkerControl& control, std::string status)
        : control_(control), status_(std::move(status)) {}
    // The base records the text first, so the status that triggers the stop appears in statuses
    // too.
    void SetStatus(const std::string& text) override {
        RecordingReporter::SetStatus(text);
        if (text == status_) control_.RequestStop();
    }

  private:
    WorkerControl& control_;
    std::string status_;
};

// A stop during the inode tables still lets the session finish as Done. It cuts the inode read
// short, while the directory walk, linking and tree filling still run over what was read.
TEST(Ext2Parser, StopDuringTheInodeTablesEndsThatStepOnlyAndTheTreeIsStillBuilt) {
    const Ext2Fixture& fx = GetExt2Fixture("ext2");
    FileReadSeek reader;
    ASSERT_TRUE(reader.Open(fx.image.string()));
    WorkerControl control;
    // The text must match exactly, including the doubled and trailing spaces; 5 groups follow from
    // 1 KiB blocks on 40 MiB.
    StopAtStatus reporter(control, "parsing group 1  of 5 ");
    test::RecordingTree tree;
    ScanContext context;
    context.reporter = &reporter;
    context.control = &control;
    context.tree = &tree;
    ScanSession session(context);
    ScanTarget target;
    target.volume = VolumeView(&reader, 0, 40 << 20);
    target.fileSystem = "extX";
    ASSERT_EQ(session.Run(target, RecoveryMode::Standard), ScanOutcome::Done);
    auto* scanner = dynamic_cast<Ext2Scanner*>(session.Scanner());
    ASSERT_NE(scanner, nullptr);
    // Group 1 was read; the directory walk, linking and filling ran.
    const auto& statuses = reporter.statuses;
    EXPECT_EQ(std::count(statuses.begin(), statuses.end(), "parsing group 2  of 5 "), 0);
    EXPECT_NE(std::find(statuses.begin(), statuses.end(), "filling root entries in  tree...."),
              statuses.end());
    auto listing = Listing(scanner->Parser());
    EXPECT_TRUE(listing.count("hello.txt"));
    std::size_t all = fx.files.size() + fx.folders.size();
    EXPECT_GT(listing.size(), 0u);
    // Fewer entries than the fixture's files and folders shows that the stop did cut the read
    // short.
    EXPECT_LT(listing.size(), all);
    EXPECT_EQ(tree.ChildrenOf(kTreeRoot).size(), 1u);
}

TEST(Ext2Parser, TheVolumesLastInodeIsNamedToo) {
    // 16 inodes: 11 reserved (lost+found is 11), the five entries below take 12 to 16.
    test::TempDir dir;
    std::filesystem::create_directories(dir / "src/d/e");
    for (const char* f : {"src/a.txt", "src/d/b.txt", "src/d/e/c.txt"})
        test::WriteFileBytes(dir / f, {'x'});
    // -d fills the new ext2 volume from src, and -N 16 asks for 16 inodes.
    test::MustRun("mke2fs -q -F -t ext2 -b 1024 -N 16 -d " + test::Quote((dir / "src").string()) +
                  " " + test::Quote((dir / "small.img").string()) + " 1M");
    auto r = test::Run("dumpe2fs -h " + test::Quote((dir / "small.img").string()) +
                       " 2>/dev/null | grep '^Inode count'");
    // Confirms that the volume has 16 inodes, so inode 16 is the last and must be among the names
    // listed.
    ASSERT_NE(r.output.find(" 16"), std::string::npos) << r.output;
    auto s = Scan(dir / "small.img");
    ASSERT_TRUE(s->found);
    std::set<std::string> got;
    for (const auto& [path, e] : Listing(s->Parser())) got.insert(path);
    std::set<std::string> expected{"lost+found", "a.txt", "d", "d/b.txt", "d/e", "d/e/c.txt"};
    EXPECT_EQ(got, expected);
}

// Both cases write a 4 MiB zero file. "tiny" shows only 1536 bytes of it, which is too little to
// hold a 1024-byte superblock at offset 1024.
TEST(Ext2Parser, RefusesWhatIsNotAnExtVolume) {
    test::TempDir dir;
    struct Case {
        const char* what;
        std::int64_t volumeSize;
    } cases[] = {{"zeros", 4 << 20}, {"tiny", 1536}};
    for (const Case& c : cases) {
        auto image = dir / c.what;
        test::WriteFileBytes(image, std::vector<std::uint8_t>(4 << 20, 0));
        FileReadSeek reader;
        ASSERT_TRUE(reader.Open(image.string()));
        ext2Class parser;
        ASSERT_TRUE(parser.AttachReader(VolumeView(&reader, 0, c.volumeSize)));
        EXPECT_FALSE(parser.FindSuperblock()) << c.what;
        // Descriptors cannot be read after a failed superblock search.
        EXPECT_FALSE(parser.ReadGroupDescriptors()) << c.what;
    }
}

}  // namespace
}  // namespace tarnwick
