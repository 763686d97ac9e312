/*
 * Builds the About box in code: a banner, the title, three flat link buttons, a notice and OK.
 * Enter and Escape are blocked twice. keyPressEvent swallows them, and an application-wide event
 * filter drops them, including shortcut overrides, for any widget inside this window, so neither a
 * focused child nor a default button can close the box. Dragging first asks the window system to
 * move the box in mousePressEvent; otherwise the box tracks the pointer offset in mouseMoveEvent.
 * showEvent saves a screenshot of the shown box.
 */
#include "app/CVelmoraAboutDlg.h"

#include <QCoreApplication>
#include <QFrame>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QVBoxLayout>
#include <QWindow>

#include "app/Artwork.h"
#include "app/UiHooks.h"
#include "app/WizardPage.h"

namespace tarnwick {
namespace {

// ShortcutOverride is caught as well as KeyPress, because Qt sends it before deciding on
// shortcuts.
bool IsEnterOrEscape(const QEvent* event) {
    if (event->type() != QEvent::KeyPress && event->type() != QEvent::ShortcutOverride)
        return false;
    int key = static_cast<const QKeyEvent*>(event)->key();
    return key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Escape;
}

// A flat, underlined button that acts as a link and passes its address to OpenExternal on click.
// With autoDefault off, Enter can never press it.
QPushButton* LinkButton(QWidget* parent, int id, const QString& text, const QString& tooltip,
                        const QString& address) {
    auto* link = new QPushButton(text, parent);
    link->setObjectName(ControlName(id));
    link->setFlat(true);
    link->setCursor(Qt::PointingHandCursor);
    link->setToolTip(tooltip);
    link->setAutoDefault(false);
    link->setStyleSheet(
        "QPushButton { color: #1a5fb4; text-decoration: underline; border: none; "
        "text-align: left; }");
    // The address is captured by value; parent is the connection's context, so the lambda goes
    // with the box.
    QObject::connect(link, &QPushButton::clicked, parent, [address] { OpenExternal(address); });
    return link;
}

}  // namespace

QString CVelmoraAboutDlg::CompanyAddress() {
    return QStringLiteral("https://velmora.example/");
}
QString CVelmoraAboutDlg::SupportAddress() {
    return QStringLiteral("mailto:support@velmora.example");
}
QString CVelmoraAboutDlg::SalesAddress() {
    return QStringLiteral("mailto:sales@velmora.example");
}

CVelmoraAboutDlg::CVelmoraAboutDlg(QWidget* parent) : QDialog(parent) {
    setWindowTitle(QString::fromUtf8(kAppTitle));
    setObjectName("id100");
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 12);

    auto* picture = new QLabel(this);
    // The banner is 420 wide, to match the fixed width set below.
    picture->setPixmap(HeaderBanner(420, 70));
    layout->addWidget(picture);

    auto* inner = new QVBoxLayout;
    inner->setContentsMargins(18, 8, 18, 0);
    auto* title = new QLabel(QString::fromUtf8(kAppTitle), this);
    title->setObjectName(ControlName(1027));
    QFont font("Arial");
    font.setPixelSize(20);
    font.setWeight(QFont::DemiBold);
    title->setFont(font);
    inner->addWidget(title);
    inner->addWidget(
        LinkButton(this, 1229, "velmora.example", tr("Company website"), CompanyAddress()));
    inner->addWidget(LinkButton(this, 1003, "support@velmora.example", tr("Support email address"),
                                SupportAddress()));
    inner->addWidget(
        LinkButton(this, 1010, "sales@velmora.example", tr("Sales email address"), SalesAddress()));
    auto* notice =
        new QLabel(tr("Copyright (C) Velmora. Reads the source only; never writes it."), this);
    notice->setObjectName(ControlName(1026));
    notice->setWordWrap(true);
    inner->addWidget(notice);
    auto* line = new QFrame(this);
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Sunken);
    inner->addWidget(line);
    auto* row = new QHBoxLayout;
    row->addStretch(1);
    auto* ok = new QPushButton(tr("OK"), this);
    ok->setObjectName(ControlName(1));
    // With autoDefault off, Enter does not press OK either; only a click does.
    ok->setAutoDefault(false);
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
    row->addWidget(ok);
    inner->addLayout(row);
    layout->addLayout(inner);
    setFixedWidth(420);
    // The filter watches every event in the application; the window check in eventFilter lets
    // other windows' keys through.
    QCoreApplication::instance()->installEventFilter(this);
}

void CVelmoraAboutDlg::keyPressEvent(QKeyEvent* event) {
    // These keys are swallowed here, because QDialog would otherwise reject on Escape and press
    // the default button on Enter.
    if (IsEnterOrEscape(event)) {
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}

bool CVelmoraAboutDlg::eventFilter(QObject* watched, QEvent* event) {
    // Only widgets whose top-level window is this box are affected.
    if (IsEnterOrEscape(event) && watched->isWidgetType() &&
        static_cast<QWidget*>(watched)->window() == this)
        return true;
    return QDialog::eventFilter(watched, event);
}

// A press anywhere on the box drags it, as its title bar would.
void CVelmoraAboutDlg::mousePressEvent(QMouseEvent* event) {
    // The window manager moves the box (it alone can on Wayland); where it
    // cannot, the box follows the pointer itself.
    if (event->button() == Qt::LeftButton && windowHandle() && windowHandle()->startSystemMove()) {
        event->accept();
        return;
    }
    // Fallback drag: remember where the pointer sits relative to the frame's top-left corner.
    if (event->button() == Qt::LeftButton) {
        dragging_ = true;
        // With the pointer at (500,300) and the frame at (400,250) the offset is (100,50); moving
        // the pointer to (520,310) moves the frame to (420,260).
        dragOffset_ = event->globalPosition().toPoint() - frameGeometry().topLeft();
        event->accept();
        return;
    }
    QDialog::mousePressEvent(event);
}

void CVelmoraAboutDlg::mouseMoveEvent(QMouseEvent* event) {
    if (dragging_ && (event->buttons() & Qt::LeftButton)) {
        move(event->globalPosition().toPoint() - dragOffset_);
        event->accept();
        return;
    }
    // A move without the left button ends the drag, so no release handler is needed.
    dragging_ = false;
    QDialog::mouseMoveEvent(event);
}

void CVelmoraAboutDlg::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // The screenshot is taken after the base class has shown the box.
    SaveScreenshot(this, "page100-CVelmoraAboutDlg");
}

}  // namespace tarnwick
