/*
 * Keeps a map from page id to factory so that pages built elsewhere can be plugged in.
 * MakeLaterPage builds the registered page or, without one, a PendingPage that names the missing
 * page and offers only Back.
 */
#include "app/LaterPages.h"

#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>
#include <map>

namespace tarnwick {
namespace {

// A function-local static is created on first use, so registration works whatever order other
// files are initialised in.
std::map<int, PageFactory>& Factories() {
    static std::map<int, PageFactory> factories;
    return factories;
}

QString PageName(int dialogId) {
    switch (dialogId) {
        case kAdvancedOptionsId:
            return "advanced options";
        case kScanPageId:
            return "scan";
        case kRawRecoveryId:
            return "raw recovery";
        default:
            return "next";
    }
}

}  // namespace

void RegisterPageFactory(int dialogId, PageFactory factory) {
    // A second registration for the same id replaces the first.
    Factories()[dialogId] = std::move(factory);
}

WizardPage* MakeLaterPage(int dialogId, QWidget* parent) {
    auto found = Factories().find(dialogId);
    // An id registered with an empty function also gets the pending page.
    if (found != Factories().end() && found->second) return found->second(parent);
    return new PendingPage(dialogId, parent);
}

PendingPage::PendingPage(int dialogId, QWidget* parent) : WizardPage(dialogId, parent) {}

bool PendingPage::OnInitDialog(QVBoxLayout* body) {
    auto* text = new QLabel(
        QStringLiteral("The %1 page is not part of this build yet. Press Back to choose again.")
            .arg(PageName(dialogId())),
        this);
    text->setObjectName("pendingText");
    text->setWordWrap(true);
    text->setAlignment(Qt::AlignCenter);
    body->addWidget(text, 1);
    auto* back = AddImageButton(1037, "Back", ArtIcon::Back, "Back");
    connect(back, &QPushButton::clicked, this, &WizardPage::GoBack);
    return true;
}

}  // namespace tarnwick
