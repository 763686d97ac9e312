// The check list's header: headings and the tick-all box.
#include "controls/CheckHeadCtrl.h"

#include "controls/CheckListCtrl.h"

namespace tarnwick {

int CCheckHeadCtrl::InsertItem(int index, const std::string& heading, int width) {
    // An out-of-range index appends: with 3 columns, index -1 or 7 both become 3.
    if (index < 0 || index > GetItemCount()) index = GetItemCount();
    Column column;
    column.heading = heading;
    column.width = width;
    columns_.insert(columns_.begin() + index, column);
    return index;
}

const CCheckHeadCtrl::Column* CCheckHeadCtrl::GetItem(int index) const {
    if (index < 0 || index >= GetItemCount()) return nullptr;
    return &columns_[static_cast<std::size_t>(index)];
}

bool CCheckHeadCtrl::SetItemImage(int index, int image) {
    if (index < 0 || index >= GetItemCount()) return false;
    // showsImage is what makes GetItemImage report the image; a column never given one reports 0.
    columns_[static_cast<std::size_t>(index)].showsImage = true;
    columns_[static_cast<std::size_t>(index)].image = image;
    return true;
}

int CCheckHeadCtrl::GetItemImage(int index) const {
    const Column* column = GetItem(index);
    return column && column->showsImage ? column->image : 0;
}

void CCheckHeadCtrl::ItemClick(int index) {
    // The box exists only once the list has taken the header over.
    if (index != 0 || !list_.initialised()) return;
    // After InitCheckHeader the first column holds 1 or 2, so the box flips between them;
    // SetAllChecks then goes through SetCheck per row, whose RowsChanged sets the image again from
    // the unticked count.
    const int image = GetItemImage(0) == kHeaderChecked ? kHeaderUnchecked : kHeaderChecked;
    SetItemImage(0, image);
    list_.SetAllChecks(image == kHeaderChecked);
}

}  // namespace tarnwick
