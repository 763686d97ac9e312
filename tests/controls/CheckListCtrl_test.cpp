/*
 * Drives CCheckListCtrl through scripted actions and checks the resulting header box image, each
 * row's tick and the row-click notifications. Each ListCase becomes one parameterised instance
 * named by its name field. The test reads its actions word by word as a verb with an optional ":N"
 * row number. A separate test checks that the header needs a column before initialisation and that
 * row texts and data stay in their columns as rows are inserted and deleted.
 */
#include "controls/CheckListCtrl.h"

#include <gtest/gtest.h>

#include <sstream>

namespace tarnwick {
namespace {

// Actions: "col" adds a column, "init", "add" adds an unticked row,
// "tick:N" / "clear:N" set a row, "del:N", "delall", "head" / "head1" click
// the header of column 0 / 1, "click:N" / "rowclick:N" click a row on / off
// its box.
struct ListCase {
    // Used as the gtest instance name, so only letters, digits and underscores.
    const char* name;
    const char* actions;
    // In these cases 0 means no box (before init), 1 an unticked box and 2 a ticked one.
    int header;         // expected header box image
    // One character per remaining row, in order; "" when no rows are left.
    const char* ticks;  // expected row ticks, "1" ticked
    // Space-separated row:box:T or row:row:T entries in click order, where T is the tick passed to
    // the callback.
    const char* log;    // row-click notifications
};

// For example, "HeaderTwiceClearsEveryRow" adds two rows: the first head ticks both, giving 2 and
// "11", and the second clears them, giving 1 and "00". "EmptiedListCountsAsTicked" ends with no
// rows and header 2.
const ListCase kListCases[] = {
    {"NoBoxBeforeInitialisation", "col add head", 0, "0", ""},
    {"InitialisationShowsUntickedBox", "col init", 1, "", ""},
    {"HeaderOnEmptyListOnlyToggles", "col init head", 2, "", ""},
    {"NextRowChangeAfterEmptyToggleSetsTicked", "col init head head add tick:0", 2, "1", ""},
    {"HeaderTicksEveryRowWithoutNotifications", "col init add add add head", 2, "111", ""},
    {"HeaderTwiceClearsEveryRow", "col init add add head head", 1, "00", ""},
    {"ClearingOneRowClearsHeader", "col init add add head clear:1", 1, "10", ""},
    {"TickingItAgainSetsHeader", "col init add add head clear:1 tick:1", 2, "11", ""},
    {"OtherColumnsDoNothing", "col col init add head1", 1, "0", ""},
    {"ClickOnRowBoxTogglesAndNotifies", "col init add add click:1 click:1 click:0", 1, "10",
     "1:box:1 1:box:0 0:box:1"},
    {"ClickOffTheBoxOnlyNotifies", "col init add rowclick:0", 1, "0", "0:row:0"},
    {"NewRowUnticksHeader", "col init add head add", 1, "10", ""},
    {"DeletingLastUntickedRowTicksHeader", "col init add add tick:0 del:1", 2, "1", ""},
    {"EmptiedListCountsAsTicked", "col init add delall", 2, "", ""},
    {"SecondInitialisationKeepsTheBox", "col init add tick:0 init", 2, "1", ""},
    {"RowsOutOfRangeAreIgnored", "col init add tick:5 clear:-1 del:3 click:9", 1, "0", ""},
};

// Lets gtest print a case by its name rather than as raw bytes.
void PrintTo(const ListCase& c, std::ostream* out) {
    *out << c.name;
}

class CheckList : public ::testing::TestWithParam<ListCase> {};

TEST_P(CheckList, HeaderRowsAndNotifications) {
    const ListCase& c = GetParam();
    CCheckListCtrl list;
    std::string log;
    // The separator goes before every entry but the first.
    list.OnRowClick([&](int row, bool onBox, bool tick) {
        log += (log.empty() ? "" : " ") + std::to_string(row) + (onBox ? ":box:" : ":row:") +
               (tick ? "1" : "0");
    });
    std::stringstream actions(c.actions);
    for (std::string action; actions >> action;) {
        const auto colon = action.find(':');
        const std::string verb = action.substr(0, colon);
        // A verb without a colon gets n = 0. "clear:-1" yields -1, one of the out-of-range rows
        // the last case expects to be ignored.
        const int n = colon == std::string::npos ? 0 : std::stoi(action.substr(colon + 1));
        if (verb == "col") {
            // Each "col" appends a column, so "col col" gives head1 a column 1 to click.
            list.InsertColumn(list.GetColumnCount(), "File(s) List", 80);
        } else if (verb == "init") {
            EXPECT_TRUE(list.InitCheckHeader());
        } else if (verb == "add") {
            list.InsertItem(list.GetItemCount(), "row");
        } else if (verb == "tick" || verb == "clear") {
            list.SetCheck(n, verb == "tick");
        } else if (verb == "del") {
            list.DeleteItem(n);
        } else if (verb == "delall") {
            list.DeleteAllItems();
        } else if (verb == "head") {
            list.GetHeaderCtrl().ItemClick(0);
        } else if (verb == "head1") {
            list.GetHeaderCtrl().ItemClick(1);
        } else if (verb == "click" || verb == "rowclick") {
            // The second argument says whether the click lands on the row's box ("click") or
            // elsewhere on the row ("rowclick").
            list.ClickRow(n, verb == "click");
        } else {
            // FAIL returns from the test body, so later actions and checks are skipped.
            FAIL() << "bad action " << action;
        }
    }
    EXPECT_EQ(list.GetHeaderCheck(), c.header);
    std::string ticks;
    // Ticks are read back over whatever rows remain after the actions.
    for (int row = 0; row < list.GetItemCount(); ++row) ticks += list.GetCheck(row) ? "1" : "0";
    EXPECT_EQ(ticks, c.ticks);
    EXPECT_EQ(log, c.log);
}

// The name generator reuses ListCase::name, so instances read as
// CheckList/Cases.HeaderRowsAndNotifications/<name>.
INSTANTIATE_TEST_SUITE_P(Cases, CheckList, ::testing::ValuesIn(kListCases),
                         [](const auto& test) { return std::string(test.param.name); });

TEST(CheckListRows, InitialisationNeedsAColumnAndTextsStayInColumns) {
    CCheckListCtrl list;
    // With no columns, initialisation fails and leaves the list uninitialised.
    EXPECT_FALSE(list.InitCheckHeader());
    EXPECT_FALSE(list.initialised());
    list.InsertColumn(0, "Size", 80);
    // Inserting at 0 shifts "Size" to column 1.
    list.InsertColumn(0, "File(s) List", 80);
    EXPECT_EQ(list.GetHeaderCtrl().GetItem(0)->heading, "File(s) List");
    EXPECT_EQ(list.GetHeaderCtrl().GetItem(1)->heading, "Size");
    ASSERT_TRUE(list.InitCheckHeader());
    // After initialisation, column 1 has header image 0, a value these cases give only when no box
    // is shown.
    EXPECT_EQ(list.GetHeaderCtrl().GetItemImage(1), 0);

    EXPECT_EQ(list.InsertItem(0, "b.txt"), 0);
    // Inserting at 0 returns index 0 and pushes b.txt down to row 1.
    EXPECT_EQ(list.InsertItem(0, "a.txt"), 0);
    EXPECT_TRUE(list.SetItemText(1, 1, "12 Bytes"));
    // With two columns, column 2 does not exist, so the set fails.
    EXPECT_FALSE(list.SetItemText(1, 2, "no such column"));
    EXPECT_TRUE(list.SetItemData(1, 42));
    EXPECT_EQ(list.GetItemText(0, 0), "a.txt");
    EXPECT_EQ(list.GetItemText(1, 0), "b.txt");
    EXPECT_EQ(list.GetItemText(1, 1), "12 Bytes");
    // A sub-item never set reads as an empty string, as does a row out of range below.
    EXPECT_EQ(list.GetItemText(0, 1), "");
    EXPECT_EQ(list.GetItemData(1), 42);
    EXPECT_EQ(list.GetItemText(7, 0), "");
    EXPECT_TRUE(list.DeleteItem(0));
    // Deleting row 0 moves b.txt up to row 0.
    EXPECT_EQ(list.GetItemText(0, 0), "b.txt");
}

}  // namespace
}  // namespace tarnwick
