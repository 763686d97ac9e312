#include "app/WizardPage.h"

#include <QAbstractItemView>
#include <QAbstractSpinBox>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QProgressBar>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

#include "app/CVelmoraAboutDlg.h"
#include "app/UiHooks.h"
#include "core/WorkerControl.h"

namespace tarnwick {
namespace {

// 513 x 300 dialog units with the usual dialog font, the banner over the top
// 52: the size a page opens at; it may grow, and shrink to what its layout needs.
constexpr int kPageWidth = 770;
constexpr int kPageHeight = 488;
constexpr int kBannerHeight = 84;

bool IsSwallowedKey(const QEvent* event) {
    if (event->type() != QEvent::KeyPress && event->type() != QEvent::ShortcutOverride)
        return false;
    int key = static_cast<const QKeyEvent*>(event)->key();
    return key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Escape;
}

// Widgets where Enter means something of their own: text fields and item views.
bool TakesEnter(QObject* watched) {
    return qobject_cast<QLineEdit*>(watched) || qobject_cast<QAbstractItemView*>(watched) ||
           qobject_cast<QAbstractSpinBox*>(watched);
}

}  // namespace

QString ControlName(int id) {
    return QStringLiteral("id%1").arg(id);
}

WizardPage::WizardPage(int dialogId, QWidget* parent) : QDialog(parent), dialogId_(dialogId) {
    setWindowTitle(QString::fromUtf8(kAppTitle));
    setWindowIcon(ApplicationIcon());
    // A page is a window of its own on the desktop (taskbar, maximise), not a
    // box over the hidden page that made it.
    setWindowFlags(Qt::Window);
    setSizeGripEnabled(true);
    resize(kPageWidth, kPageHeight);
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
    banner->setFixedHeight(kBannerHeight);
    banner->setMinimumWidth(1);
    banner->setScaledContents(false);
    banner->installEventFilter(this);
    banner_ = banner;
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
    help->setText(tr("Help"));
    help->setIcon(ArtworkIcon(ArtIcon::Help));
    help->setIconSize(QSize(24, 24));
    help->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    help->setToolTip(tr("Help"));
    help->setPopupMode(QToolButton::InstantPopup);
    auto* menu = new QMenu(help);
    menu->setObjectName("helpMenu");
    connect(menu->addAction(tr("&Help")), &QAction::triggered, this,
            [] { OpenExternal(ManualAddress()); });
    connect(menu->addAction(tr("&About")), &QAction::triggered, this, &WizardPage::ShowAbout);
    connect(menu->addAction(tr("Software &Webpage")), &QAction::triggered, this,
            [] { OpenExternal(WebPageAddress()); });
    help->setMenu(menu);
    buttonRow_->addWidget(help);
    buttonRow_->addStretch(1);

    auto* exitButton = new QPushButton(tr("EXIT"), this);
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

void WizardPage::AddWorkerButtons(int pauseId, int resumeId, int stopId, WorkerControl& control,
                                  QLabel* status, QProgressBar* progress) {
    control_ = &control;
    workerStatus_ = status;
    workerProgress_ = progress;
    pause_ = AddImageButton(pauseId, tr("&Pause"), ArtIcon::Pause, tr("Pause"));
    resume_ = AddImageButton(resumeId, tr("&Resume"), ArtIcon::Resume, tr("Resume"));
    stop_ = AddImageButton(stopId, tr("S&top"), ArtIcon::Stop, tr("Stop"));
    connect(pause_, &QPushButton::clicked, this, &WizardPage::OnPause);
    connect(resume_, &QPushButton::clicked, this, &WizardPage::OnResume);
    connect(stop_, &QPushButton::clicked, this, &WizardPage::OnStop);
}

void WizardPage::ShowWorkerControls(bool shown) {
    for (QWidget* widget : {static_cast<QWidget*>(workerProgress_), static_cast<QWidget*>(pause_),
                            static_cast<QWidget*>(resume_), static_cast<QWidget*>(stop_)})
        if (widget) widget->setVisible(shown);
}

void WizardPage::OnPause() {
    if (!control_ || !WorkerPausable()) return;
    control_->Pause();
    if (workerStatus_) workerStatus_->setText(tr("Pause button pressed"));
}

void WizardPage::OnResume() {
    if (!control_ || !WorkerPausable()) return;
    control_->Resume();
    if (workerStatus_) workerStatus_->setText(tr("Resume button pressed"));
}

void WizardPage::OnStop() {
    if (!control_ || !WorkerStoppable()) return;
    control_->RequestStop();
    if (workerStatus_) workerStatus_->setText(StopStatus());
    WorkerStopRequested();
}

QString WizardPage::StopStatus() const {
    return tr("stop button pressed");
}

bool WizardPage::ShowNext(WizardPage* next) {
    if (!next->Create()) {
        delete next;
        return false;
    }
    // The window manager places windows; the new page keeps the size the
    // user gave this one.
    next->resize(size());
    next->show();
    hide();
    return true;
}

void WizardPage::GoBack() {
    CleanUp();
    if (auto* parent = parentWidget()) {
        parent->resize(size());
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
    // Ends the program's event loop, as the first page's loop ends.
    FirstPage()->hide();
    QCoreApplication::exit(0);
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
    if (!AskQuestion(this, tr("Do you want to Close Application ?"))) return;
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
    if (watched == banner_ && event->type() == QEvent::Resize) {
        // Drawn for the banner's width and the screen's device-pixel ratio.
        auto* banner = static_cast<QLabel*>(banner_);
        const qreal ratio = banner->devicePixelRatioF();
        QPixmap art = HeaderBanner(qRound(banner->width() * ratio), qRound(kBannerHeight * ratio));
        art.setDevicePixelRatio(ratio);
        banner->setPixmap(art);
    }
    // A field may take Enter and Escape (a search box runs its search); they
    // still never press a button or close the page: the page's own key
    // handling swallows them when the field passes them on.
    if (IsSwallowedKey(event) && watched->isWidgetType() &&
        static_cast<QWidget*>(watched)->window() == this && !TakesEnter(watched)) {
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
