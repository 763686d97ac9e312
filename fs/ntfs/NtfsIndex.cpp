// Folder indexes ($I30) read for completeness: names a live index holds
// whose record cannot be read, and names left in the slack of index blocks
// (after the used entries, or in blocks no longer in use) whose record is
// gone. The tree itself comes from the records' parent references.
#include <algorithm>
#include <cstring>
#include <set>

#include "core/Bytes.h"
#include "core/Reporter.h"
#include "fs/ntfs/NtfsClass.h"
#include "fs/ntfs/NtfsFixups.h"

namespace tarnwick {
namespace {

// FILETIMEs of 1990-01-01 and 2200-01-01: a name carved from slack whose
// creation time lies outside is not taken.
constexpr std::uint64_t kEarliestTime = 0x01B5A3B8F1B80000ull;
constexpr std::uint64_t kLatestTime = 0x02F1A2EDB6E1C000ull;
// Index blocks read per folder at most (a lying size cannot make it more).
constexpr std::uint64_t kMaxBlocks = 1 << 20;
// Names taken from indexes at most.
constexpr std::size_t kMaxIndexNames = 1 << 22;

std::uint16_t NextSequence(std::uint16_t sequence) {
    return sequence == 0xFFFF ? 1 : static_cast<std::uint16_t>(sequence + 1);
}

}  // namespace

void NtfsClass::ReadIndexes() {
    stop_.NextStep();
    reporter_->SetStatus("reading folder indexes....");
    indexNames_.clear();
    const std::size_t count = recordFiles_;
    for (std::size_t i = 0; i < count; ++i) {
        if (i % 1024 == 0 && stop_()) break;
        const NtfsFile& f = files_[i];
        if (f.origin == NtfsOrigin::Record && f.InUse() && f.hasIndexRoot)
            WalkIndex(static_cast<std::uint32_t>(i));
    }
    indexNames_.clear();
}

void NtfsClass::WalkIndex(std::uint32_t folder) {
    const std::uint64_t number = files_[folder].number;
    NtfsAttributeData root = mft_.ReadAttribute(number, ntfs::kIndexRoot, u"$I30");
    if (!root.found || root.nonResident || root.value.size() < 32) return;
    const std::uint8_t* v = root.value.data();
    const std::uint32_t blockSize = Le32(v + 8);
    WalkNode(folder, v + 16, root.value.size() - 16, false);

    NtfsAttributeData allocation = mft_.ReadAttribute(number, ntfs::kIndexAllocation, u"$I30");
    if (!allocation.found || !allocation.nonResident) return;
    if (blockSize < 512 || blockSize > 65536 || (blockSize & (blockSize - 1)) != 0) return;
    NtfsAttributeData inUse = mft_.ReadAttribute(number, ntfs::kBitmap, u"$I30");
    const std::uint64_t mapped = allocation.runs.AllocatedClusters() * geometry_.clusterSize;
    const std::uint64_t blocks =
        std::min({allocation.dataSize, mapped, kMaxBlocks * blockSize}) / blockSize;
    std::vector<std::uint8_t> block(blockSize);
    for (std::uint64_t b = 0; b < blocks; ++b) {
        if (!allocation.runs.Read(volume_, geometry_.clusterSize, b * blockSize, block.data(),
                                  blockSize))
            continue;
        if (std::memcmp(block.data(), "INDX", 4) != 0 || !ApplyNtfsFixups(block.data(), blockSize))
            continue;
        bool used = true;
        if (inUse.found && !inUse.nonResident && b / 8 < inUse.value.size())
            used = (inUse.value[b / 8] >> (b % 8)) & 1;
        const std::uint8_t* node = block.data() + 24;
        const std::size_t room = blockSize - 24;
        if (used) {
            WalkNode(folder, node, room, true);
        } else {
            // A block given back holds only old entries.
            const std::size_t first = Le32(node);
            if (first >= 16 && first < room) CarveSlack(folder, node + first, room - first);
        }
    }
}

void NtfsClass::WalkNode(std::uint32_t folder, const std::uint8_t* node, std::size_t size,
                         bool slack) {
    if (size < 16) return;
    const std::size_t first = Le32(node);
    const std::size_t used = std::min<std::size_t>(Le32(node + 4), size);
    const std::size_t allocated = std::min<std::size_t>(Le32(node + 8), size);
    std::size_t at = first;
    while (at + 16 <= used) {
        const std::uint8_t* e = node + at;
        const std::size_t length = Le16(e + 8);
        const std::size_t keyLength = Le16(e + 10);
        const std::uint16_t flags = Le16(e + 12);
        if (flags & 0x02) break;  // the last entry carries no key
        if (length < 16 || length % 8 != 0 || length > used - at) break;
        if (keyLength >= 66 && 16 + keyLength <= length)
            TakeIndexEntry(folder, Le64(e), e + 16, keyLength, false);
        at += length;
    }
    if (slack && allocated > used && used >= first)
        CarveSlack(folder, node + used, allocated - used);
}

void NtfsClass::CarveSlack(std::uint32_t folder, const std::uint8_t* from, std::size_t size) {
    const std::uint64_t number = files_[folder].number;
    std::size_t at = 0;
    while (at + 16 + 66 <= size) {
        const std::uint8_t* e = from + at;
        const std::size_t length = Le16(e + 8);
        const std::size_t keyLength = Le16(e + 10);
        const std::uint8_t* key = e + 16;
        // An old entry: its key a $FILE_NAME of this folder with a sound time.
        if (keyLength >= 68 && keyLength <= 66 + 2 * 255 && length >= 16 + keyLength &&
            16 + keyLength <= size - at && ntfs::ReferenceRecord(Le64(key)) == number) {
            auto fn = ParseFileName(key, keyLength);
            if (fn && fn->created >= kEarliestTime && fn->created <= kLatestTime &&
                fn->name.find(u'\0') == std::u16string::npos) {
                TakeIndexEntry(folder, Le64(e), key, keyLength, true);
                at += (16 + keyLength + 7) & ~std::size_t{7};
                continue;
            }
        }
        at += 8;
    }
}

void NtfsClass::TakeIndexEntry(std::uint32_t folder, std::uint64_t reference,
                               const std::uint8_t* key, std::size_t size, bool slack) {
    auto fn = ParseFileName(key, size);
    if (!fn || fn->nameSpace == ntfs::kDosNames) return;
    const NtfsFile& parent = files_[folder];
    const std::uint64_t number = ntfs::ReferenceRecord(reference);
    const std::uint16_t sequence = ntfs::ReferenceSequence(reference);
    if (number == parent.number) return;
    if (const NtfsFile* f = FindFile(number)) {
        const bool sameFile = sequence == 0 || f->sequence == sequence ||
                              (!f->InUse() && f->sequence == NextSequence(sequence));
        // The record itself says where this file is (perhaps renamed or
        // moved since): it is listed there.
        if (sameFile) return;
        if (!slack) return;  // a live entry never names a reused record
    } else if (!slack) {
        // A live index names a record that is not a readable file record.
        if (!std::binary_search(damagedNumbers_.begin(), damagedNumbers_.end(), number) &&
            number < mft_.RecordCount())
            return;
    }
    // One name per record and folder, however many old copies the slack holds.
    if (!indexNames_.insert({number, parent.number, fn->name}).second) return;
    if (files_.size() - recordFiles_ >= kMaxIndexNames) return;
    NtfsFile file;
    file.number = number;
    file.sequence = sequence;
    file.origin = slack ? NtfsOrigin::IndexSlack : NtfsOrigin::DamagedRecord;
    file.recordFlags = (fn->attributes & ntfs::kDirectoryName) ? ntfs::kDirectory : 0;
    file.created = fn->created;
    file.modified = fn->modified;
    file.accessed = fn->accessed;
    file.attributes = fn->attributes & ~ntfs::kDirectoryName;
    file.sizeFromName = fn->dataSize;
    // Under the folder whose index holds it.
    const std::uint64_t parentReference =
        parent.number | (static_cast<std::uint64_t>(parent.sequence) << 48);
    file.names.push_back({std::move(fn->name), parentReference, fn->nameSpace});
    files_.push_back(std::move(file));
}

}  // namespace tarnwick
