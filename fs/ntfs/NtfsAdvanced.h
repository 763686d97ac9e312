// Advanced NTFS recovery, for a volume whose boot sector and its backup are
// lost: the volume is searched for copies of the MFT's own record (record 0,
// "$MFT"); for each, its runlist and those of the next metadata files say
// where $MFTMirr, $LogFile, $AttrDef and $UpCase must lie for each cluster
// size, and the size whose predictions hold gives the cluster size and where
// the volume starts.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "disk/VolumeView.h"
#include "fs/AdvancedChoice.h"
#include "fs/ntfs/NtfsBootSector.h"

namespace tarnwick {

class Reporter;
class WorkerControl;
struct ScanTarget;

namespace ntfs {

struct MftCandidate {
    std::int64_t offset = 0;        // byte offset of the record in the view
    std::uint64_t clusterSize = 0;  // inferred; 0 when nothing confirmed one
    std::int64_t volumeStart = 0;   // where the volume starts for that size
    int score = 0;                  // predictions that held
};

// Copies of record 0 in the view, best first, at most `maximum`. The search
// ends early once it has `maximum` copies and one of them is confirmed.
std::vector<MftCandidate> FindMftCandidates(const VolumeView& volume, std::int64_t maximum,
                                            Reporter& reporter, WorkerControl& control);

// How the volume lies when the record at `recordOffset` is record 0 and
// clusters are `clusterSize` bytes: the geometry, and the volume's start in
// the view. Nullopt when the record is not a copy of record 0 or the volume
// would start before the view.
struct NtfsPlacement {
    NtfsGeometry geometry;
    std::int64_t volumeStart = 0;
};
std::optional<NtfsPlacement> PlaceVolume(const VolumeView& volume, std::int64_t recordOffset,
                                         std::uint64_t clusterSize);

// The advanced options page's search, with the texts of its lists:
// "MFT_ENTRY:%d" for each copy, and sectors per cluster (the inferred value
// first).
CandidateLists SearchCandidates(const ScanTarget& target, std::int64_t maximum, Reporter& reporter,
                                WorkerControl& control);

}  // namespace ntfs
}  // namespace tarnwick
