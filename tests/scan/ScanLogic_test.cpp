// The shared scan logic over an in-memory file system: search, saving, tree
// filling and recycle-bin names.
#include <gtest/gtest.h>

#include "core/WorkerControl.h"
#include "scan/EntrySearch.h"
#include "scan/RecycleNames.h"
#include "scan/ResultTree.h"
#include "scan/SaveProcedure.h"
#include "tests/scan/FakeScanner.h"
#include "tests/support/FatImages.h"
#include "tests/support/RecordingTree.h"

namespace tarnwick {
namespace {

using test::FakeScanner;

// Copies the characters as raw bytes, used both as file contents and as the expected reads.
std::vector<std::uint8_t> Bytes(const std::string& text) {
    return {text.begin(), text.end()};
}

// ROOT: Pictures/{a.jpg, jpgfile.txt, Old/b.JPG}, notes.txt, Empty/
FakeScanner Sample() {
    // Keys follow the order of the Add calls, starting at 1 after the root. Old and b.JPG are
    // deleted, and Empty has no children.
    FakeScanner fs;
    EntryKey pictures = fs.Add(0, "Pictures", true);
    fs.Add(pictures, "a.jpg", false, false, Bytes("A"));
    fs.Add(pictures, "jpgfile.txt", false, false, Bytes("J"));
    EntryKey old = fs.Add(pictures, "Old", true, true);
    fs.Add(old, "b.JPG", false, true, Bytes("B"));
    fs.Add(0, "notes.txt", false, false, Bytes("N"));
    fs.Add(0, "Empty", true);
    return fs;
}

// A pattern, the full paths it should find in tree order, and whether it should be rejected.
struct SearchCase {
    const char* pattern;
    std::vector<std::string> paths;
    bool invalid = false;
};

class Search : public ::testing::TestWithParam<SearchCase> {};

TEST_P(Search, MatchesAnywhereInTheNameCaseSensitively) {
    FakeScanner fs = Sample();
    test::RecordingReporter reporter;
    ScanContext context;
    context.reporter = &reporter;
    std::vector<std::string> paths;
    // Each match arrives as a row whose text is the path joined with backslashes under "ROOT". The
    // rows are collected in the order the callback is called.
    SearchOutcome outcome = SearchEntries(fs, GetParam().pattern, context,
                                          [&](const FileRow& row) { paths.push_back(row.text); });
    // Checked for invalid patterns too, so a rejected pattern must also produce no rows.
    EXPECT_EQ(paths, GetParam().paths) << GetParam().pattern;
    // A rejected pattern gives only the one message. Any accepted pattern, even one matching
    // nothing, gives only "Searching Finished".
    if (GetParam().invalid) {
        EXPECT_EQ(outcome, SearchOutcome::InvalidPattern);
        EXPECT_EQ(reporter.messages, std::vector<std::string>{"such characters are not allowed for "
                                                              "search.Try again with different "
                                                              "pattern."});
    } else {
        EXPECT_EQ(outcome, SearchOutcome::Finished);
        EXPECT_EQ(reporter.messages, std::vector<std::string>{"Searching Finished"});
    }
}

// Patterns act as regular expressions over the name alone, case-sensitive and unanchored. "jpg"
// finds a.jpg and jpgfile.txt but not b.JPG, "\\.jpg$" ties to the end, and the deleted b.JPG is
// still searched. The "jpg|txt" results show a depth-first walk in child order. An empty pattern
// matches nothing, while "*.jpg" and "(" count as invalid.
INSTANTIATE_TEST_SUITE_P(
    Patterns, Search,
    ::testing::Values(SearchCase{"jpg", {"ROOT\\Pictures\\a.jpg", "ROOT\\Pictures\\jpgfile.txt"}},
                      SearchCase{"\\.jpg$", {"ROOT\\Pictures\\a.jpg"}},
                      SearchCase{"JPG", {"ROOT\\Pictures\\Old\\b.JPG"}},
                      SearchCase{"jpg|txt",
                                 {"ROOT\\Pictures\\a.jpg", "ROOT\\Pictures\\jpgfile.txt",
                                  "ROOT\\notes.txt"}},
                      SearchCase{"^notes", {"ROOT\\notes.txt"}}, SearchCase{"", {}},
                      SearchCase{"*.jpg", {}, true}, SearchCase{"(", {}, true}),
    [](const auto& param) { return "Case" + std::to_string(param.index); });

// Saving from the root counts the files first (a.jpg, jpgfile.txt, b.JPG and notes.txt make 4) and
// asks before writing. The deleted folder and file are written too, and the childless Empty folder
// is still created as a directory.
TEST(SaveFolder, RecreatesTheSubtreeAfterConfirmingTheCount) {
    FakeScanner fs = Sample();
    test::RecordingReporter reporter;
    ScanContext context;
    context.reporter = &reporter;
    test::TempDir out;
    SaveSummary summary = SaveFolder(fs, 0, out.path(), context);
    EXPECT_EQ(reporter.questions,
              std::vector<std::string>{"number of files found inside this folder = 4 .do u want to "
                                       "continue dumping these files..?"});
    EXPECT_EQ(summary.written, 4);
    EXPECT_EQ(test::ReadFileBytes(out / "Pictures/Old/b.JPG"), Bytes("B"));
    EXPECT_TRUE(std::filesystem::is_directory(out / "Empty"));
    EXPECT_EQ(reporter.messages.back(), "work done");
    // rfind with start 0 is a prefix test: the last status must begin with "saving File  ", two
    // spaces included.
    EXPECT_EQ(reporter.statuses.back().rfind("saving File  ", 0), 0u);
}

// A "no" answer must leave the output folder empty, so nothing may be created before the question.
TEST(SaveFolder, AnsweringNoWritesNothing) {
    FakeScanner fs = Sample();
    test::RecordingReporter reporter;
    reporter.answer = false;
    ScanContext context;
    context.reporter = &reporter;
    test::TempDir out;
    EXPECT_TRUE(SaveFolder(fs, 0, out.path(), context).cancelled);
    EXPECT_TRUE(std::filesystem::is_empty(out.path()));
}

// An empty output path only brings the message: no question is asked and no file is counted.
TEST(SaveFolder, NoOutputFolderAsksForOne) {
    FakeScanner fs = Sample();
    test::RecordingReporter reporter;
    ScanContext context;
    context.reporter = &reporter;
    EXPECT_EQ(SaveFolder(fs, 0, "", context).files, 0);
    EXPECT_EQ(reporter.messages, std::vector<std::string>{"select output folder"});
}

// With no reporter in the context the save still runs. The deleted twin is added first and keeps
// the plain name, while the later one gets " (1)" before its extension. The nameless folder adds
// no path level, so inner.txt lands directly in the output.
TEST(SaveFolder, SameNamesNeverOverwriteAndEmptyFolderNamesMerge) {
    FakeScanner fs;
    fs.Add(0, "twin.txt", false, true, Bytes("deleted one"));
    fs.Add(0, "twin.txt", false, false, Bytes("live one"));
    EntryKey nameless = fs.Add(0, "", true);
    fs.Add(nameless, "inner.txt", false, false, Bytes("I"));
    test::TempDir out;
    ScanContext context;
    SaveSummary summary = SaveFolder(fs, 0, out.path(), context);
    EXPECT_EQ(summary.written, 3);
    EXPECT_EQ(test::ReadFileBytes(out / "twin.txt"), Bytes("deleted one"));
    EXPECT_EQ(test::ReadFileBytes(out / "twin (1).txt"), Bytes("live one"));
    EXPECT_EQ(test::ReadFileBytes(out / "inner.txt"), Bytes("I"));
}

// The stop is requested before the call, so the summary shows it stopped and nothing was written.
TEST(SaveFolder, StopEndsTheDump) {
    FakeScanner fs = Sample();
    WorkerControl control;
    control.RequestStop();
    ScanContext context;
    context.control = &control;
    test::TempDir out;
    SaveSummary summary = SaveFolder(fs, 0, out.path(), context);
    EXPECT_TRUE(summary.stopped);
    EXPECT_EQ(summary.written, 0);
}

// FinishTree gives a folder with children one lazy marker and leaves childless items bare. A label
// click swaps the marker for the real children, returns rows for files only and paints deleted
// children red. The expand-button fill paints nothing.
TEST(ResultTree, LazyMarkersThenFillingOnceWithRedOnlyForLabelClicks) {
    FakeScanner fs = Sample();
    test::RecordingTree tree;
    TreeItem root = tree.InsertItem("ROOT", 0, 0, kTreeRoot);
    // The top item carries kNoEntry, so it maps to no scanner record; this is why the last label
    // click on it gives no rows.
    tree.SetItemData(root, kNoEntry);
    TreeItem pictures = InsertEntryItem(tree, nullptr, fs, root, 1, false);
    TreeItem notes = InsertEntryItem(tree, nullptr, fs, root, 5, false);
    TreeItem empty = InsertEntryItem(tree, nullptr, fs, root, 6, false);
    FinishTree(tree, fs, root);
    EXPECT_EQ(tree.ChildTexts(pictures), std::vector<std::string>{kLazyMarkerText});
    EXPECT_TRUE(tree.ChildTexts(notes).empty());
    EXPECT_TRUE(tree.ChildTexts(empty).empty());

    auto rows = LabelClickRows(tree, nullptr, fs, pictures);
    // The children appear in Add order, and the marker is gone.
    EXPECT_EQ(tree.ChildTexts(pictures), (std::vector<std::string>{"a.jpg", "jpgfile.txt", "Old"}));
    ASSERT_EQ(rows.size(), 2u);  // files only
    EXPECT_EQ(rows[1].text, "jpgfile.txt");
    // The size column comes from FakeScanner's Columns: "J" is one byte.
    EXPECT_EQ(rows[1].columns.size, "1");
    TreeItem old = tree.GetNextSiblingItem(tree.GetNextSiblingItem(tree.GetChildItem(pictures)));
    EXPECT_TRUE(tree.IsRed(old));
    // Old is only marked for lazy filling, not filled, by the click on its parent.
    EXPECT_EQ(tree.ChildTexts(old), std::vector<std::string>{kLazyMarkerText});
    // A second click refills only the list.
    EXPECT_EQ(LabelClickRows(tree, nullptr, fs, pictures).size(), 2u);
    // The second click inserts no duplicate children; Pictures still holds three.
    EXPECT_EQ(tree.ChildTexts(pictures).size(), 3u);

    // Opening by the expand button shows deleted children without red.
    FillOnDemand(tree, nullptr, fs, old, false);
    EXPECT_FALSE(tree.IsRed(tree.GetChildItem(old)));
    EXPECT_EQ(LabelClickRows(tree, nullptr, fs, root).size(), 0u);  // the top item has no record
}

// A case label, the info file's bytes, and the original name expected, or none when it cannot be
// read.
struct InfoCase {
    const char* name;
    std::vector<std::uint8_t> bytes;
    std::optional<std::string> original;
};

// RecycleInfo builds an info file from a version and a UTF-16 path. The result is the last path
// component in UTF-8, so é becomes the two bytes C3 A9, and a path with no separator is returned
// whole. An empty path or 20 zero bytes give no name.
TEST(RecycleNames, InfoFileLayouts) {
    InfoCase cases[] = {
        {"version1", test::RecycleInfo(1, u"C:\\Users\\me\\report.txt"), "report.txt"},
        {"version2", test::RecycleInfo(2, u"D:\\plan \u00e9.pdf"), "plan \xC3\xA9.pdf"},
        {"noFolder", test::RecycleInfo(1, u"bare.txt"), "bare.txt"},
        {"empty", test::RecycleInfo(1, u""), std::nullopt},
        {"short", std::vector<std::uint8_t>(20, 0), std::nullopt},
    };
    // Version 2 whose length runs past the file: cut at the end, no overread.
    auto cut = test::RecycleInfo(2, u"C:\\x.txt");
    cut[24] = 0xFF;
    cut[25] = 0xFF;
    EXPECT_EQ(RecycleInfoName(cut), "x.txt");
    for (const auto& c : cases) EXPECT_EQ(RecycleInfoName(c.bytes), c.original) << c.name;
}

TEST(RecycleNames, RenamesPartnersInTheBinAndItsUserFolders) {
    FakeScanner fs;
    EntryKey bin = fs.Add(0, "$Recycle.Bin", true);
    fs.Add(bin, "$IAB12.txt", false, false, test::RecycleInfo(1, u"C:\\a\\report.txt"));
    EntryKey r1 = fs.Add(bin, "$RAB12.txt", false);
    EntryKey user = fs.Add(bin, "S-1-5-21-1", true);
    fs.Add(user, "$ICD34.pdf", false, false, test::RecycleInfo(2, u"C:\\b\\plan.pdf"));
    EntryKey r2 = fs.Add(user, "$RCD34.pdf", false);
    EntryKey elsewhere = fs.Add(0, "$RAB12.txt", false);  // outside the bin: untouched
    EXPECT_EQ(RestoreRecycleNames(fs), 2);
    EXPECT_EQ(fs.Name(r1), "report.txt");
    EXPECT_EQ(fs.Name(r2), "plan.pdf");
    EXPECT_EQ(fs.Name(elsewhere), "$RAB12.txt");
}

}  // namespace
}  // namespace tarnwick
