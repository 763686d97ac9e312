/*
 * Hands an attribute's contents to a sink in pieces, each with its offset. CopyNtfsData passes a
 * resident value whole, or for non-resident data works out the length to report and the
 * initialized part to copy, then decompresses LZNT1 unit by unit or copies mapped runs chunk by
 * chunk. Sparse runs, all-sparse units and bytes past the initialized size are never sent, so the
 * receiver must treat gaps as zeros. Only the first problem met is kept, and a sink returning
 * false ends the copy with sinkOk false.
 */
#include "fs/ntfs/NtfsDataCopy.h"

#include <algorithm>
#include <vector>

#include "fs/ntfs/Lznt1.h"

namespace tarnwick {
namespace {

// Contents move through buffers of at most this size.
constexpr std::uint64_t kChunkBytes = 1 << 20;
// The largest compression unit read (NTFS uses 16 clusters of at most 4 KiB).
constexpr std::uint64_t kMaxUnitBytes = 1 << 20;

// Keeps the first problem only, so later notes never replace the earliest cause.
void Note(NtfsCopyResult& result, const char* problem) {
    if (result.problem.empty()) result.problem = problem;
}

// Uncompressed runs: each mapped run's bytes below `valid`, chunk by chunk.
void CopyRuns(const VolumeView& volume, std::uint64_t clusterSize, const NtfsAttributeData& data,
              std::uint64_t valid, const NtfsSink& sink, NtfsCopyResult& result) {
    std::vector<std::uint8_t> buffer;
    for (const NtfsRun& run : data.runs.Runs()) {
        if (run.Sparse()) continue;
        const std::uint64_t start = run.vcn * clusterSize;
        // From the first run starting at or past the initialized size on, nothing more is sent.
        if (start >= valid) break;
        // With 4096-byte clusters, a run at vcn 2 of 3 clusters and valid 15000 gives start 8192
        // and end 15000.
        const std::uint64_t end = std::min(valid, (run.vcn + run.length) * clusterSize);
        for (std::uint64_t at = start; at < end; at += kChunkBytes) {
            const std::size_t n = static_cast<std::size_t>(std::min(kChunkBytes, end - at));
            buffer.resize(n);
            const std::uint64_t physical =
                static_cast<std::uint64_t>(run.lcn) * clusterSize + (at - start);
            // A failed read is noted but the chunk is still handed on, so the sink still gets
            // every offset of the run.
            if (!volume.Read(static_cast<std::int64_t>(physical), buffer.data(),
                             static_cast<std::int64_t>(n)))
                Note(result, "a read of the volume failed");
            if (!sink(at, buffer.data(), n)) {
                result.sinkOk = false;
                return;
            }
        }
    }
}

// Compressed: unit by unit. A unit whose clusters are all mapped is stored
// as it is; one whose tail is sparse holds LZNT1 data in its mapped head; an
// all-sparse unit is zeros.
void CopyUnits(const VolumeView& volume, std::uint64_t clusterSize, const NtfsAttributeData& data,
               std::uint64_t unitClusters, std::uint64_t valid, const NtfsSink& sink,
               NtfsCopyResult& result) {
    const std::uint64_t unitBytes = unitClusters * clusterSize;
    std::vector<std::uint8_t> packed(unitBytes);
    std::vector<std::uint8_t> unpacked(unitBytes);
    // Units are unitClusters clusters each: 16 clusters of 4096 bytes give 64 KiB steps.
    for (std::uint64_t start = 0; start < valid; start += unitBytes) {
        const std::uint64_t firstVcn = start / clusterSize;
        std::uint64_t mapped = 0;
        bool hole = false;
        // Counts the unit's leading mapped clusters; `hole` marks the first sparse or unmapped
        // one.
        for (std::uint64_t c = 0; c < unitClusters; ++c) {
            const NtfsRun* run = data.runs.Find(firstVcn + c);
            if (!run || run->Sparse()) {
                hole = true;
                continue;
            }
            // A mapped cluster after a hole is not how units are stored.
            if (hole) break;
            ++mapped;
        }
        // An all-sparse unit sends nothing; the gap reads as zeros.
        if (mapped == 0) continue;
        // The last unit is cut to the initialized size.
        const std::size_t n = static_cast<std::size_t>(std::min(unitBytes, valid - start));
        const std::uint8_t* out = nullptr;
        if (mapped == unitClusters) {
            if (!data.runs.Read(volume, clusterSize, start, packed.data(), n))
                Note(result, "a read of the volume failed");
            out = packed.data();
        } else {
            // Only the mapped head holds the packed data: 5 mapped clusters of 4096 give 20480
            // stored bytes, expanded into the unit's 64 KiB buffer.
            const std::size_t stored = static_cast<std::size_t>(mapped * clusterSize);
            if (!data.runs.Read(volume, clusterSize, start, packed.data(), stored))
                Note(result, "a read of the volume failed");
            // Damaged data is noted and the buffer is still sent, so the unit's offsets are not
            // left out.
            if (!Lznt1Decompress(packed.data(), stored, unpacked.data(), unpacked.size()))
                Note(result, "compressed data is damaged");
            out = unpacked.data();
        }
        if (!sink(start, out, n)) {
            result.sinkOk = false;
            return;
        }
    }
}

}  // namespace

NtfsCopyResult CopyNtfsData(const VolumeView& volume, std::uint64_t clusterSize,
                            const NtfsAttributeData& data, const NtfsSink& sink, bool raw) {
    NtfsCopyResult result;
    // An absent attribute gives length 0 and never calls the sink.
    if (!data.found) return result;
    if (!data.nonResident) {
        result.length = data.value.size();
        if (!data.value.empty()) result.sinkOk = sink(0, data.value.data(), data.value.size());
        return result;
    }
    if (data.incomplete) Note(result, "the runlist is damaged");
    // The byte where the runlist's clusters end; the reported length may not go past it.
    const std::uint64_t mappedEnd = data.runs.EndVcn() * clusterSize;
    result.length = data.dataSize;
    if (data.dataSize > mappedEnd) {
        Note(result, "the runlist ends before the file's size");
        result.length = mappedEnd;
    }
    // Runs must start at cluster 0 and follow one another.
    std::uint64_t expect = 0;
    // A gap or overlap is only noted; copying still goes on with the runs there are.
    for (const NtfsRun& run : data.runs.Runs()) {
        if (run.vcn != expect) Note(result, "the runlist does not map all of the file");
        expect = run.vcn + run.length;
    }
    // Only bytes below both the reported length and the initialized size are copied.
    const std::uint64_t valid = std::min(result.length, data.initializedSize);
    // Exponents of 16 or more give 0, which rules decompression out instead of making an oversized
    // shift.
    const std::uint64_t unitClusters =
        data.compressionUnit < 16 ? std::uint64_t{1} << data.compressionUnit : 0;
    const bool compressed = (data.flags & ntfs::kCompressedMask) != 0 && data.compressionUnit != 0;
    // Units go through the decompressor only when they fit 1 MiB: 16 clusters of 64 KiB pass, 32
    // of 64 KiB (2 MiB) fall back to plain runs.
    if (compressed && !raw && unitClusters * clusterSize <= kMaxUnitBytes && unitClusters > 0) {
        CopyUnits(volume, clusterSize, data, unitClusters, valid, sink, result);
    } else {
        // With `raw`, compressed clusters are handed out as stored and no problem is noted.
        if (compressed && !raw)
            Note(result, "compressed with a unit size this reader does not take");
        CopyRuns(volume, clusterSize, data, valid, sink, result);
    }
    return result;
}

}  // namespace tarnwick
