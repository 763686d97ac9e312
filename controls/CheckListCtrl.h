// The check list model: rows of column texts, each with a check box, under a
// header whose first column carries a tick-all box that follows the rows.
//
// Thread-compatible: one thread at a time (the page, or a search worker
// filling it while the page waits). Handlers run on the calling thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "controls/CheckHeadCtrl.h"

namespace tarnwick {

class CCheckListCtrl {
  public:
    // A click on a row: whether it hit the check box, and the row's tick
    // after the click.
    using RowClickHandler = std::function<void(int row, bool onCheckBox, bool tick)>;

    CCheckListCtrl() : header_(*this) {}
    CCheckListCtrl(const CCheckListCtrl&) = delete;
    CCheckListCtrl& operator=(const CCheckListCtrl&) = delete;

    // Once: puts the unticked box on the first column. Later calls do nothing
    // and succeed; false when there is no column yet.
    bool InitCheckHeader();
    bool initialised() const { return initialised_; }
    CCheckHeadCtrl& GetHeaderCtrl() { return header_; }
    const CCheckHeadCtrl& GetHeaderCtrl() const { return header_; }
    // The header box: 0 before InitCheckHeader, else 1 (unticked) or 2 (ticked).
    int GetHeaderCheck() const { return header_.GetItemImage(0); }

    int InsertColumn(int index, const std::string& heading, int width);
    int GetColumnCount() const { return header_.GetItemCount(); }

    // Inserts an unticked row at `row` (or last); returns its index.
    int InsertItem(int row, const std::string& text);
    bool DeleteItem(int row);
    void DeleteAllItems();
    int GetItemCount() const { return static_cast<int>(rows_.size()); }
    std::string GetItemText(int row, int column) const;
    bool SetItemText(int row, int column, const std::string& text);
    std::int64_t GetItemData(int row) const;
    bool SetItemData(int row, std::int64_t data);

    bool GetCheck(int row) const;
    // Sets a row's tick; no click notification.
    bool SetCheck(int row, bool tick);
    // Every row at once (what the header box does).
    void SetAllChecks(bool tick);

    // A click on a row from the view: on the box it toggles the tick first.
    void ClickRow(int row, bool onCheckBox);
    void OnRowClick(RowClickHandler handler) { rowClick_ = std::move(handler); }

  private:
    struct Row {
        std::vector<std::string> texts;
        bool checked = false;
        std::int64_t data = 0;
    };

    bool ValidRow(int row) const { return row >= 0 && row < GetItemCount(); }
    // The header box is ticked exactly when no row is unticked.
    void RowsChanged();

    CCheckHeadCtrl header_;
    bool initialised_ = false;
    std::vector<Row> rows_;
    // Kept so that a change costs the same for any number of rows.
    std::size_t uncheckedRows_ = 0;
    RowClickHandler rowClick_;
};

}  // namespace tarnwick
