// Runlists (mapping pairs) of non-resident NTFS attributes: which clusters of
// the volume hold which virtual clusters of the attribute. A run without an
// offset is sparse: its clusters read as zeros and take no space.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace tarnwick {

class VolumeView;

inline constexpr std::int64_t kSparseLcn = -1;
// No attribute reaches this many virtual clusters (NTFS itself stops at
// 2^32); the bound keeps byte positions (at most 2 MiB per cluster) in range.
inline constexpr std::uint64_t kNtfsMaxVcn = std::uint64_t{1} << 40;

struct NtfsRun {
    std::uint64_t vcn = 0;          // first virtual cluster of the run
    std::uint64_t length = 0;       // clusters
    std::int64_t lcn = kSparseLcn;  // first volume cluster, or kSparseLcn

    bool Sparse() const { return lcn < 0; }
};

// Decodes the mapping pairs at `pairs` (at most `size` bytes), the first run
// starting at virtual cluster `startVcn`, and appends them to `runs`. Runs
// that leave the volume's `clusterCount` clusters or kNtfsMaxVcn, lengths of zero, fields
// wider than 8 bytes and more than `maxRuns` runs end the decoding: false,
// with the runs before the bad one kept.
bool DecodeNtfsRunlist(const std::uint8_t* pairs, std::size_t size, std::uint64_t startVcn,
                       std::uint64_t clusterCount, std::vector<NtfsRun>& runs,
                       std::size_t maxRuns = 1 << 20);

// Runs of one attribute sorted by virtual cluster, for lookups.
class NtfsRunMap {
  public:
    NtfsRunMap() = default;
    explicit NtfsRunMap(std::vector<NtfsRun> runs);

    // Adds runs (a later attribute record of the same attribute); overlapping
    // virtual clusters keep the runs added first.
    void Add(const std::vector<NtfsRun>& runs);

    const std::vector<NtfsRun>& Runs() const { return runs_; }
    bool Empty() const { return runs_.empty(); }
    // Virtual clusters covered, up to the end of the last run.
    std::uint64_t EndVcn() const {
        return runs_.empty() ? 0 : runs_.back().vcn + runs_.back().length;
    }

    // The run holding `vcn`, or null for a cluster no run maps.
    const NtfsRun* Find(std::uint64_t vcn) const;

    // Reads `count` bytes at byte `offset` of the attribute, piece by piece
    // across runs. Sparse clusters read as zeros; clusters no run maps read
    // as zeros too and make the result false, as a failed read does.
    bool Read(const VolumeView& volume, std::uint64_t clusterSize, std::uint64_t offset,
              std::uint8_t* out, std::size_t count) const;
    // Clusters of the volume the runs use (sparse runs take none).
    std::uint64_t AllocatedClusters() const;

  private:
    std::vector<NtfsRun> runs_;
};

}  // namespace tarnwick
