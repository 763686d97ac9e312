// One scan as the scan page runs it, without widgets: dispatch on the volume's
// label, the family's worker for the recovery mode, then the common tail
// (lazy child markers, recycle-bin names, completion message).
#pragma once

#include <memory>

#include "core/TreeCtrl.h"
#include "fs/FileSystemScanner.h"

namespace tarnwick {

enum class ScanOutcome {
    Done,           // the worker ran and the tail followed (also after Stop)
    NotValidDrive,  // no family reads the label: "not a valid drive."
    NoReader,       // "Please Restart the program to re begin necessary initialization..."
    NoWorker,       // the family has no worker for this mode
    WorkerFailed,   // the worker reported a failure (boot sector) and ended without tail
};

class ScanSession {
  public:
    explicit ScanSession(ScanContext context);

    ScanOutcome Run(const ScanTarget& target, RecoveryMode mode);

    // The scanner of the last Run (null when none was created).
    FileSystemScanner* Scanner() const { return scanner_.get(); }
    const ScanContext& Context() const { return context_; }
    // The tree's top item ("ROOT"), kNoItem without a tree.
    TreeItem RootItem() const;

  private:
    ScanContext context_;
    std::unique_ptr<FileSystemScanner> scanner_;
};

}  // namespace tarnwick
