// Running the advanced FAT12/16 and FAT32 recovery on a damaged image the way
// the command line and the desktop page do (ScanSession with the user's
// picks), and reading back what it found as paths.
#pragma once

#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "core/WorkerControl.h"
#include "disk/FileReadSeek.h"
#include "scan/ScanSession.h"
#include "tests/support/FatImages.h"
#include "tests/support/RecordingTree.h"
#include "tests/support/TestSupport.h"

namespace tarnwick::test {

struct AdvancedRun {
    FileReadSeek reader;
    RecordingTree tree;
    RecordingReporter reporter;
    WorkerControl control;
    std::unique_ptr<ScanSession> session;
    ScanOutcome outcome = ScanOutcome::NotValidDrive;
    FileSystemScanner& scanner() { return *session->Scanner(); }
};

// Runs Advanced mode on `image` labelled `label`. Empty `fats` makes the
// worker search for candidates itself, as the command line does.
std::unique_ptr<AdvancedRun> RunAdvanced(const std::filesystem::path& image,
                                         const std::string& label, int sectorsPerCluster,
                                         bool formatted = false, std::size_t candidate = 0,
                                         std::vector<std::int64_t> fats = {});

// Every record below the root, by its path of names (trailing blanks of
// short names dropped), "ORPHAN ENTRY/..." for the orphans.
std::multimap<std::string, EntryKey> RecoveredPaths(FileSystemScanner& scanner);

// Where a file of the volume was found: its own path, or below "ORPHAN ENTRY"
// with the lost leading folders cut off. Empty when it was not found.
std::vector<EntryKey> FindRecovered(const std::multimap<std::string, EntryKey>& paths,
                                    const std::string& path);

// Whether one of `keys` saves to exactly `bytes`.
bool SomeSavesAs(FileSystemScanner& scanner, const std::vector<EntryKey>& keys,
                 const std::vector<std::uint8_t>& bytes, const std::filesystem::path& scratch);

}  // namespace tarnwick::test
