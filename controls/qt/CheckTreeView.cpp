#include "controls/qt/CheckTreeView.h"

#include <QHelpEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QStyle>
#include <QStyleOptionButton>
#include <QToolTip>
#include <algorithm>

namespace tarnwick {
namespace {

constexpr int kIndent = 19;
constexpr int kButtonWidth = 16;
constexpr int kIconSize = 16;
constexpr int kGap = 3;

}  // namespace

CheckTreeView::CheckTreeView(CCheckTreeCtrl& model, QWidget* parent)
    : QAbstractScrollArea(parent), model_(model) {
    setFocusPolicy(Qt::StrongFocus);
    viewport()->setMouseTracking(false);
    viewport()->setBackgroundRole(QPalette::Base);
    viewport()->setAutoFillBackground(true);
    verticalScrollBar()->setSingleStep(1);
    Refresh();
}

void CheckTreeView::SetIconSource(std::function<QIcon(int)> source) {
    iconSource_ = std::move(source);
    viewport()->update();
}

void CheckTreeView::SetFrozen(bool frozen) {
    frozen_ = frozen;
    Refresh();
}

void CheckTreeView::Refresh() {
    RebuildRows();
    UpdateScrollBars();
    viewport()->update();
}

int CheckTreeView::RowHeight() const {
    return std::max(fontMetrics().height() + 4, model_.checkImageSize() + 4);
}

void CheckTreeView::RebuildRows() {
    rows_.clear();
    if (frozen_) return;
    for (TreeItem item = model_.GetChildItem(kTreeRoot); item != kNoItem;
         item = model_.GetNextVisibleItem(item)) {
        int depth = 0;
        for (TreeItem up = model_.GetParentItem(item); up != kNoItem; up = model_.GetParentItem(up))
            ++depth;
        rows_.push_back({item, depth});
    }
}

CheckTreeView::Parts CheckTreeView::PartsOf(const Row& row, int y) const {
    Parts parts;
    const int height = RowHeight();
    int x = row.depth * kIndent - horizontalScrollBar()->value();
    parts.indentEnd = x;
    parts.button = QRect(x, y, kButtonWidth, height);
    x += kButtonWidth;
    if (model_.checkBoxes()) {
        parts.check = QRect(x, y, model_.checkImageSize() + 2, height);
        x += parts.check.width();
    }
    int image = model_.GetItemImage(row.item);
    if (model_.useImages() && image != kNoImage && iconSource_) {
        parts.icon = QRect(x + 1, y, kIconSize + 2, height);
        x += kIconSize + 3;
    }
    const QString text = QString::fromStdString(model_.GetItemText(row.item));
    parts.label = QRect(x, y, fontMetrics().horizontalAdvance(text) + 2 * kGap, height);
    return parts;
}

int CheckTreeView::RowIndexAt(int y) const {
    if (y < 0) return -1;
    int index = verticalScrollBar()->value() + y / RowHeight();
    return index < static_cast<int>(rows_.size()) ? index : -1;
}

TreeHit CheckTreeView::HitTest(const QPoint& point, TreeItem* item) const {
    *item = kNoItem;
    int index = RowIndexAt(point.y());
    if (index < 0) return TreeHit::Nowhere;
    const Row& row = rows_[index];
    *item = row.item;
    Parts parts = PartsOf(row, (index - verticalScrollBar()->value()) * RowHeight());
    const int x = point.x();
    if (x < parts.indentEnd) return TreeHit::Indent;
    if (parts.button.contains(point))
        return model_.ItemHasChildren(row.item) ? TreeHit::Button : TreeHit::Indent;
    if (!parts.check.isNull() && parts.check.contains(point)) return TreeHit::CheckBox;
    if (!parts.icon.isNull() && parts.icon.contains(point)) return TreeHit::Icon;
    if (parts.label.contains(point)) return TreeHit::Label;
    return TreeHit::RightOfLabel;
}

QRect CheckTreeView::PartRect(TreeItem item, TreeHit part) const {
    const int first = verticalScrollBar()->value();
    for (int i = first; i < static_cast<int>(rows_.size()); ++i) {
        if (rows_[i].item != item) continue;
        Parts parts = PartsOf(rows_[i], (i - first) * RowHeight());
        switch (part) {
            case TreeHit::Button:
                return parts.button;
            case TreeHit::CheckBox:
                return parts.check;
            case TreeHit::Icon:
                return parts.icon;
            case TreeHit::Label:
                return parts.label;
            default:
                return QRect();
        }
    }
    return QRect();
}

QColor CheckTreeView::FromColourRef(std::int32_t colour) {
    // Stored as the platform keeps colours: red in the low byte.
    return QColor(colour & 0xFF, (colour >> 8) & 0xFF, (colour >> 16) & 0xFF);
}

void CheckTreeView::paintEvent(QPaintEvent*) {
    QPainter painter(viewport());
    const QPalette& pal = palette();
    painter.fillRect(viewport()->rect(), pal.color(QPalette::Base));
    if (frozen_) return;
    const int height = RowHeight();
    const int first = verticalScrollBar()->value();
    const int visibleRows = viewport()->height() / height + 2;
    QStyle* style = this->style();
    int widest = 0;
    for (int i = first; i < static_cast<int>(rows_.size()) && i < first + visibleRows; ++i) {
        const Row& row = rows_[i];
        const int y = (i - first) * height;
        Parts parts = PartsOf(row, y);

        if (model_.ItemHasChildren(row.item)) {
            QStyleOption branch;
            branch.initFrom(this);
            branch.rect = parts.button;
            branch.state = QStyle::State_Children | QStyle::State_Item;
            if (model_.IsExpanded(row.item)) branch.state |= QStyle::State_Open;
            style->drawPrimitive(QStyle::PE_IndicatorBranch, &branch, &painter, this);
        }
        if (!parts.check.isNull()) {
            int state = model_.GetStateImage(row.item);
            if (state != 0) {
                QStyleOptionButton box;
                box.initFrom(this);
                const int size = model_.checkImageSize();
                box.rect = QRect(parts.check.left() + 1, y + (height - size) / 2, size, size);
                box.state = QStyle::State_Enabled;
                switch (state & ~kStateHot) {
                    case kStateChecked:
                        box.state |= QStyle::State_On;
                        break;
                    case kStatePartly:
                        box.state |= QStyle::State_NoChange;
                        break;
                    default:
                        box.state |= QStyle::State_Off;
                        break;
                }
                if (state & kStateHot) box.state |= QStyle::State_MouseOver;
                style->drawPrimitive(QStyle::PE_IndicatorCheckBox, &box, &painter, this);
            }
        }
        if (!parts.icon.isNull()) {
            const bool selected = row.item == model_.GetSelectedItem();
            int image =
                selected ? model_.GetItemSelectedImage(row.item) : model_.GetItemImage(row.item);
            QIcon icon = iconSource_(image);
            icon.paint(&painter, QRect(parts.icon.left() + 1, y + (height - kIconSize) / 2,
                                       kIconSize, kIconSize));
        }

        const bool selected = row.item == model_.GetSelectedItem();
        QColor text = pal.color(QPalette::Text);
        std::int32_t colour = model_.GetItemTextColour(row.item);
        if (colour != -1) text = FromColourRef(colour);
        if (selected) {
            painter.fillRect(parts.label, pal.color(QPalette::Highlight));
            text = pal.color(QPalette::HighlightedText);
        }
        painter.setPen(text);
        // One line, no mnemonic or markup processing: "&" shows as "&".
        painter.drawText(parts.label.adjusted(kGap, 0, -kGap, 0),
                         Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                         QString::fromStdString(model_.GetItemText(row.item)));
        model_.SetTextRightEdge(row.item, parts.label.right());
        // Widths are measured as rows are drawn, so a folder of a million
        // entries costs nothing until its rows are on screen.
        widest = std::max(widest, parts.label.right() + 1 + horizontalScrollBar()->value());
    }
    if (widest > widestRow_) {
        widestRow_ = widest;
        UpdateScrollBars();
    }
}

void CheckTreeView::AfterInput() {
    RebuildRows();
    UpdateScrollBars();
    ScrollToSelected();
    viewport()->update();
    emit ModelChanged();
}

void CheckTreeView::ScrollToSelected() {
    TreeItem selected = model_.GetSelectedItem();
    for (int i = 0; i < static_cast<int>(rows_.size()); ++i) {
        if (rows_[i].item != selected) continue;
        QScrollBar* bar = verticalScrollBar();
        const int perPage = std::max(1, viewport()->height() / RowHeight());
        if (i < bar->value()) bar->setValue(i);
        if (i >= bar->value() + perPage) bar->setValue(i - perPage + 1);
        return;
    }
}

void CheckTreeView::mousePressEvent(QMouseEvent* event) {
    setFocus(Qt::MouseFocusReason);
    if (frozen_) return;
    TreeItem item = kNoItem;
    TreeHit hit = HitTest(event->position().toPoint(), &item);
    if (item == kNoItem) return;
    if (event->button() == Qt::LeftButton)
        model_.LeftClick(item, hit);
    else if (event->button() == Qt::RightButton)
        model_.RightClick(item);
    AfterInput();
}

void CheckTreeView::mouseReleaseEvent(QMouseEvent* event) {
    // The press did the work.
    event->accept();
}

void CheckTreeView::mouseDoubleClickEvent(QMouseEvent* event) {
    if (frozen_ || event->button() != Qt::LeftButton) return;
    TreeItem item = kNoItem;
    TreeHit hit = HitTest(event->position().toPoint(), &item);
    if (item == kNoItem) return;
    model_.DoubleClick(item, hit);
    AfterInput();
}

void CheckTreeView::keyPressEvent(QKeyEvent* event) {
    if (frozen_) {
        QAbstractScrollArea::keyPressEvent(event);
        return;
    }
    const bool keypad = event->modifiers() & Qt::KeypadModifier;
    TreeKey key;
    switch (event->key()) {
        case Qt::Key_Space:
            key = TreeKey::Space;
            break;
        case Qt::Key_Right:
            key = TreeKey::Right;
            break;
        case Qt::Key_Left:
            key = TreeKey::Left;
            break;
        case Qt::Key_Down:
            key = TreeKey::Down;
            break;
        case Qt::Key_Up:
            key = TreeKey::Up;
            break;
        case Qt::Key_Plus:
            if (!keypad) return QAbstractScrollArea::keyPressEvent(event);
            key = TreeKey::NumpadAdd;
            break;
        case Qt::Key_Minus:
            if (!keypad) return QAbstractScrollArea::keyPressEvent(event);
            key = TreeKey::NumpadSubtract;
            break;
        case Qt::Key_Asterisk:
            if (!keypad) return QAbstractScrollArea::keyPressEvent(event);
            key = TreeKey::NumpadMultiply;
            break;
        default:
            QAbstractScrollArea::keyPressEvent(event);
            return;
    }
    model_.KeyDown(key);
    if (key == TreeKey::NumpadMultiply) horizontalScrollBar()->setValue(0);
    event->accept();
    AfterInput();
}

void CheckTreeView::leaveEvent(QEvent* event) {
    // A frozen model belongs to a worker.
    if (!frozen_) model_.PointerLeft();
    viewport()->update();
    QAbstractScrollArea::leaveEvent(event);
}

void CheckTreeView::resizeEvent(QResizeEvent* event) {
    QAbstractScrollArea::resizeEvent(event);
    UpdateScrollBars();
}

void CheckTreeView::UpdateScrollBars() {
    const int perPage = std::max(1, viewport()->height() / RowHeight());
    verticalScrollBar()->setRange(0, std::max(0, static_cast<int>(rows_.size()) - perPage));
    verticalScrollBar()->setPageStep(perPage);
    horizontalScrollBar()->setRange(0, std::max(0, widestRow_ - viewport()->width()));
    horizontalScrollBar()->setPageStep(viewport()->width());
}

bool CheckTreeView::viewportEvent(QEvent* event) {
    if (event->type() == QEvent::ToolTip && !frozen_) {
        auto* help = static_cast<QHelpEvent*>(event);
        TreeItem item = kNoItem;
        TreeHit hit = HitTest(help->pos(), &item);
        const bool onItem =
            hit == TreeHit::CheckBox || hit == TreeHit::Icon || hit == TreeHit::Label;
        if (onItem && model_.WantsToolTip(item, viewport()->width())) {
            QToolTip::showText(help->globalPos(), QString::fromStdString(model_.GetItemText(item)),
                               viewport());
        } else {
            QToolTip::hideText();
        }
        return true;
    }
    return QAbstractScrollArea::viewportEvent(event);
}

}  // namespace tarnwick
