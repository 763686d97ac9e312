// Saving recovered items: a folder's whole subtree below an output folder, or
// one file. Names become safe path components; nothing is written outside the
// output folder.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "core/RecoveredFile.h"
#include "fs/FileSystemScanner.h"

namespace tarnwick {

// A file that did not come out whole, with the writer's reason.
struct SaveProblem {
    std::filesystem::path path;
    SaveStatus status = SaveStatus::Failed;
    std::string reason;
    EntryKey entry = kNoEntry;  // the record saved (to save it again)
    std::int64_t unreadableBytes = 0;
};

struct SaveSummary {
    std::int64_t files = 0;       // files handled
    std::int64_t written = 0;     // files created, whole or incomplete
    std::int64_t incomplete = 0;  // written, but some bytes could not be had
    std::int64_t failures = 0;    // files that could not be created, read or written
    std::uint64_t bytes = 0;
    // Bytes of unreadable sectors met by the saved files (zeros in the files).
    std::int64_t unreadableBytes = 0;
    bool stopped = false;
    bool cancelled = false;  // the confirmation was answered No
    // The incomplete and failed files, in the order they were met; at most
    // kMaxProblems are kept (the counts above are always whole).
    std::vector<SaveProblem> problems;
    static constexpr std::size_t kMaxProblems = 10000;
};

// One file the save handled: its record, its '/'-separated path below the
// folder being saved (its name when saved alone), where it went and how it
// came out.
struct SavedFile {
    EntryKey entry = kNoEntry;
    std::string volumePath;
    std::filesystem::path output;
    SaveResult result;
};
// Told of every file as it is saved (reports).
using SaveObserver = std::function<void(const SavedFile&)>;

// Files below a folder at any depth, by the saving folder test; entries the
// scanner leaves out of folder saves are not counted (unless `folder` is one).
std::int64_t CountFiles(const FileSystemScanner& scanner, EntryKey folder);

// The save procedure for `folder` into `outputFolder`: the confirmation with
// the file count, the dump with "saving File  " status and progress, "work
// done". An empty output folder gives "select output folder". `sizeLine`,
// when given, receives "File size: N kb" before each file and "" after it.
SaveSummary SaveFolder(FileSystemScanner& scanner, EntryKey folder,
                       const std::filesystem::path& outputFolder, const ScanContext& context,
                       const std::function<void(const std::string&)>& sizeLine = {},
                       const SaveObserver& observer = {});

// Saves one file directly into `outputFolder`; the path written (whole or
// incomplete), or empty when it failed. A file whose reads met unreadable
// sectors is incomplete, whichever family read it.
std::filesystem::path SaveSingleFile(FileSystemScanner& scanner, EntryKey file,
                                     const std::filesystem::path& outputFolder,
                                     SaveSummary* summary = nullptr,
                                     const SaveObserver& observer = {});

// Saves the incomplete files of `summary` again at their paths (after the
// skipped stretches of a dying disk were read again), updating the counts and
// the problem list. `observer` hears of each file saved again (its volume
// path left empty). Returns how many came out whole this time.
std::int64_t SaveIncompleteAgain(FileSystemScanner& scanner, SaveSummary& summary,
                                 const SaveObserver& observer = {});

// What a save left incomplete or failed, for a message after the save: the
// counts and the first files with their reasons; "" when every file is whole.
std::string ProblemReport(const SaveSummary& summary, std::size_t maxListed = 20);

}  // namespace tarnwick
