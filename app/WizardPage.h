// What every wizard page shares: the window of fixed proportions titled
// "Velmora Tarnwick v1.0" with the header banner, the Help menu button, image
// buttons with tooltips, Enter and Escape swallowed, the close question, the
// hidden "EXIT" command, and the Next/Back moves along the page chain.
// Controls carry their dialog ids as object names ("id1046") so that tests
// and screenshots can find them.
#pragma once

#include <QDialog>
#include <QPointer>

#include "app/Artwork.h"

class QHBoxLayout;
class QLabel;
class QProgressBar;
class QPushButton;
class QToolButton;
class QVBoxLayout;

namespace tarnwick {

class WorkerControl;

// Dialog ids of the pages: what a page hands on as the next page's previousPageId.
inline constexpr int kDriveSelectionId = 130;
inline constexpr int kVolumeListId = 134;
inline constexpr int kVolumeInformationId = 135;
inline constexpr int kRecoveryModeId = 136;
inline constexpr int kScanPageId = 139;
inline constexpr int kRawRecoveryId = 151;
inline constexpr int kScanModeId = 152;
inline constexpr int kAdvancedOptionsId = 153;

QString ControlName(int id);

// Gives a control its dialog id as object name and returns it.
template <class T>
T* Named(T* widget, int id) {
    widget->setObjectName(ControlName(id));
    return widget;
}

class WizardPage : public QDialog {
    Q_OBJECT

  public:
    WizardPage(int dialogId, QWidget* parent);
    ~WizardPage() override;

    int dialogId() const { return dialogId_; }
    // The id of the page that created this one.
    int previousPageId = 0;

    // Builds the controls and runs the page's initialisation; false when the
    // page could not be created (the caller then keeps its own page).
    bool Create();

    // Shows the parent page as it was left and destroys this page.
    void GoBack();

    template <class T>
    T* Control(int id) const {
        return findChild<T*>(ControlName(id));
    }

    // The worker button bar of the pages that run a worker (scan, advanced
    // options, raw recovery): Pause and Resume count on the page's gate (two
    // Pauses need two Resumes), Stop raises its stop; each says so in the
    // page's status line. What else a press does is the page's own.
    void OnPause();
    void OnResume();
    void OnStop();

  protected:
    // Adds the page's controls to `body` and runs its initialisation.
    virtual bool OnInitDialog(QVBoxLayout* body) = 0;
    // Stops what the page runs before it is destroyed or the process ends.
    virtual void CleanUp() {}
    // The hidden "EXIT" command: close as confirmed and end the first page's loop.
    virtual void ExitCommand();

    // The row at the bottom: Help on the left, image buttons added on the right.
    QHBoxLayout* ButtonRow() const { return buttonRow_; }
    QPushButton* AddImageButton(int id, const QString& caption, ArtIcon icon,
                                const QString& tooltip);
    // Adds Pause, Resume and Stop (with the page's ids) to the button row,
    // acting on `control` and reporting in `status`; `progress` shows and
    // hides with them.
    void AddWorkerButtons(int pauseId, int resumeId, int stopId, WorkerControl& control,
                          QLabel* status, QProgressBar* progress);
    // Shows or hides the worker's progress bar and buttons.
    void ShowWorkerControls(bool shown);
    QPushButton* PauseButton() const { return pause_; }
    QPushButton* ResumeButton() const { return resume_; }
    QPushButton* StopButton() const { return stop_; }
    // Whether Pause and Resume, and Stop, act now (a worker is there to act on).
    virtual bool WorkerPausable() const { return false; }
    virtual bool WorkerStoppable() const { return WorkerPausable(); }
    // The status text of a Stop, and what else the page does on it.
    virtual QString StopStatus() const;
    virtual void WorkerStopRequested() {}
    // Makes `next` (constructed with this page as parent), shows it and hides
    // this page; deletes it and returns false when it cannot be created.
    bool ShowNext(WizardPage* next);
    void closeEvent(QCloseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void showEvent(QShowEvent* event) override;

  public slots:
    // Neither Escape nor a default button may end a page.
    void reject() override {}
    void accept() override {}

  private:
    void BuildFrame();
    void ShowAbout();
    WizardPage* FirstPage();

    int dialogId_;
    QVBoxLayout* body_ = nullptr;
    QHBoxLayout* buttonRow_ = nullptr;
    bool closing_ = false;
    QWidget* banner_ = nullptr;
    WorkerControl* control_ = nullptr;
    QLabel* workerStatus_ = nullptr;
    QProgressBar* workerProgress_ = nullptr;
    QPushButton* pause_ = nullptr;
    QPushButton* resume_ = nullptr;
    QPushButton* stop_ = nullptr;
};

}  // namespace tarnwick
