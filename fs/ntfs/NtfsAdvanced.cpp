/*
 * Searches a volume view for copies of the MFT's record 0 and infers, for each copy, the cluster
 * size and where the volume starts. A quick test on each 512-byte-aligned header of a 1 MiB chunk
 * picks possible records. ReadRecordAt then rereads and fixes up the whole record, and
 * ParseRecordZero accepts it only when it is named "$MFT" under record 5 and maps its data. Judge
 * tries every cluster size through Score, which checks where the following metadata records' data
 * should begin. PlaceVolume turns a chosen record and cluster size into a geometry, and
 * SearchCandidates formats the search results for the options page.
 */
#include "fs/ntfs/NtfsAdvanced.h"

#include <algorithm>
#include <cstring>

#include "core/Bytes.h"
#include "core/Reporter.h"
#include "core/Text.h"
#include "core/WorkerControl.h"
#include "fs/FileSystemScanner.h"
#include "fs/ntfs/NtfsAttribute.h"
#include "fs/ntfs/NtfsFixups.h"
#include "fs/ntfs/NtfsRunlist.h"

namespace tarnwick::ntfs {
namespace {

// Bytes read per scan step. A record that straddles a chunk boundary is still read whole, because
// ReadRecordAt rereads it from the view.
constexpr std::int64_t kChunkBytes = 1 << 20;
// Copies of record 0 kept while searching (old formats leave some behind).
constexpr std::size_t kMaxCopies = 64;
// Runlists of the metadata records are decoded without a volume size.
constexpr std::uint64_t kAnyClusterCount = std::uint64_t{1} << 40;

struct RecordZero {
    std::uint32_t recordSize = 0;
    std::uint64_t firstLcn = 0;
    std::uint64_t dataSize = 0;
};

// Reads the record at `offset` (its size from its own header) and fixes it up.
std::optional<std::vector<std::uint8_t>> ReadRecordAt(const VolumeView& volume,
                                                      std::int64_t offset) {
    std::uint8_t head[32];
    if (!volume.Read(offset, head, sizeof head) || std::memcmp(head, "FILE", 4) != 0)
        return std::nullopt;
    // The size at byte 28 must be a power of two within the record-size limits, so the allocation
    // below stays bounded by kNtfsMaxRecordSize.
    const std::uint32_t size = Le32(head + 28);
    if (size < kNtfsMinRecordSize || size > kNtfsMaxRecordSize || (size & (size - 1)) != 0)
        return std::nullopt;
    std::vector<std::uint8_t> record(size);
    volume.Read(offset, record.data(), size);
    if (!ApplyNtfsFixups(record.data(), size)) return std::nullopt;
    return record;
}

// The first cluster of the unnamed $DATA of a record, when it is
// non-resident and mapped.
std::optional<std::uint64_t> FirstDataCluster(const std::vector<std::uint8_t>& record,
                                              std::uint64_t* dataSize = nullptr) {
    auto header = ParseNtfsRecordHeader(record.data(), record.size());
    if (!header) return std::nullopt;
    std::optional<std::uint64_t> lcn;
    ForEachNtfsAttribute(record.data(), record.size(), *header, [&](const NtfsAttribute& a) {
        // Only the unnamed, non-resident $DATA beginning at VCN 0 gives the first cluster. The
        // callback returns false after the first such attribute whether or not its first run gave
        // a cluster, so a sparse first run yields nullopt.
        if (a.type != kData || !a.name.empty() || !a.nonResident || a.startVcn != 0) return true;
        std::vector<NtfsRun> runs;
        DecodeNtfsRunlist(a.runs, a.runsLength, 0, kAnyClusterCount, runs, 1);
        if (!runs.empty() && !runs.front().Sparse()) {
            lcn = static_cast<std::uint64_t>(runs.front().lcn);
            if (dataSize) *dataSize = a.dataSize;
        }
        return false;
    });
    return lcn;
}

// Record 0: in use, record number 0, named "$MFT" in the root, its data
// mapped by a runlist.
std::optional<RecordZero> ParseRecordZero(const std::vector<std::uint8_t>& record) {
    auto header = ParseNtfsRecordHeader(record.data(), record.size());
    // A nonzero base reference marks an extension record. The number test applies only when the
    // header stores a number.
    if (!header || !header->InUse() || header->baseReference != 0 ||
        (header->number && *header->number != 0))
        return std::nullopt;
    bool named = false;
    ForEachNtfsAttribute(record.data(), record.size(), *header, [&](const NtfsAttribute& a) {
        if (a.type == kFileName && !a.nonResident) {
            auto fn = ParseFileName(a.value, a.valueLength);
            // The name must sit in record 5, the root directory, so a "$MFT" name elsewhere is not
            // accepted.
            if (fn && fn->name == u"$MFT" && ReferenceRecord(fn->parent) == 5) named = true;
        }
        return true;
    });
    RecordZero zero;
    zero.recordSize = static_cast<std::uint32_t>(record.size());
    auto lcn = FirstDataCluster(record, &zero.dataSize);
    if (!named || !lcn) return std::nullopt;
    zero.firstLcn = *lcn;
    return zero;
}

bool StartsWith(const VolumeView& volume, std::int64_t offset, const std::uint8_t* bytes,
                std::size_t count) {
    std::uint8_t found[16] = {};
    return count <= sizeof found && volume.Read(offset, found, static_cast<std::int64_t>(count)) &&
           std::memcmp(found, bytes, count) == 0;
}

bool IsRecordZero(const VolumeView& volume, std::int64_t offset) {
    std::uint8_t head[48];
    return volume.Read(offset, head, sizeof head) && std::memcmp(head, "FILE", 4) == 0 &&
           Le32(head + 44) == 0;
}

// How many predictions of the metadata records that follow record 0 hold
// when clusters are `clusterSize` bytes.
int Score(const VolumeView& volume, std::int64_t recordOffset, const RecordZero& zero,
          std::uint64_t clusterSize, std::int64_t& volumeStart) {
    // Dividing rather than multiplying keeps this test from overflowing; -1 marks a size that
    // would start the volume before the view. Example: a record at 3,221,291,008 with first LCN
    // 786,432 and 4096-byte clusters puts the volume start at 65,536, while 512-byte clusters
    // would put it at 2,818,637,824.
    if (zero.firstLcn > static_cast<std::uint64_t>(recordOffset) / clusterSize) return -1;
    volumeStart = recordOffset - static_cast<std::int64_t>(zero.firstLcn * clusterSize);
    static const std::uint8_t kRestart[] = {'R', 'S', 'T', 'R'};
    static const std::uint8_t kAttrDef[] = {'$', 0, 'S', 0, 'T', 0, 'A', 0, 'N', 0, 'D', 0};
    static const std::uint8_t kUpCase[] = {0, 0, 1, 0, 2, 0, 3, 0};
    // Records 1, 2, 4 and 10 are read at recordSize steps after record 0. Record 1's data must
    // begin with a copy of record 0, record 2's with "RSTR", record 4's with the UTF-16 text
    // "$STAND" and record 10's with UTF-16 units 0 to 3. A score therefore runs from 0 to 4.
    struct Prediction {
        std::uint64_t record;
        const std::uint8_t* bytes;  // null: a copy of record 0 ($MFTMirr)
        std::size_t count;
    } predictions[] = {{1, nullptr, 0},
                       {2, kRestart, sizeof kRestart},
                       {4, kAttrDef, sizeof kAttrDef},
                       {10, kUpCase, sizeof kUpCase}};
    int score = 0;
    for (const Prediction& p : predictions) {
        auto record = ReadRecordAt(
            volume, recordOffset + static_cast<std::int64_t>(p.record * zero.recordSize));
        if (!record) continue;
        auto lcn = FirstDataCluster(*record);
        // First clusters beyond 2^40 are skipped so that the product with clusterSize stays in
        // range.
        if (!lcn || *lcn > (std::uint64_t{1} << 40)) continue;
        const std::int64_t at = volumeStart + static_cast<std::int64_t>(*lcn * clusterSize);
        if (p.bytes ? StartsWith(volume, at, p.bytes, p.count) : IsRecordZero(volume, at)) ++score;
    }
    return score;
}

void Judge(const VolumeView& volume, MftCandidate& candidate, const RecordZero& zero) {
    candidate.score = 0;
    // Only a strictly higher score replaces the best. Ties therefore keep the smaller cluster
    // size, and a record for which nothing holds leaves clusterSize at 0; -1 never beats the
    // initial 0.
    for (std::uint64_t size = 512; size <= kNtfsMaxClusterSize; size *= 2) {
        std::int64_t start = 0;
        const int score = Score(volume, candidate.offset, zero, size, start);
        if (score > candidate.score) {
            candidate.score = score;
            candidate.clusterSize = size;
            candidate.volumeStart = start;
        }
    }
}

}  // namespace

std::vector<MftCandidate> FindMftCandidates(const VolumeView& volume, std::int64_t maximum,
                                            Reporter& reporter, WorkerControl& control) {
    std::vector<MftCandidate> found;
    if (!volume.HasSource() || maximum <= 0) return found;
    // Without a known length, the scan runs to the end of the medium.
    std::int64_t end = volume.Length() > 0 ? volume.Length() : volume.BytesToMediumEnd();
    reporter.SetStatus("Finding MFT entries....");
    reporter.SetProgressRange(0, 1000);
    std::vector<std::uint8_t> chunk(static_cast<std::size_t>(kChunkBytes));
    bool confirmed = false;
    for (std::int64_t base = 0; base < end; base += kChunkBytes) {
        if (control.CheckPoint()) break;
        reporter.SetProgressPos(static_cast<std::int64_t>(static_cast<double>(base) /
                                                          static_cast<double>(end) * 1000.0));
        const std::int64_t n = std::min<std::int64_t>(kChunkBytes, end - base);
        volume.Read(base, chunk.data(), n);
        // Records are looked for only on 512-byte boundaries, and the 48 bytes tested stay inside
        // the chunk.
        for (std::int64_t at = 0; at + 48 <= n; at += 512) {
            const std::uint8_t* r = chunk.data() + at;
            // Record 0 stores its number 0 at byte 44 (and an update
            // sequence array after it).
            if (r[0] != 'F' || std::memcmp(r, "FILE", 4) != 0 || Le32(r + 44) != 0 ||
                Le16(r + 4) < 48)
                continue;
            // The quick test reads only the chunk; the full record is reread and fixed up before
            // any field beyond the header is used.
            auto record = ReadRecordAt(volume, base + at);
            if (!record) continue;
            auto zero = ParseRecordZero(*record);
            if (!zero) continue;
            MftCandidate candidate;
            candidate.offset = base + at;
            Judge(volume, candidate, *zero);
            // Two holding predictions count as a confirmed copy for the early stop below.
            if (candidate.score >= 2) confirmed = true;
            // Copies beyond kMaxCopies are still judged but not kept.
            if (found.size() < kMaxCopies) found.push_back(candidate);
        }
        // The early stop is checked only after a whole chunk.
        if (confirmed && static_cast<std::int64_t>(found.size()) >= maximum) break;
    }
    reporter.SetProgressPos(1000);
    // A stable sort keeps copies with equal scores in the order they lie in the view.
    std::stable_sort(found.begin(), found.end(), [](const MftCandidate& a, const MftCandidate& b) {
        return a.score > b.score;
    });
    if (static_cast<std::int64_t>(found.size()) > maximum)
        found.resize(static_cast<std::size_t>(maximum));
    return found;
}

std::optional<NtfsPlacement> PlaceVolume(const VolumeView& volume, std::int64_t recordOffset,
                                         std::uint64_t clusterSize) {
    if (recordOffset < 0 || clusterSize < 512 || clusterSize > kNtfsMaxClusterSize ||
        (clusterSize & (clusterSize - 1)) != 0)
        return std::nullopt;
    auto record = ReadRecordAt(volume, recordOffset);
    if (!record) return std::nullopt;
    auto zero = ParseRecordZero(*record);
    if (!zero || zero->firstLcn > static_cast<std::uint64_t>(recordOffset) / clusterSize)
        return std::nullopt;
    NtfsPlacement placement;
    placement.volumeStart = recordOffset - static_cast<std::int64_t>(zero->firstLcn * clusterSize);
    NtfsGeometry& g = placement.geometry;
    g.bytesPerSector = 512;
    g.clusterSize = clusterSize;
    g.mftCluster = zero->firstLcn;
    g.mftMirrorCluster = zero->firstLcn;
    // Record 1 is $MFTMirr; when it cannot be read or has no mapped data, the mirror is taken to
    // be the MFT itself.
    if (auto mirror = ReadRecordAt(volume, recordOffset + zero->recordSize))
        if (auto lcn = FirstDataCluster(*mirror)) g.mftMirrorCluster = *lcn;
    g.recordSize = zero->recordSize;
    g.indexBlockSize = 4096;
    std::int64_t end = volume.Length() > 0 ? volume.Length() : volume.BytesToMediumEnd();
    // The volume is taken to reach at least to the end of the medium.
    end = std::max(end, volume.BytesToMediumEnd());
    const std::int64_t bytes = end - placement.volumeStart;
    g.totalSectors = bytes > 0 ? static_cast<std::uint64_t>(bytes) / 512 : 0;
    // The volume reaches at least as far as its MFT.
    const std::uint64_t mftEnd = (zero->firstLcn + 1) * clusterSize + zero->dataSize;
    // Example: first LCN 786,432, 4096-byte clusters and 262,144 bytes of MFT data give mftEnd
    // 3,221,491,712 and at least 6,291,977 sectors.
    g.totalSectors = std::max<std::uint64_t>(g.totalSectors, mftEnd / 512 + 1);
    return placement;
}

CandidateLists SearchCandidates(const ScanTarget& target, std::int64_t maximum, Reporter& reporter,
                                WorkerControl& control) {
    std::vector<MftCandidate> found = FindMftCandidates(target.volume, maximum, reporter, control);
    CandidateLists lists;
    lists.candidateName = "MFT";
    lists.fatCaption = "Total MFT Entries Found:";
    for (std::size_t i = 0; i < found.size(); ++i) {
        lists.fats.push_back(found[i].offset);
        lists.fatTexts.push_back(Format("MFT_ENTRY:%d", static_cast<int>(i)));
    }
    // The inferred sectors per cluster comes first, and a zero cluster size adds nothing. Example:
    // 4096-byte clusters put "8" first, and the fixed list below then skips its own "8".
    if (!found.empty() && found.front().clusterSize >= 512)
        lists.clusterChoices.push_back(
            Format("%llu", static_cast<unsigned long long>(found.front().clusterSize / 512)));
    for (const char* v : {"8", "1", "2", "4", "16", "32", "64", "128"})
        if (std::find(lists.clusterChoices.begin(), lists.clusterChoices.end(), v) ==
            lists.clusterChoices.end())
            lists.clusterChoices.push_back(v);
    lists.message = found.empty()
                        ? "NO MFT-ENTRY found .."
                        : Format(
                              "Number of MFT-ENTRY found = %d . Please select the choice from "
                              "combo box and click Next button to proceed.",
                              static_cast<int>(found.size()));
    if (!found.empty()) lists.finalStatus = "Parsing done.Click Next to continue.";
    return lists;
}

}  // namespace tarnwick::ntfs
