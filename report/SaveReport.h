// A record of what a save wrote, for other programs: for every file its path
// on the volume, its identity there, its size, whether it came out whole,
// incomplete or failed, and the MD5 and SHA-256 of the bytes written. Written
// as the files are saved, so a large save holds no list in memory.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <ostream>
#include <string>

#include "core/RecoveredFile.h"
#include "fs/FileSystemScanner.h"
#include "scan/SaveProcedure.h"

namespace tarnwick {

// The medium and volume the files came from.
struct ReportSource {
    std::string image;   // as the user named it
    std::string format;  // "raw", "split raw", "E01", "qcow2", "VMDK", "VHD", "VHDX"
    std::size_t segments = 1;
    std::int64_t mediumBytes = 0;
    std::int64_t volumeOffset = 0;  // bytes from the medium's start
    std::int64_t volumeBytes = 0;
    std::string fileSystem;
    std::string commandLine;
};

struct ReportedFile {
    std::string volumePath;  // '/'-separated, from the volume's root
    std::filesystem::path output;
    std::optional<EntryIdentity> identity;
    std::uint64_t size = 0;  // as the volume records it
    bool deleted = false;
    EntryTimes times;
    EntryAttributeBits bits;
    SaveResult result;
};

class SaveReport {
  public:
    virtual ~SaveReport() = default;
    virtual void Begin(const ReportSource& source) = 0;
    virtual void Add(const ReportedFile& file) = 0;
    virtual void End(const SaveSummary& summary) = 0;
};

enum class ReportFormat { Json, Dfxml };

// A report written to `out`, which must outlive it.
std::unique_ptr<SaveReport> MakeSaveReport(ReportFormat format, std::ostream& out);

// What the scanner knows of a saved entry, with how its save came out.
ReportedFile DescribeSaved(const FileSystemScanner& scanner, const SavedFile& saved);

}  // namespace tarnwick
