/*
 * Runs one scan: it resolves the target's label to a family, checks that a reader exists and that
 * the family has a worker for the mode, creates the scanner and runs the worker. After the worker
 * completes it finishes the tree and may restore recycle names and post the completion text. Each
 * early exit reports through the reporter and returns its own outcome.
 */
#include "scan/ScanSession.h"

#include <utility>

#include "core/Reporter.h"
#include "fs/FamilyRegistry.h"
#include "scan/RecycleNames.h"
#include "scan/ResultTree.h"

namespace tarnwick {
namespace {
constexpr const char* kCompletion = "Scanning processing done.Select save button to save the data.";
}

ScanSession::ScanSession(ScanContext context) : context_(std::move(context)) {
    // With no reporter given, NullReporter stands in, so Run can dereference the reporter without
    // checks.
    if (!context_.reporter) context_.reporter = &NullReporter();
}

TreeItem ScanSession::RootItem() const {
    return context_.tree ? context_.tree->GetChildItem(kTreeRoot) : kNoItem;
}

ScanOutcome ScanSession::Run(const ScanTarget& target, RecoveryMode mode) {
    Reporter& reporter = *context_.reporter;
    // The previous scanner is dropped first, so Scanner() is null after any exit before
    // CreateScanner succeeds.
    scanner_.reset();
    const FamilyDescriptor* family = FamilyForLabel(target.fileSystem);
    if (!family) {
        reporter.MessageBox("not a valid drive.");
        reporter.SetStatus("Not a valid Drive .Go back");
        return ScanOutcome::NotValidDrive;
    }
    if (!family->selectedStatus.empty()) reporter.SetStatus(family->selectedStatus);
    if (family->needsSharedReader && !target.volume.HasSource()) {
        reporter.MessageBox("Please Restart the program to re begin necessary initialization...");
        return ScanOutcome::NoReader;
    }
    if (!family->Supports(mode)) return ScanOutcome::NoWorker;
    scanner_ = CreateScanner(target, context_);
    if (!scanner_) {
        // The family is known but not part of this build.
        reporter.MessageBox("not a valid drive.");
        reporter.SetStatus("Not a valid Drive .Go back");
        return ScanOutcome::NotValidDrive;
    }

    WorkerResult result = scanner_->RunWorker(mode);
    if (!result.completed) return ScanOutcome::WorkerFailed;

    // The tree is finished before recycle names are restored and before the completion message.
    if (context_.tree) FinishTree(*context_.tree, *scanner_, RootItem());
    if (result.restoreRecycleNames) RestoreRecycleNames(*scanner_);
    if (result.completionMessage) {
        reporter.MessageBox(kCompletion);
        reporter.SetStatus(kCompletion);
    }
    // The worker's final status is set last, so it replaces the completion status when both are
    // present.
    if (!result.finalStatus.empty()) reporter.SetStatus(result.finalStatus);
    return ScanOutcome::Done;
}

}  // namespace tarnwick
