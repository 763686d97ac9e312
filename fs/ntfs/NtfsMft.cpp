/*
 * Reads the master file table through the runlist of its own $DATA attribute. Load takes record 0
 * from the MFT cluster, or from the mirror copy if that fails, and collects its $DATA runs. It
 * then follows record 0's attribute list to extension records, and their runs can in turn map
 * further records. UseRuns takes a runlist from the caller instead. Either call sets recordCount_,
 * and ReadRecord refuses every number until one of them has run. ReadAttribute uses TakePiece to
 * merge one attribute of any file from its base record and from the extension records its
 * attribute list names.
 */
#include "fs/ntfs/NtfsMft.h"

#include <algorithm>
#include <cstring>
#include <set>

#include "core/Bytes.h"
#include "fs/ntfs/NtfsFixups.h"

namespace tarnwick {
namespace {

// Attribute lists are small (a few KiB even for files in thousands of
// pieces); a larger claim is damage.
constexpr std::uint64_t kMaxAttributeList = 1 << 20;
// Records an attribute list may send the reader to.
constexpr std::size_t kMaxExtensionRecords = 4096;

}  // namespace

NtfsMft::NtfsMft(const VolumeView& volume, const NtfsGeometry& geometry)
    : volume_(volume), geometry_(geometry) {}

// A "BAAD" record counts as Damaged without its fix-ups being applied. A "FILE" record is Damaged
// only when ApplyNtfsFixups rejects it. Any other signature is Empty. The buffer is changed in
// place.
NtfsRecordState NtfsMft::FixUp(std::uint8_t* record) const {
    const bool file = std::memcmp(record, "FILE", 4) == 0;
    if (!file && std::memcmp(record, "BAAD", 4) != 0) return NtfsRecordState::Empty;
    if (!file || !ApplyNtfsFixups(record, geometry_.recordSize)) return NtfsRecordState::Damaged;
    return NtfsRecordState::Good;
}

NtfsRecordState NtfsMft::ReadRecord(std::uint64_t number, std::uint8_t* out) const {
    // Numbers past recordCount_ are not read at all. The buffer is zeroed so the caller never sees
    // bytes left from an earlier record.
    if (number >= recordCount_) {
        std::memset(out, 0, geometry_.recordSize);
        return NtfsRecordState::Unreadable;
    }
    if (!ReadRecordsRaw(number, 1, out)) return NtfsRecordState::Unreadable;
    return FixUp(out);
}

// Record n starts at byte n × recordSize of the MFT's data. For example, with 1024-byte records,
// record 5 is bytes 5120 to 6143, wherever runs_ places those clusters. Unmapped clusters read as
// zeros and make the result false.
bool NtfsMft::ReadRecordsRaw(std::uint64_t first, std::size_t count, std::uint8_t* out) const {
    return runs_.Read(volume_, geometry_.clusterSize, first * geometry_.recordSize, out,
                      count * geometry_.recordSize);
}

// Resident and non-resident pieces never mix: whichever kind arrives first wins, and later pieces
// of the other kind are dropped. A resident piece replaces the value and sets all three sizes to
// its length. Non-resident runs go through NtfsRunMap::Add, which keeps runs already mapped
// wherever a new run overlaps them.
void NtfsMft::TakePiece(const NtfsAttribute& a, NtfsAttributeData& data) const {
    if (!a.nonResident) {
        if (data.found && data.nonResident) return;
        data.found = true;
        data.value.assign(a.value, a.value + a.valueLength);
        data.dataSize = data.initializedSize = data.allocatedSize = a.valueLength;
        data.flags = a.flags;
        return;
    }
    if (data.found && !data.nonResident) return;
    data.found = true;
    data.nonResident = true;
    if (a.startVcn == 0) {
        // Only the first piece carries the sizes and the compression unit.
        data.dataSize = a.dataSize;
        data.initializedSize = a.initializedSize;
        data.allocatedSize = a.allocatedSize;
        data.flags = a.flags;
        data.compressionUnit = a.compressionUnit;
    }
    std::vector<NtfsRun> runs;
    // A damaged runlist still adds the runs decoded before the fault. Bounding them by the
    // volume's cluster count keeps every run inside the volume.
    if (!DecodeNtfsRunlist(a.runs, a.runsLength, a.startVcn, geometry_.ClusterCount(), runs))
        data.incomplete = true;
    data.runs.Add(runs);
}

NtfsAttributeData NtfsMft::ReadAttribute(std::uint64_t number, std::uint32_t type,
                                         const std::u16string& name) const {
    NtfsAttributeData data;
    std::vector<std::uint8_t> record(geometry_.recordSize);
    if (ReadRecord(number, record.data()) != NtfsRecordState::Good) {
        data.incomplete = true;
        return data;
    }
    auto header = ParseNtfsRecordHeader(record.data(), record.size());
    if (!header) {
        data.incomplete = true;
        return data;
    }
    NtfsAttributeData list;
    // Only the first $ATTRIBUTE_LIST of the base record is used.
    ForEachNtfsAttribute(record.data(), record.size(), *header, [&](const NtfsAttribute& a) {
        if (a.type == type && a.name == name) TakePiece(a, data);
        if (a.type == ntfs::kAttributeList && !list.found) TakePiece(a, list);
        return true;
    });
    // Without an attribute list every piece lies in the base record, so data is already final.
    if (!list.found) return data;

    // The attribute list names the records that hold the other pieces.
    std::vector<std::uint8_t> listValue = list.value;
    if (list.nonResident) {
        // A non-resident list is capped at kMaxAttributeList. A claimed 5 MiB reads only its first
        // 1 MiB. Unmapped or failed parts are zero-filled and still parsed, but they mark the
        // result incomplete.
        const std::uint64_t size = std::min(list.dataSize, kMaxAttributeList);
        listValue.assign(static_cast<std::size_t>(size), 0);
        if (!list.runs.Read(volume_, geometry_.clusterSize, 0, listValue.data(), listValue.size()))
            data.incomplete = true;
    }
    // The set drops duplicates (one record holding several pieces is named once per piece) and
    // reads records in ascending order. The base record is skipped because its pieces were taken
    // above, and at most kMaxExtensionRecords distinct records are kept.
    std::set<std::uint64_t> others;
    ForEachAttributeListEntry(listValue.data(), listValue.size(),
                              [&](const NtfsAttributeListEntry& e) {
                                  const std::uint64_t at = ntfs::ReferenceRecord(e.reference);
                                  if (e.type == type && e.name == name && at != number &&
                                      others.size() < kMaxExtensionRecords)
                                      others.insert(at);
                              });
    for (std::uint64_t other : others) {
        if (ReadRecord(other, record.data()) != NtfsRecordState::Good) {
            data.incomplete = true;
            continue;
        }
        auto extension = ParseNtfsRecordHeader(record.data(), record.size());
        // A record counts as an extension only if its base reference names this file's record.
        // Otherwise it is skipped and the result marked incomplete.
        if (!extension || ntfs::ReferenceRecord(extension->baseReference) != number) {
            // Reused for another file since.
            data.incomplete = true;
            continue;
        }
        ForEachNtfsAttribute(record.data(), record.size(), *extension, [&](const NtfsAttribute& a) {
            if (a.type == type && a.name == name) TakePiece(a, data);
            return true;
        });
    }
    return data;
}

// recordCount_ is the least of three values: records dataSize holds, records the runs map, and
// records the volume fits. For example, a 4 MiB dataSize with runs ending at VCN 256 on 4 KiB
// clusters maps 1 MiB, giving 1024 records of 1024 bytes. runsIncomplete_ is left unchanged.
void NtfsMft::UseRuns(NtfsRunMap runs, std::uint64_t dataSize) {
    runs_ = std::move(runs);
    const std::uint64_t mapped = runs_.EndVcn() * geometry_.clusterSize;
    recordCount_ = std::min(dataSize, mapped) / geometry_.recordSize;
    recordCount_ = std::min(recordCount_, geometry_.VolumeBytes() / geometry_.recordSize);
}

bool NtfsMft::Load(std::string& problem) {
    const std::uint32_t size = geometry_.recordSize;
    std::vector<std::uint8_t> record(size);
    std::optional<NtfsRecordHeader> header;
    // Record 0 lies at the start of the MFT's first run; its copy in the mirror.
    for (std::uint64_t cluster : {geometry_.mftCluster, geometry_.mftMirrorCluster}) {
        volume_.Read(static_cast<std::int64_t>(cluster * geometry_.clusterSize), record.data(),
                     size);
        if (FixUp(record.data()) != NtfsRecordState::Good) continue;
        header = ParseNtfsRecordHeader(record.data(), size);
        // Record 0 must be a base record and, when its header carries a number, that number must
        // be 0. Otherwise the mirror copy is tried, and the reset leaves header empty if neither
        // copy passes.
        if (header && header->baseReference == 0 && (!header->number || *header->number == 0))
            break;
        header.reset();
    }
    if (!header) {
        problem = "the MFT's first record is damaged";
        return false;
    }
    NtfsAttributeData data;
    NtfsAttributeData list;
    ForEachNtfsAttribute(record.data(), size, *header, [&](const NtfsAttribute& a) {
        if (a.type == ntfs::kData && a.name.empty()) TakePiece(a, data);
        if (a.type == ntfs::kAttributeList && !list.found) TakePiece(a, list);
        return true;
    });
    // Without a non-resident $DATA with at least one run, no other record can be located.
    if (!data.found || !data.nonResident || data.runs.Empty()) {
        problem = "the MFT's first record has no runlist";
        return false;
    }
    runs_ = data.runs;
    runsIncomplete_ = data.incomplete;
    // Room to read the extension records the list names.
    recordCount_ = runs_.EndVcn() * geometry_.clusterSize / size;
    if (list.found) {
        std::vector<std::uint8_t> listValue = list.value;
        if (list.nonResident) {
            listValue.assign(static_cast<std::size_t>(std::min(list.dataSize, kMaxAttributeList)),
                             0);
            list.runs.Read(volume_, geometry_.clusterSize, 0, listValue.data(), listValue.size());
        }
        std::set<std::uint64_t> pending;
        ForEachAttributeListEntry(listValue.data(), listValue.size(),
                                  [&](const NtfsAttributeListEntry& e) {
                                      const std::uint64_t at = ntfs::ReferenceRecord(e.reference);
                                      // Entries pointing at record 0 are skipped because its
                                      // pieces were already taken.
                                      if (e.type == ntfs::kData && e.name.empty() && at != 0 &&
                                          pending.size() < kMaxExtensionRecords)
                                          pending.insert(at);
                                  });
        // An extension record may lie in a piece another extension maps:
        // read what the runs reach until nothing new comes.
        bool progress = true;
        // A record beyond recordCount_ waits for a later pass, in which runs added by other
        // extensions may cover it. For example, with pending {30, 900} and 256 records mapped,
        // pass 1 reads 30, whose runs raise the count to 1024, and pass 2 reads 900. A pass that
        // reads nothing ends the loop.
        while (!pending.empty() && progress) {
            progress = false;
            for (auto it = pending.begin(); it != pending.end();) {
                if (*it >= recordCount_) {
                    ++it;
                    continue;
                }
                std::vector<std::uint8_t> extension(size);
                NtfsRecordState state = ReadRecord(*it, extension.data());
                auto h = state == NtfsRecordState::Good
                             ? ParseNtfsRecordHeader(extension.data(), size)
                             : std::nullopt;
                // An extension of $MFT must name record 0 as its base.
                if (h && ntfs::ReferenceRecord(h->baseReference) == 0) {
                    ForEachNtfsAttribute(extension.data(), size, *h, [&](const NtfsAttribute& a) {
                        if (a.type == ntfs::kData && a.name.empty()) TakePiece(a, data);
                        return true;
                    });
                    // The map is updated after each extension, so later reads in the same pass
                    // already use the larger map.
                    runs_ = data.runs;
                    recordCount_ = runs_.EndVcn() * geometry_.clusterSize / size;
                } else {
                    runsIncomplete_ = true;
                }
                // Each record is tried once, whether or not it was usable, which guarantees the
                // loop ends.
                it = pending.erase(it);
                progress = true;
            }
        }
        // Records no run ever reached leave part of $MFT's runlist unknown.
        if (!pending.empty()) runsIncomplete_ = true;
        runsIncomplete_ = runsIncomplete_ || data.incomplete;
    }
    // The data size bounds the records; a size beyond what the runs map is
    // cut to them.
    const std::uint64_t mapped = runs_.EndVcn() * geometry_.clusterSize;
    // With 1024-byte records, a 3 MiB data size against 4 MiB mapped gives 3072 records. A 5 MiB
    // data size against 4 MiB mapped gives 4096 records and marks the runs incomplete.
    if (data.dataSize < mapped) {
        recordCount_ = data.dataSize / size;
    } else {
        if (data.dataSize > mapped) runsIncomplete_ = true;
        recordCount_ = mapped / size;
    }
    // A runlist that maps clusters again and again cannot make the volume
    // hold more records than fit in it.
    recordCount_ = std::min(recordCount_, geometry_.VolumeBytes() / size);
    // When no whole record fits, Load returns false without setting problem.
    return recordCount_ > 0;
}

}  // namespace tarnwick
