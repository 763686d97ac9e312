#include "app/WizardPage.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

#include "app/CVelmoraAboutDlg.h"
#include "app/UiHooks.h"

namespace tarnwick {
namespace {

// 513 x 300 dialog units with the usual dialog font, the banner over the top 52.
constexpr int kPageWidth = 770;
constexpr int kPageHeight = 488;
constexpr int kBannerHeight = 84;

bool IsSwallowedKey(const QEvent* event) {
    if (event->type() != QEvent::KeyPress && event->type() != QEvent::ShortcutOverride)
        return false;
    int key = static_cast<const QKeyEvent*>(event)->key();
    return key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Escape;
}

}  // namespace

QString ControlName(int id) {
    return QStringLiteral("id%1").arg(id);
}

WizardPage::WizardPage(int dialogId, QWidget* parent) : QDialog(parent), dialogId_(dialogId) {
    setWindowTitle(QString::fromUtf8(kAppTitle));
    setWindowIcon(ApplicationIcon());
    setFixedSize(kPageWidth, kPageHeight);
    // Key presses for any control of the page pass here first, so that Enter
    // and Escape never reach a button or the dialog.
    QCoreApplication::instance()->installEventFilter(this);
}

WizardPage::~WizardPage() {
    QCoreApplication::instance()->removeEventFilter(this);
}

void WizardPage::BuildFrame() {
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    auto* banner = new QLabel(this);
    banner->setObjectName("banner");
    banner->setPixmap(HeaderBanner(kPageWidth, kBannerHeight));
    banner->setFixedHeight(kBannerHeight);
    outer->addWidget(banner);

    auto* inner = new QVBoxLayout;
    inner->setContentsMargins(16, 10, 16, 12);
    body_ = new QVBoxLayout;
    inner->addLayout(body_, 1);
    buttonRow_ = new QHBoxLayout;
    inner->addLayout(buttonRow_);
    outer->addLayout(inner, 1);

    auto* help = new QToolButton(this);
    help->setObjectName(ControlName(1326));
    help->setText("Help");
    help->setIcon(ArtworkIcon(ArtIcon::Help));
    help->setIconSize(QSize(24, 24));
    help->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    help->setToolTip("Help");
    help->setPopupMode(QToolButton::InstantPopup);
    auto* menu = new QMenu(help);
    menu->setObjectName("helpMenu");
    connect(menu->addAction("Help"), &QAction::triggered, this,
            [] { OpenExternal(ManualAddress()); });
    connect(menu->addAction("About"), &QAction::triggered, this, &WizardPage::ShowAbout);
    connect(menu->addAction("Software Webpage"), &QAction::triggered, this,
            [] { OpenExternal(WebPageAddress()); });
    help->setMenu(menu);
    buttonRow_->addWidget(help);
    buttonRow_->addStretch(1);

    auto* exitButton = new QPushButton("EXIT", this);
    exitButton->setObjectName(ControlName(1));
    exitButton->setAutoDefault(false);
    exitButton->hide();
    connect(exitButton, &QPushButton::clicked, this, &WizardPage::ExitCommand);
}

bool WizardPage::Create() {
    BuildFrame();
    if (!OnInitDialog(body_)) return false;
    // No button of a page is a default button.
    for (QPushButton* button : findChildren<QPushButton*>()) {
        button->setAutoDefault(false);
        button->setDefault(false);
    }
    return true;
}

QPushButton* WizardPage::AddImageButton(int id, const QString& caption, ArtIcon icon,
                                        const QString& tooltip) {
    auto* button = new QPushButton(ArtworkIcon(icon), caption, this);
    button->setObjectName(ControlName(id));
    button->setIconSize(QSize(24, 24));
    button->setToolTip(tooltip);
    button->setAutoDefault(false);
    button->setMinimumWidth(96);
    buttonRow_->addWidget(button);
    return button;
}

bool WizardPage::ShowNext(WizardPage* next) {
    if (!next->Create()) {
        delete next;
        return false;
    }
    next->move(pos());
    next->show();
    hide();
    return true;
}

void WizardPage::GoBack() {
    CleanUp();
    if (auto* parent = parentWidget()) {
        parent->move(pos());
        parent->show();
    }
    hide();
    deleteLater();
}

WizardPage* WizardPage::FirstPage() {
    WizardPage* page = this;
    while (auto* parent = qobject_cast<WizardPage*>(page->parentWidget())) page = parent;
    return page;
}

void WizardPage::ExitCommand() {
    closing_ = true;
    hide();
    FirstPage()->done(0);
}

void WizardPage::ShowAbout() {
    CVelmoraAboutDlg about(this);
    about.exec();
}

void WizardPage::closeEvent(QCloseEvent* event) {
    event->ignore();
    if (closing_) {
        event->accept();
        return;
    }
    if (!AskQuestion(this, "Do you want to Close Application ?")) return;
    OpenExternal(WebPageAddress());
    // Every page of the chain stops its workers before the process ends.
    for (WizardPage* page = this; page;) {
        page->CleanUp();
        page = qobject_cast<WizardPage*>(page->parentWidget());
    }
    for (WizardPage* child : findChildren<WizardPage*>()) child->CleanUp();
    closing_ = true;
    EndProcess(0);
}

void WizardPage::keyPressEvent(QKeyEvent* event) {
    if (IsSwallowedKey(event)) {
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}

bool WizardPage::eventFilter(QObject* watched, QEvent* event) {
    if (IsSwallowedKey(event) && watched->isWidgetType() &&
        static_cast<QWidget*>(watched)->window() == this) {
        event->accept();
        return true;
    }
    return QDialog::eventFilter(watched, event);
}

void WizardPage::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    QString name = QStringLiteral("page%1-%2").arg(dialogId_).arg(metaObject()->className());
    name.replace("tarnwick::", "");
    SaveScreenshot(this, name);
}

}  // namespace tarnwick
