// The GUID partition table walk of Partition.
#include <cerrno>
#include <cstring>
#include <limits>
#include <vector>

#include "core/Bytes.h"
#include "core/Text.h"
#include "disk/GptHeader.h"
#include "disk/KindRegistry.h"
#include "disk/Partition.h"
#include "disk/PartitionText.h"

namespace tarnwick {
namespace {

using partition::kMiB;
using partition::ReadError;
using partition::ReadSector;

// The array a header describes, within reason: a crafted count cannot make
// the walk allocate more than this.
constexpr std::int64_t kMaxArrayBytes = 1 << 20;
// The unchecked walk (--gpt on a disk without a sound header) reads 80
// entries and collects at most 72 of them, as it always did.
constexpr std::int64_t kUncheckedArrayBytes = 10240;
constexpr std::uint32_t kUncheckedEntries = 72;

struct GptEntry {
    std::int64_t first;
    std::int64_t last;
    std::string name;
};

bool EmptyType(const std::uint8_t* e) {
    for (int i = 0; i < 16; ++i)
        if (e[i] != 0) return false;
    return true;
}

// Reads the entry array a header describes; empty when its CRC fails.
std::vector<std::uint8_t> ReadCheckedArray(const VolumeView& disk, const GptHeader& header) {
    const std::int64_t bytes = std::int64_t{header.entryCount} * header.entrySize;
    std::optional<std::int64_t> at = SectorsToBytes(header.entriesLba, header.sectorSize);
    if (!at || bytes <= 0 || bytes > kMaxArrayBytes) return {};
    std::vector<std::uint8_t> array(static_cast<std::size_t>(bytes));
    disk.Read(*at, array.data(), bytes);
    if (Crc32(array.data(), array.size()) != header.entriesCrc) return {};
    return array;
}

// Why an entry's sectors [first, last] cannot be a partition of a disk of
// `diskSectors` sectors ("" when they can). The values are the table's raw
// 64-bit numbers read as signed: anything past INT64_MAX reads negative.
std::string EntryOutsideDisk(std::int64_t first, std::int64_t last, std::int64_t sectorSize,
                             std::int64_t diskSectors) {
    auto u = [](std::int64_t v) { return static_cast<unsigned long long>(v); };
    if (first >= 0 && last >= 0 && last < first)
        return Format("last sector %llu lies before its first %llu", u(last), u(first));
    if (first == 0) return "it starts at sector 0, the boot record's";
    if (first < 0 || last < 0 || !SectorsToBytes(first, sectorSize) ||
        !SectorsToBytes(last, sectorSize) || !SectorsToBytes(last - first + 1, sectorSize))
        return Format("sectors %llu-%llu give a size no byte count holds", u(first), u(last));
    if (last >= diskSectors)
        return Format("last sector %llu lies beyond the disk's end (%lld sectors of %lld bytes)",
                      u(last), static_cast<long long>(diskSectors),
                      static_cast<long long>(sectorSize));
    return "";
}

}  // namespace

int Partition::WalkGpt(const VolumeView& disk, bool forced) {
    std::optional<GptHeader> header = FindGptHeader(disk, sectorBytes_);
    std::vector<std::uint8_t> array;
    if (header) {
        array = ReadCheckedArray(disk, *header);
        if (array.empty() && !header->backup) {
            // The primary array is damaged: the backup header names its own copy.
            const std::int64_t last = disk.BytesToMediumEnd() / header->sectorSize - 1;
            if (auto backup = ReadGptHeader(disk, header->sectorSize, last)) {
                std::vector<std::uint8_t> copy = ReadCheckedArray(disk, *backup);
                if (!copy.empty()) {
                    header = backup;
                    header->backup = true;
                    array = std::move(copy);
                }
            }
        }
    }
    if (header && !array.empty()) {
        readGpt_ = true;
        usedBackupGpt_ = header->backup;
        return WalkGptEntries(disk, array, header->entrySize, header->entryCount, true);
    }
    if (!forced) return -1;
    // --gpt on a disk without a sound header: the header at LBA 1 is taken as
    // it stands, and the entries until the first that cannot be one.
    readGpt_ = true;
    const std::int64_t sector = sectorBytes_;
    std::vector<std::uint8_t> head(static_cast<std::size_t>(2 * sector));
    if (!ReadSector(disk, 0, head.data(), 2 * sector)) return WalkMbr(disk);
    const std::uint64_t arrayLba = Le64(head.data() + sector + 72);
    array.assign(kUncheckedArrayBytes, 0);
    if (arrayLba < static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
        if (auto at = SectorsToBytes(static_cast<std::int64_t>(arrayLba), sector))
            ReadSector(disk, *at, array.data(), kUncheckedArrayBytes);
    return WalkGptEntries(disk, array, 128, kUncheckedEntries, false);
}

int Partition::WalkGptEntries(const VolumeView& disk, const std::vector<std::uint8_t>& array,
                              std::uint32_t entrySize, std::uint32_t count, bool checked) {
    std::vector<GptEntry> collected;
    const std::int64_t diskSectors = disk.BytesToMediumEnd() / sectorBytes_;
    for (std::uint32_t i = 0; i < count; ++i) {
        const std::size_t offset = static_cast<std::size_t>(i) * entrySize;
        if (offset + 128 > array.size()) break;
        const std::uint8_t* e = array.data() + offset;
        auto first = static_cast<std::int64_t>(Le64(e + 32));
        auto last = static_cast<std::int64_t>(Le64(e + 40));
        if (checked) {
            // A sound array lists its unused slots as zeros, anywhere in it:
            // the partitions behind an empty slot are read too.
            if (EmptyType(e)) continue;
            // (The entries' sectors are checked below, with a message.)
        } else {
            if (first < 3) break;
            if (e[0] == 0x30 || e[1] == 0x30 || e[2] == 0x30 || e[3] == 0x30) break;
        }
        std::u16string name;
        for (int c = 0; c < 36; ++c) {
            char16_t ch = Le16(e + 56 + 2 * c);
            if (ch == 0) break;
            name.push_back(ch);
        }
        // Sectors from a crafted or damaged table are checked before any
        // read or size is made of them: the entry must lie on the disk.
        std::string why = EntryOutsideDisk(first, last, sectorBytes_, diskSectors);
        if (!why.empty()) {
            rejected.push_back(Format("GPT entry %u: %s; left out", i + 1, why.c_str()));
            Status(rejected.back());
            continue;
        }
        collected.push_back({first, last, Utf16ToUtf8(name)});
    }

    const std::int64_t sector = sectorBytes_;
    std::uint8_t boot[512];
    std::vector<std::uint8_t> head(4096);
    for (const GptEntry& entry : collected) {
        // An entry whose sectors no byte offset holds (a crafted table) is
        // past every medium: nothing behind it can be read.
        std::optional<std::int64_t> start = SectorsToBytes(entry.first, sector);
        if (!start || *start > std::numeric_limits<std::int64_t>::max() - 4 * kMiB) break;
        bool ok = ReadSector(disk, *start, boot, 512);
        if (entry.name == "Microsoft reserved partition") continue;
        if (!ok) return ReadError();
        const std::int64_t entryBytes =
            SectorsToBytes(entry.last - entry.first + 1, sector).value_or(0);
        const VolumeView volume = disk.Slice(*start, entryBytes);
        std::fill(head.begin(), head.end(), 0);
        volume.Read(0, head.data(), static_cast<std::int64_t>(head.size()));
        // A volume that starts with its boot record is listed by the size
        // that record gives; one whose type names it at all ends the look.
        bool named = false;
        for (const VolumeKind* kind : KindsOf(LayerRole::FileSystem)) {
            if (kind->signatureOffset != 0) continue;
            const ProbeMatch match = TestHead(*kind, head.data());
            if (!match) continue;
            named = true;
            if (!match.Strong() && !kind->gptTakesWeak) {
                Status(kind->weakStatus);
            } else if (match.sizeBytes >= kMiB) {
                Add(kind->label,
                    Format(kind->sizeFormat.c_str(),
                           static_cast<long long>(match.sizeBytes / kMiB)),
                    match.sizeBytes, entry.first, CountedStatus(kind, kind->foundStatus), kind);
            } else {
                // Too small to list; its running number is spent all the same.
                Status(CountedStatus(kind, kind->foundStatus));
                ++runningNumber_;
            }
            break;
        }
        if (named) {
            if (stop_()) break;
            continue;
        }
        // Any other volume by the entry's sectors: named by its own header
        // where its family lists it so, else by the entry's name.
        const VolumeKind* kind = FileSystemOf(volume);
        const bool ownLabel = kind && kind->gptListsOwnLabel;
        // (last - first) sectors as MiB, as the size column always showed it.
        const std::int64_t span = entry.last >= entry.first
                                      ? SectorsToBytes(entry.last - entry.first, sector).value_or(0)
                                      : 0;
        Add(ownLabel ? kind->label : entry.name,
            Format("%lld", static_cast<long long>(span / kMiB)),
            entry.last >= entry.first ? entryBytes : 0, entry.first, "", kind);
    }
    return 0;
}

}  // namespace tarnwick
