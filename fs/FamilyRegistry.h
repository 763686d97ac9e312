// The file-system families, each described by one record that its own folder
// registers: the labels it reads, the modes it runs, its scanner, its
// candidate search and what the pages need to know about it. Pages and
// commands ask a family's descriptor; nothing outside fs/ tests a family by
// name. A new family is one folder plus one registration.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "disk/VolumeKind.h"
#include "fs/AdvancedChoice.h"
#include "fs/FileSystemScanner.h"

namespace tarnwick {

using ScannerFactory =
    std::function<std::unique_ptr<FileSystemScanner>(const ScanTarget&, const ScanContext&)>;

struct FamilyDescriptor {
    // Short id, for diagnostics and tests.
    std::string name;
    // The volume labels this family reads, compared ignoring case (what
    // `--as` and "Treat file system as:" take).
    std::vector<std::string> labels;
    // What a volume of this family is: its probe and how the volume list
    // shows it. Registered with the registry of volume kinds too.
    VolumeKind kind;
    // The recovery modes it has a worker for.
    std::vector<RecoveryMode> modes;
    ScannerFactory createScanner;
    // Where a damaged volume's structures may start (advanced options page,
    // `tarnwick candidates`); empty for a family without an advanced mode.
    CandidateSearch searchCandidates;

    // --- What the pages show for it ---
    // A volume of this family goes on to the recovery mode page as it is
    // labelled (from the volume list without "Treat file system as:", and
    // from the volume information page); the others are reached only through
    // that list.
    bool opensFromVolumeList = false;
    // The recovery mode page offers "the drive was formatted" with Advanced.
    bool formattedOption = false;
    // Its entry in "Treat file system as:" ("" for none), where it stands in
    // that list, and the label a volume treated so gets.
    std::string treatAsEntry;
    int treatAsOrder = 0;
    std::string treatAsLabel;
    // The advanced options page: caption of the candidate count ("" keeps
    // the page's own) and whether the heap list is shown.
    std::string candidateCaption;
    bool heapList = false;
    // The scan runs without the shared reader (the family reports a missing
    // volume itself) and says so in this status first.
    bool needsSharedReader = true;
    std::string selectedStatus;
    // A folder's expansion empties the file list first.
    bool emptyListOnExpand = true;
    // A single saved file is announced with "file is dumped in path".
    bool announcesSingleSave = true;
    // A worker failure still ends the run's Pause/Resume/Stop controls.
    bool failureEndsWorker = false;

    bool Supports(RecoveryMode mode) const;
    bool HasAdvancedOptions() const { return static_cast<bool>(searchCandidates); }
};

// A static object of this type in a family's folder registers its descriptor.
struct FamilyRegistration {
    explicit FamilyRegistration(FamilyDescriptor descriptor);
};

// The family that reads `label` (compared ignoring case), or null for a label
// the scan page does not read or a family not built in.
const FamilyDescriptor* FamilyForLabel(const std::string& label);

// The family whose kind `kind` is; null for another layer's kind or null.
const FamilyDescriptor* FamilyForKind(const VolumeKind* kind);

// The family that reads a target: its kind's when it has one, else its
// label's.
const FamilyDescriptor* FamilyForTarget(const ScanTarget& target);

// The family that reads a volume of the volume list: its kind's, else its
// label's (leading blanks passed over).
const FamilyDescriptor* FamilyForVolume(const VolumeRecord& volume);

// The user names what a volume holds (`--as`, "Treat file system as:"): its
// label becomes `label` and its kind that of the family reading it (none
// for a label no family reads).
void TreatVolumeAs(VolumeRecord& volume, const std::string& label);

// Whether a family reads `label` in `mode`.
bool LabelSupportsMode(const std::string& label, RecoveryMode mode);

// A scanner for the target's label, or null when no registered family reads it.
std::unique_ptr<FileSystemScanner> CreateScanner(const ScanTarget& target,
                                                 const ScanContext& context);

// Runs the candidate search of the family that reads the target's label;
// nullopt when that family has no advanced mode (no search starts).
std::optional<CandidateLists> RunCandidateSearch(const ScanTarget& target, std::int64_t maximum,
                                                 Reporter& reporter, WorkerControl& control);

// The families offered under "Treat file system as:", in the list's order.
std::vector<const FamilyDescriptor*> TreatAsFamilies();

// Every registered family (for diagnostics and tests).
std::vector<const FamilyDescriptor*> RegisteredFamilies();

}  // namespace tarnwick
