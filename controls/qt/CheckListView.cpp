#include "controls/qt/CheckListView.h"

#include <QHeaderView>
#include <QPainter>
#include <QStyleOptionButton>

namespace tarnwick {
namespace {

// The header's two images: a clear and a ticked box in the platform style.
QIcon HeaderBox(const QWidget* widget, bool checked) {
    QPixmap pixmap(16, 16);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    QStyleOptionButton box;
    box.initFrom(widget);
    box.rect = QRect(0, 0, 16, 16);
    box.state = QStyle::State_Enabled | (checked ? QStyle::State_On : QStyle::State_Off);
    widget->style()->drawPrimitive(QStyle::PE_IndicatorCheckBox, &box, &painter, widget);
    painter.end();
    return QIcon(pixmap);
}

}  // namespace

CheckListView::CheckListView(QWidget* parent) : QTreeWidget(parent) {
    setRootIsDecorated(false);
    setUniformRowHeights(true);
    setSelectionMode(QAbstractItemView::SingleSelection);
    connect(this, &QTreeWidget::itemChanged, this, &CheckListView::OnItemChanged);
    connect(model(), &QAbstractItemModel::rowsInserted, this, [this] { FollowRows(); });
    connect(model(), &QAbstractItemModel::rowsRemoved, this, [this] { FollowRows(); });
}

bool CheckListView::InitCheckHeader() {
    if (initialised_) return true;
    initialised_ = true;
    header()->setSectionsClickable(true);
    connect(header(), &QHeaderView::sectionClicked, this, &CheckListView::OnHeaderClicked);
    headerChecked_ = false;
    ShowHeaderBox();
    return true;
}

QTreeWidgetItem* CheckListView::AddRow(const QStringList& texts) {
    auto* item = new QTreeWidgetItem(texts);
    item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
    item->setCheckState(0, Qt::Unchecked);
    addTopLevelItem(item);
    return item;
}

void CheckListView::ShowHeaderBox() {
    headerItem()->setIcon(0, HeaderBox(this, headerChecked_));
}

void CheckListView::OnHeaderClicked(int section) {
    if (section != 0) return;
    headerChecked_ = !headerChecked_;
    ShowHeaderBox();
    settingRows_ = true;
    const Qt::CheckState state = headerChecked_ ? Qt::Checked : Qt::Unchecked;
    for (int i = 0; i < topLevelItemCount(); ++i) topLevelItem(i)->setCheckState(0, state);
    settingRows_ = false;
}

void CheckListView::OnItemChanged(QTreeWidgetItem* item, int column) {
    if (settingRows_ || column != 0) return;
    FollowRows();
    emit RowCheckChanged(indexOfTopLevelItem(item), item->checkState(0) == Qt::Checked);
}

void CheckListView::FollowRows() {
    if (!initialised_ || settingRows_) return;
    bool allTicked = true;
    for (int i = 0; i < topLevelItemCount() && allTicked; ++i)
        allTicked = topLevelItem(i)->checkState(0) == Qt::Checked;
    if (allTicked == headerChecked_) return;
    headerChecked_ = allTicked;
    ShowHeaderBox();
}

}  // namespace tarnwick
