/*
 * Builds the sector editor as one row: a stretching line edit, then a narrow column holding an up
 * and a down arrow button, each click routed to Step. All arithmetic goes through Value, which
 * reads only the leading signed digits of the edit's text, and SetValue, which writes the result
 * back as plain decimal. Any text after the number is therefore dropped on the first step.
 */
#include "app/SectorUpDown.h"

#include <QHBoxLayout>
#include <QLineEdit>
#include <QToolButton>
#include <QVBoxLayout>

#include "app/WizardPage.h"

namespace tarnwick {

SectorUpDown::SectorUpDown(int editId, int upDownId, QWidget* parent) : QWidget(parent) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(1);
    edit_ = new QLineEdit(this);
    // The edit and the arrow column take their object names from the two ids through ControlName;
    // the arrows inside are named plainly "up" and "down".
    edit_->setObjectName(ControlName(editId));
    row->addWidget(edit_, 1);
    auto* arrows = new QWidget(this);
    arrows->setObjectName(ControlName(upDownId));
    auto* column = new QVBoxLayout(arrows);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    up_ = new QToolButton(arrows);
    up_->setObjectName("up");
    up_->setArrowType(Qt::UpArrow);
    up_->setFixedSize(18, 12);
    down_ = new QToolButton(arrows);
    down_->setObjectName("down");
    down_->setArrowType(Qt::DownArrow);
    down_->setFixedSize(18, 12);
    column->addWidget(up_);
    column->addWidget(down_);
    row->addWidget(arrows);
    connect(up_, &QToolButton::clicked, this, [this] { Step(+1); });
    connect(down_, &QToolButton::clicked, this, [this] { Step(-1); });
}

std::int64_t SectorUpDown::Value() const {
    QString text = edit_->text().trimmed();
    qsizetype digits = 0;
    // An optional sign counts toward the prefix: "  -12abc" trims to "-12abc", digits stops at 3,
    // and "-12" parses to -12. A lone sign, no digits or a number beyond qlonglong's range makes
    // toLongLong fail, giving 0.
    if (digits < text.size() && (text[0] == '-' || text[0] == '+')) ++digits;
    while (digits < text.size() && text[digits].isDigit()) ++digits;
    bool ok = false;
    qlonglong value = text.left(digits).toLongLong(&ok);
    return ok ? value : 0;
}

void SectorUpDown::SetValue(std::int64_t value) {
    edit_->setText(QString::number(static_cast<qlonglong>(value)));
}

void SectorUpDown::SetText(const QString& text) {
    edit_->setText(text);
}

QString SectorUpDown::Text() const {
    return edit_->text();
}

void SectorUpDown::Step(int direction) {
    std::int64_t value = Value();
    if (direction > 0) {
        // Up stops at INT64_MAX instead of wrapping, and down stops at zero. A negative value
        // typed by hand is left alone by down: -5 stays -5, while up makes it -4.
        if (value < INT64_MAX) ++value;
    } else if (value > 0) {
        --value;
    }
    SetValue(value);
}

}  // namespace tarnwick
