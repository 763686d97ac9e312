// The master file table read through its own runlist: $MFT's $DATA may lie in
// many pieces (and its runlist may continue in extension records named by
// record 0's attribute list). Reads single records, runs of records for the
// scan, and whole attributes of a file wherever its attribute list puts them.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "disk/VolumeView.h"
#include "fs/ntfs/NtfsAttribute.h"
#include "fs/ntfs/NtfsBootSector.h"
#include "fs/ntfs/NtfsRunlist.h"

namespace tarnwick {

enum class NtfsRecordState {
    Good,       // "FILE", fix-ups in place
    Empty,      // never used: no "FILE" signature
    Damaged,    // "FILE" (or "BAAD") whose fix-ups do not match
    Unreadable  // not mapped by the runlist, or the read failed
};

// One attribute of a file with all its pieces, as far as they were found.
struct NtfsAttributeData {
    bool found = false;
    bool nonResident = false;
    std::vector<std::uint8_t> value;  // resident value
    NtfsRunMap runs;
    std::uint64_t dataSize = 0;
    std::uint64_t initializedSize = 0;
    std::uint64_t allocatedSize = 0;
    std::uint16_t flags = 0;
    std::uint16_t compressionUnit = 0;
    // A piece the attribute list names could not be read, or a runlist was
    // damaged: the runs do not cover everything.
    bool incomplete = false;
};

class NtfsMft {
  public:
    NtfsMft() = default;
    NtfsMft(const VolumeView& volume, const NtfsGeometry& geometry);

    // Reads record 0 at the MFT's first cluster (or its copy in $MFTMirr),
    // its $DATA runlist and the pieces its attribute list names. False with
    // `problem` set when no runlist could be had.
    bool Load(std::string& problem);
    // Takes a runlist found elsewhere (advanced mode) instead.
    void UseRuns(NtfsRunMap runs, std::uint64_t dataSize);

    const NtfsGeometry& Geometry() const { return geometry_; }
    const VolumeView& Volume() const { return volume_; }
    const NtfsRunMap& Runs() const { return runs_; }
    // Records the runlist holds, bounded by $MFT's data size.
    std::uint64_t RecordCount() const { return recordCount_; }
    // Whether $MFT's own runlist was damaged or cut short.
    bool RunsIncomplete() const { return runsIncomplete_; }

    // Reads record `number` into `out` (recordSize bytes) and applies its
    // fix-ups.
    NtfsRecordState ReadRecord(std::uint64_t number, std::uint8_t* out) const;
    // Reads `count` consecutive records raw (no fix-ups), for the scan.
    bool ReadRecordsRaw(std::uint64_t first, std::size_t count, std::uint8_t* out) const;
    // The state of a raw record after fixing it up in place.
    NtfsRecordState FixUp(std::uint8_t* record) const;

    // The attribute `type` named `name` of the file whose base record is
    // `number`, with all its pieces (deleted files too).
    NtfsAttributeData ReadAttribute(std::uint64_t number, std::uint32_t type,
                                    const std::u16string& name) const;

  private:
    // Adds the attribute piece in `record` to `data`.
    void TakePiece(const NtfsAttribute& attribute, NtfsAttributeData& data) const;

    VolumeView volume_;
    NtfsGeometry geometry_;
    NtfsRunMap runs_;
    std::uint64_t recordCount_ = 0;
    bool runsIncomplete_ = false;
};

}  // namespace tarnwick
