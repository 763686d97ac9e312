// The check list model and its header box.
#include "controls/CheckListCtrl.h"

namespace tarnwick {

bool CCheckListCtrl::InitCheckHeader() {
    if (initialised_) return true;
    // Fails when the header has no first column yet; the box starts unticked whatever the rows
    // hold, and RowsChanged keeps it in step from the next row change on.
    if (!header_.SetItemImage(0, kHeaderUnchecked)) return false;
    initialised_ = true;
    return true;
}

int CCheckListCtrl::InsertColumn(int index, const std::string& heading, int width) {
    return header_.InsertItem(index, heading, width);
}

int CCheckListCtrl::InsertItem(int row, const std::string& text) {
    if (row < 0 || row > GetItemCount()) row = GetItemCount();
    Row entry;
    entry.texts.push_back(text);
    rows_.insert(rows_.begin() + row, std::move(entry));
    // A new row is unticked, so the count grows and, once initialised, the header box clears.
    ++uncheckedRows_;
    RowsChanged();
    return row;
}

bool CCheckListCtrl::DeleteItem(int row) {
    if (!ValidRow(row)) return false;
    // Only unticked rows are counted: with two rows, one ticked, deleting the unticked one takes
    // the count from 1 to 0 and ticks the box.
    if (!rows_[static_cast<std::size_t>(row)].checked) --uncheckedRows_;
    rows_.erase(rows_.begin() + row);
    RowsChanged();
    return true;
}

void CCheckListCtrl::DeleteAllItems() {
    rows_.clear();
    uncheckedRows_ = 0;
    RowsChanged();
}

std::string CCheckListCtrl::GetItemText(int row, int column) const {
    if (!ValidRow(row) || column < 0) return std::string();
    const auto& texts = rows_[static_cast<std::size_t>(row)].texts;
    return static_cast<std::size_t>(column) < texts.size() ? texts[static_cast<std::size_t>(column)]
                                                           : std::string();
}

bool CCheckListCtrl::SetItemText(int row, int column, const std::string& text) {
    // Sub-item texts need a column to live in.
    if (!ValidRow(row) || column < 0 || (column > 0 && column >= GetColumnCount())) return false;
    auto& texts = rows_[static_cast<std::size_t>(row)].texts;
    if (texts.size() <= static_cast<std::size_t>(column)) texts.resize(column + 1);
    texts[static_cast<std::size_t>(column)] = text;
    return true;
}

std::int64_t CCheckListCtrl::GetItemData(int row) const {
    return ValidRow(row) ? rows_[static_cast<std::size_t>(row)].data : 0;
}

bool CCheckListCtrl::SetItemData(int row, std::int64_t data) {
    if (!ValidRow(row)) return false;
    rows_[static_cast<std::size_t>(row)].data = data;
    return true;
}

bool CCheckListCtrl::GetCheck(int row) const {
    return ValidRow(row) && rows_[static_cast<std::size_t>(row)].checked;
}

bool CCheckListCtrl::SetCheck(int row, bool tick) {
    if (!ValidRow(row)) return false;
    Row& entry = rows_[static_cast<std::size_t>(row)];
    // The count and header change only when the tick really changes, so repeating the same tick
    // leaves the count as it is.
    if (entry.checked != tick) {
        entry.checked = tick;
        if (tick) {
            --uncheckedRows_;
        } else {
            ++uncheckedRows_;
        }
        RowsChanged();
    }
    return true;
}

void CCheckListCtrl::SetAllChecks(bool tick) {
    // Each row goes through SetCheck, so the count ends at 0 for a tick or at the row count for a
    // clear, and no row-click handler runs.
    for (int row = 0; row < GetItemCount(); ++row) SetCheck(row, tick);
}

void CCheckListCtrl::ClickRow(int row, bool onCheckBox) {
    if (!ValidRow(row)) return;
    if (onCheckBox) SetCheck(row, !GetCheck(row));
    // The handler sees the tick after any toggle, and also runs for clicks beside the box.
    if (rowClick_) rowClick_(row, onCheckBox, GetCheck(row));
}

void CCheckListCtrl::RowsChanged() {
    if (!initialised_) return;
    // Before InitCheckHeader there is no box, so changes only update the count.
    header_.SetItemImage(0, uncheckedRows_ == 0 ? kHeaderChecked : kHeaderUnchecked);
}

}  // namespace tarnwick
