// The pages that follow the recovery mode and volume list pages (advanced
// options, scan page, raw recovery) are built elsewhere and register a
// factory here. Until one is registered, a plain page says so and offers Back.
#pragma once

#include <QString>
#include <functional>

#include "app/WizardPage.h"

namespace tarnwick {

using PageFactory = std::function<WizardPage*(QWidget* parent)>;

// `dialogId`: kAdvancedOptionsId, kScanPageId or kRawRecoveryId.
void RegisterPageFactory(int dialogId, PageFactory factory);
// A new, not yet created page for `dialogId`.
WizardPage* MakeLaterPage(int dialogId, QWidget* parent);

// The stand-in for a page not built into this program yet.
class PendingPage : public WizardPage {
    Q_OBJECT

  public:
    PendingPage(int dialogId, QWidget* parent);

  protected:
    bool OnInitDialog(QVBoxLayout* body) override;
};

}  // namespace tarnwick
