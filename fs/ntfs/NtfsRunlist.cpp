/*
 * Decodes NTFS mapping pairs into NtfsRun values and holds them in NtfsRunMap, a vector sorted by
 * VCN with no two runs overlapping. DecodeNtfsRunlist appends the runs, and Add merges them in,
 * keeping the first run to claim a cluster. Find and Read binary-search the vector, so they depend
 * on the order Add maintains.
 */
#include "fs/ntfs/NtfsRunlist.h"

#include <algorithm>
#include <cstring>

#include "disk/VolumeView.h"

namespace tarnwick {

// The low nibble of each header gives the width of the length field and the high nibble the width
// of the offset field. For example, bytes 21 18 34 56 decode as a 24-cluster run at offset 0x5634
// from the previous LCN. A zero header ends the list.
bool DecodeNtfsRunlist(const std::uint8_t* pairs, std::size_t size, std::uint64_t startVcn,
                       std::uint64_t clusterCount, std::vector<NtfsRun>& runs,
                       std::size_t maxRuns) {
    std::size_t at = 0;
    std::uint64_t vcn = startVcn;
    // lcn accumulates across runs. A sparse run, with offset width 0, leaves it unchanged, so the
    // next offset counts from the last allocated run.
    std::int64_t lcn = 0;
    std::size_t decoded = 0;
    while (at < size) {
        const std::uint8_t header = pairs[at];
        if (header == 0) return true;
        const std::size_t lengthBytes = header & 0x0F;
        const std::size_t offsetBytes = header >> 4;
        if (lengthBytes == 0 || lengthBytes > 8 || offsetBytes > 8) return false;
        if (at + 1 + lengthBytes + offsetBytes > size) return false;
        // The count is raised before the check, so a list of exactly maxRuns runs passes.
        if (++decoded > maxRuns) return false;
        std::uint64_t length = 0;
        for (std::size_t i = 0; i < lengthBytes; ++i)
            length |= static_cast<std::uint64_t>(pairs[at + 1 + i]) << (8 * i);
        // Keeps vcn + length within kNtfsMaxVcn without overflowing.
        if (length == 0 || vcn > kNtfsMaxVcn || length > kNtfsMaxVcn - vcn) return false;
        NtfsRun run;
        run.vcn = vcn;
        run.length = length;
        if (offsetBytes > 0) {
            std::uint64_t raw = 0;
            for (std::size_t i = 0; i < offsetBytes; ++i)
                raw |= static_cast<std::uint64_t>(pairs[at + 1 + lengthBytes + i]) << (8 * i);
            // Sign-extend the offset, relative to the previous run's start.
            if (offsetBytes < 8 && (raw >> (8 * offsetBytes - 1)) & 1)
                raw |= ~std::uint64_t{0} << (8 * offsetBytes);
            const auto delta = static_cast<std::int64_t>(raw);
            // Rejects a delta whose sum with lcn would leave the int64 range.
            if ((delta > 0 && lcn > INT64_MAX - delta) || (delta < 0 && lcn < INT64_MIN - delta))
                return false;
            lcn += delta;
            // The whole run must lie inside the volume. The end test subtracts instead of adding
            // lcn + length so it cannot overflow.
            if (lcn < 0 || static_cast<std::uint64_t>(lcn) >= clusterCount ||
                length > clusterCount - static_cast<std::uint64_t>(lcn))
                return false;
            run.lcn = lcn;
        }
        runs.push_back(run);
        vcn += length;
        at += 1 + lengthBytes + offsetBytes;
    }
    // Pairs that fill the space without an end marker.
    return true;
}

NtfsRunMap::NtfsRunMap(std::vector<NtfsRun> runs) {
    Add(runs);
}

// lower_bound finds the first run starting at or after the new one. The new run is dropped whole
// if that run starts before the new one ends, or if the previous run reaches into it. For example,
// against an existing [0,10), a new [8,20) is dropped entirely.
void NtfsRunMap::Add(const std::vector<NtfsRun>& runs) {
    for (const NtfsRun& run : runs) {
        auto at = std::lower_bound(runs_.begin(), runs_.end(), run.vcn,
                                   [](const NtfsRun& r, std::uint64_t v) { return r.vcn < v; });
        // Keep what an earlier record already maps.
        if (at != runs_.end() && at->vcn < run.vcn + run.length) continue;
        if (at != runs_.begin() && std::prev(at)->vcn + std::prev(at)->length > run.vcn) continue;
        runs_.insert(at, run);
    }
}

// The run starting last at or before vcn is the only possible holder. If vcn falls in the gap
// after that run, the result is null.
const NtfsRun* NtfsRunMap::Find(std::uint64_t vcn) const {
    auto at = std::upper_bound(runs_.begin(), runs_.end(), vcn,
                               [](std::uint64_t v, const NtfsRun& r) { return v < r.vcn; });
    if (at == runs_.begin()) return nullptr;
    --at;
    return vcn < at->vcn + at->length ? &*at : nullptr;
}

bool NtfsRunMap::Read(const VolumeView& volume, std::uint64_t clusterSize, std::uint64_t offset,
                      std::uint8_t* out, std::size_t count) const {
    bool whole = true;
    while (count > 0) {
        const std::uint64_t vcn = offset / clusterSize;
        const std::uint64_t within = offset % clusterSize;
        const NtfsRun* run = clusterSize ? Find(vcn) : nullptr;
        // With a clusterSize of 0, every byte counts as unmapped and the whole remainder is zeroed
        // in one step.
        if (!run) {
            // Up to the next run (or the rest) is not mapped.
            std::size_t n = count;
            auto next =
                std::upper_bound(runs_.begin(), runs_.end(), vcn,
                                 [](std::uint64_t v, const NtfsRun& r) { return v < r.vcn; });
            if (next != runs_.end() && clusterSize)
                n = static_cast<std::size_t>(
                    std::min<std::uint64_t>(count, next->vcn * clusterSize - offset));
            std::memset(out, 0, n);
            whole = false;
            out += n;
            offset += n;
            count -= n;
            continue;
        }
        // Example: a run at VCN 10 with length 4, 4096-byte clusters and offset 45,000 give vcn
        // 10, within 4040 and runBytes 16,384 − 4040 = 12,344.
        const std::uint64_t runBytes = (run->vcn + run->length - vcn) * clusterSize - within;
        const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(count, runBytes));
        if (run->Sparse()) {
            std::memset(out, 0, n);
        } else {
            const std::uint64_t at =
                (static_cast<std::uint64_t>(run->lcn) + (vcn - run->vcn)) * clusterSize + within;
            // A failed read still advances past its bytes, so the rest of the range is read, but
            // the result turns false.
            if (!volume.Read(static_cast<std::int64_t>(at), out, static_cast<std::int64_t>(n)))
                whole = false;
        }
        out += n;
        offset += n;
        count -= n;
    }
    return whole;
}

std::uint64_t NtfsRunMap::AllocatedClusters() const {
    std::uint64_t total = 0;
    for (const NtfsRun& run : runs_)
        if (!run.Sparse()) total += run.length;
    return total;
}

}  // namespace tarnwick
