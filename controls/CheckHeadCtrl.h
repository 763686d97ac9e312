// The header of the check list: column headings, and a check box drawn as
// the image of the first column that ticks or clears every row.
#pragma once

#include <string>
#include <vector>

namespace tarnwick {

class CCheckListCtrl;

// Header images of the first column.
inline constexpr int kHeaderUnchecked = 1;
inline constexpr int kHeaderChecked = 2;

class CCheckHeadCtrl {
  public:
    struct Column {
        std::string heading;
        int width = 0;
        bool showsImage = false;
        int image = 0;
    };

    explicit CCheckHeadCtrl(CCheckListCtrl& list) : list_(list) {}

    // Inserts a column heading at `index` (or last); returns its index.
    int InsertItem(int index, const std::string& heading, int width);
    int GetItemCount() const { return static_cast<int>(columns_.size()); }
    const Column* GetItem(int index) const;
    // Shows `image` on the column; false when there is no such column.
    bool SetItemImage(int index, int image);
    // 0 when the column shows no image.
    int GetItemImage(int index) const;

    // A click on a column heading: the first column's box toggles and every
    // row follows it, without row-click notifications.
    void ItemClick(int index);

  private:
    CCheckListCtrl& list_;
    std::vector<Column> columns_;
};

}  // namespace tarnwick
