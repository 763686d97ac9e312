// The file-list columns, notes and extraction of the ext2/3/4 parser.
#include <algorithm>
#include <ctime>

#include "core/Bytes.h"
#include "core/RecoveredFile.h"
#include "core/Text.h"
#include "fs/EntryColumns.h"
#include "fs/ext2/Ext2BlockMap.h"
#include "fs/ext2/Ext2InlineData.h"
#include "fs/ext2/Ext2Limits.h"
#include "fs/ext2/Ext2Ownership.h"
#include "fs/ext2/ext2Class.h"

namespace tarnwick {

namespace {
// Extraction moves data through a buffer of at most this many bytes.
constexpr std::uint64_t kCopyBytes = 1 << 20;

// A fast link keeps its target in the block map area; a slow one in a block.
bool IsFastLink(const std::uint8_t* inode, std::uint32_t blockSize, std::uint32_t clusterRatio) {
    // Inline data also lives in the block map area, but as file bytes, so an inline inode is never
    // taken for a fast link.
    if (ext2inode::Flags(inode) & ext2inode::kInlineDataFlag) return false;
    // The inode's block count at byte 28, in 512-byte units as the division below shows; a fast
    // link has no data blocks counted there.
    std::uint64_t sectors = Le32(inode + 28);
    // An extended attribute block is counted too, so its sectors are taken off first. With
    // 4096-byte blocks and a cluster ratio of 1 that is 8 sectors, so a link whose count is
    // exactly 8 still counts as fast.
    if (ext2inode::AttributeBlock(inode) != 0) {
        std::uint64_t attribute = static_cast<std::uint64_t>(blockSize) * clusterRatio / 512;
        // Clamped at zero so that a count smaller than the attribute block cannot wrap round to a
        // huge value.
        sectors = sectors >= attribute ? sectors - attribute : 0;
    }
    return sectors == 0 && ext2inode::Size(inode) <= ext2inode::kBlockMapBytes;
}

}  // namespace

// The index order of the three kept times and of the first three date texts: 0 is the change time,
// 1 access and 2 modification.
const ext2inode::TimeField ext2Class::kColumnTimes[3] = {
    ext2inode::TimeField::Change, ext2inode::TimeField::Access, ext2inode::TimeField::Modification};

// Keeps the mode and the three times in the entry so that FormatEntryDates need not read the inode
// again. Each time is stored as its low 32 bits plus a 2-bit epoch.
void ext2Class::KeepColumns(Ext2Entry& entry, const std::uint8_t* inode) const {
    entry.columnsKept = true;
    entry.inodeMode = ext2inode::Mode(inode);
    entry.timeEpochs = 0;
    for (int i = 0; i < 3; ++i) {
        // The seconds are the signed base field plus 2^32 times the epoch.
        const std::int64_t seconds =
            ext2inode::Time(inode, geo_.inodeSize, kColumnTimes[i]).seconds;
        const auto low = static_cast<std::uint32_t>(seconds);
        entry.timeLow[i] = low;
        // The low half, read as signed, is taken off and the rest is shifted down. 2^32 + 5 gives
        // low 5 and epoch 1; -1 gives low 0xFFFFFFFF and epoch 0; 2^31 gives low 0x80000000, read
        // as -2^31, so epoch 1.
        const auto epoch = (seconds - static_cast<std::int32_t>(low)) >> 32;
        // Time i takes bits 2i and 2i+1; only epochs 0 to 3 survive the mask.
        entry.timeEpochs = static_cast<std::uint8_t>(entry.timeEpochs | (epoch & 3) << (2 * i));
    }
}

// A version within copies_ picks the bytes of that kept copy. Any other version, negative ones
// included, reads the live table, and only for entries marked inTable.
bool ext2Class::InodeOf(const Ext2Entry& entry, std::vector<std::uint8_t>& out) {
    if (entry.version >= 0 && static_cast<std::size_t>(entry.version) < copies_.size()) {
        out = copies_[static_cast<std::size_t>(entry.version)].bytes;
        return true;
    }
    return entry.inTable && ReadInodeNumber(entry.inode, out);
}

// Reads inode `index` of the table that starts at `tableBlock` through a window of cached table
// blocks, so calls in table order mostly hit memory.
bool ext2Class::ReadInode(std::uint64_t tableBlock, std::uint32_t index,
                          std::vector<std::uint8_t>& out) {
    if (!volume_.HasSource() || geo_.blockSize == 0 || tableBlock == 0) return false;
    const std::uint64_t bs = geo_.blockSize;
    // With 256-byte inodes and 4096-byte blocks, index 20 is byte 5120 of the table: block
    // tableBlock + 1, 1024 bytes in.
    const std::uint64_t byteInTable = std::uint64_t{index} * geo_.inodeSize;
    const std::uint64_t block = tableBlock + byteInTable / bs;
    // The window holds blocks from inodeWindowBlock_ up to, but not including, inodeWindowBlock_ +
    // size / bs; a block outside that range starts a new read.
    if (inodeWindow_.empty() || block < inodeWindowBlock_ ||
        block - inodeWindowBlock_ >= inodeWindow_.size() / bs) {
        // Listings and saves go through the inodes in table order: one read
        // serves the next inodes too. It stays inside the part of the table
        // that holds inodes in use, which the scan has read already.
        std::uint64_t count = 1;
        // An index past one group, or a group size of zero, leaves group at descriptors_.size().
        // That means no group, and the read stays at one block.
        const std::uint64_t group = index < geo_.inodesPerGroup && geo_.inodesPerGroup
                                        ? FindTableGroup(tableBlock)
                                        : descriptors_.size();
        if (group < descriptors_.size()) {
            const std::uint64_t used =
                std::min<std::uint64_t>(descriptors_[group].usedInodes, geo_.inodesPerGroup);
            // Blocks holding used inodes, rounded up: 100 inodes of 256 bytes are 25600 bytes, so
            // 7 blocks of 4096. Starting from block 1 of them, the read takes 6 blocks, capped by
            // the window size but never below one.
            const std::uint64_t usedBlocks = (used * geo_.inodeSize + bs - 1) / bs;
            const std::uint64_t at = byteInTable / bs;
            if (at < usedBlocks)
                count = std::min<std::uint64_t>(
                    usedBlocks - at,
                    std::max<std::uint64_t>(1, ext2limits::kInodeWindowBytes / bs));
        }
        // Sized to whole blocks and zero-filled before the read; the window is replaced, never
        // extended.
        inodeWindow_.assign(count * bs, 0);
        volume_.Read(static_cast<std::int64_t>(block * bs), inodeWindow_.data(),
                     static_cast<std::int64_t>(inodeWindow_.size()));
        inodeWindowBlock_ = block;
    }
    const std::uint8_t* at =
        inodeWindow_.data() + (block - inodeWindowBlock_) * bs + byteInTable % bs;
    out.assign(at, at + geo_.inodeSize);
    return true;
}

std::string ext2Class::FormatEntrySize(const Ext2Entry& entry) const {
    return tarnwick::FormatEntrySize(entry.size);
}

// Returns a reference into the ring of kept texts. It stays valid until timeTexts_.size() further
// misses have reused its slot.
const std::string& ext2Class::LocalTimeText(std::int64_t seconds) {
    // The files of a volume often share their times (written by one copy or
    // unpack), and turning a time into local time is a good part of a
    // listing's work: the last few texts are kept. The zone's names and
    // offset are part of the key, so a zone set anew is not answered from
    // texts of the old one.
    for (const TimeText& t : timeTexts_)
        if (t.valid && t.seconds == seconds && t.zoneNames[0] == tzname[0] &&
            t.zoneNames[1] == tzname[1] && t.zoneOffset == timezone)
            return t.text;
    // Slots are replaced in turn, oldest first, however often they were hit.
    TimeText& slot = timeTexts_[nextTimeText_];
    nextTimeText_ = (nextTimeText_ + 1) % timeTexts_.size();
    slot.text = FormatLocalDateTime(seconds);
    slot.seconds = seconds;
    // Read after the conversion, which sets them up on its first call.
    slot.zoneNames[0] = tzname[0];
    slot.zoneNames[1] = tzname[1];
    slot.zoneOffset = timezone;
    slot.valid = true;
    return slot.text;
}

// Returns three local-time texts in kColumnTimes order, then the permission letters; all four stay
// empty when the inode cannot be read.
std::array<std::string, 4> ext2Class::FormatEntryDates(const Ext2Entry& entry) {
    std::array<std::string, 4> out;
    std::int64_t seconds[3];
    std::uint16_t mode = 0;
    if (entry.columnsKept) {
        for (int i = 0; i < 3; ++i)
            seconds[i] = static_cast<std::int32_t>(entry.timeLow[i]) +
                         (static_cast<std::int64_t>((entry.timeEpochs >> (2 * i)) & 3) << 32);
        mode = entry.inodeMode;
    } else {
        // Listings ask for every row: one buffer serves them all.
        std::vector<std::uint8_t>& inode = columnInode_;
        if (!InodeOf(entry, inode)) return out;
        for (int i = 0; i < 3; ++i)
            seconds[i] = ext2inode::Time(inode.data(), geo_.inodeSize, kColumnTimes[i]).seconds;
        mode = ext2inode::Mode(inode.data());
    }
    for (int i = 0; i < 3; ++i) out[static_cast<std::size_t>(i)] = LocalTimeText(seconds[i]);
    // Lowest bit first, so mode 0644 gives -OR-GR-UW-UR; the type bits and the set-id and sticky
    // bits add nothing.
    static const struct {
        std::uint16_t bit;
        const char* letters;
    } kPermissions[] = {{0x001, "-OE"}, {0x002, "-OW"}, {0x004, "-OR"},
                        {0x008, "-GE"}, {0x010, "-GW"}, {0x020, "-GR"},
                        {0x040, "-UE"}, {0x080, "-UW"}, {0x100, "-UR"}};
    for (const auto& p : kPermissions)
        if (mode & p.bit) out[3] += p.letters;
    return out;
}

// Hands the file's bytes to `sink` as pieces with their file offsets, never past entry.size.
// Returns false only when the sink refuses a piece. When `missing` is given, the first reason for
// any gap is written into it.
bool ext2Class::CopyData(
    const Ext2Entry& entry, const std::uint8_t* inode,
    const std::function<bool(std::uint64_t, const std::uint8_t*, std::uint64_t)>& sink,
    std::string* missing) {
    const std::uint64_t size = entry.size;
    const std::uint64_t blockSize = geo_.blockSize;
    // Only the first reason is kept, so later gaps do not hide it.
    auto lack = [missing](const std::string& why) {
        if (missing && missing->empty()) *missing = why;
    };
    if (ext2inode::Flags(inode) & ext2inode::kInlineDataFlag) {
        // Small files keep their bytes in the block map area of the inode,
        // continued in the "system.data" attribute.
        std::uint64_t head = std::min<std::uint64_t>(size, ext2inode::kBlockMapBytes);
        if (!sink(0, inode + ext2inode::kBlockMapOffset, head)) return false;
        if (size <= head) return true;
        Ext2InlineTail tail = FindInlineTail(inode, geo_.inodeSize);
        if (!tail.found) {
            // Missing inline bytes are reported but are not a failure: the sink has had what could
            // be found.
            lack(tail.elsewhere ? "the inline data continues in an attribute inode, not read"
                                : "the inline data ends before the file's size");
            return true;
        }
        std::uint64_t more = std::min<std::uint64_t>(size - head, tail.size);
        if (!sink(head, inode + tail.offset, more)) return false;
        if (head + more < size) lack("the inline data ends before the file's size");
        return true;
    }
    bool ok = true;
    std::vector<std::uint8_t> buffer;
    // No real file has more data blocks than the volume.
    std::uint64_t blockBudget = geo_.blockCount;
    std::uint64_t overwritten = 0;
    std::uint64_t blocks = 0;
    Ext2BlockMap map = MapFor(entry.version);
    // Copies `remaining` volume bytes from `physical` in pieces of at most kCopyBytes: 2.5 MiB
    // goes as 1, 1 and 0.5 MiB.
    auto copy = [&](std::uint64_t offset, std::uint64_t physical, std::uint64_t remaining) {
        while (remaining > 0) {
            std::uint64_t n = std::min(remaining, kCopyBytes);
            buffer.resize(n);
            // A failed read leaves zeros; the file keeps its length and layout.
            if (!volume_.Read(static_cast<std::int64_t>(physical), buffer.data(),
                              static_cast<std::int64_t>(n))) {
                // Name the first byte that failed, not the start of this piece.
                const auto bad = volume_.UnreadableWithin(static_cast<std::int64_t>(physical),
                                                          static_cast<std::int64_t>(n));
                lack(Format(
                    "unreadable at byte %llu of the volume",
                    static_cast<unsigned long long>(
                        bad.empty() ? physical : static_cast<std::uint64_t>(bad.front().offset))));
            }
            // Sunk even after a failed read, so later offsets keep their place in the file.
            if (!sink(offset, buffer.data(), n)) return false;
            offset += n;
            physical += n;
            remaining -= n;
        }
        return true;
    };
    // Only the logical blocks the size needs are mapped: 5000 bytes in 4096-byte blocks is 2
    // blocks.
    map.ForEachRun(inode, (size + blockSize - 1) / blockSize, [&](const Ext2DataRun& run) {
        if (run.zeros) return true;  // a hole: reads as zeros
        std::uint64_t count = std::min(run.blockCount, blockBudget);
        blockBudget -= count;
        blocks += count;
        // Clipped to the file size so the last block's slack is not copied: logical block 1 of a
        // 5000-byte file ends at 5000, not 8192.
        const std::uint64_t end = std::min(size, (run.logicalBlock + count) * blockSize);
        // A deleted file's blocks that live files own now are left as zeros.
        std::vector<std::pair<std::uint64_t, std::uint64_t>> owned;
        // Owned ranges are taken as [first, last) physical blocks inside this run, in ascending
        // order, as the loop below steps through them.
        if (entry.deleted && ownership_) owned = ownership_->OwnedWithin(run.physicalBlock, count);
        std::uint64_t at = run.physicalBlock;
        // A zero-length end marker at the run's end makes the loop copy the part after the last
        // owned range, and it adds nothing to `overwritten`.
        owned.push_back({run.physicalBlock + count, run.physicalBlock + count});
        for (const auto& [first, last] : owned) {
            // Take a run at physical block 100, 10 blocks long, logical 0, with blocks 103 to 104
            // owned (the range 103 to 105). Blocks 100 to 102 are copied at offset 0, two blocks
            // count as overwritten, then blocks 105 to 109 are copied at offset 5 blocks.
            std::uint64_t offset = (run.logicalBlock + (at - run.physicalBlock)) * blockSize;
            std::uint64_t stop = (run.logicalBlock + (first - run.physicalBlock)) * blockSize;
            // Pieces starting at or past the end are skipped; a refused sink stops every run.
            if (offset < end && !copy(offset, at * blockSize, std::min(stop, end) - offset)) {
                ok = false;
                return false;
            }
            overwritten += last - first;
            at = last;
        }
        // Returning false ends the runs once the block budget is used up.
        return blockBudget > 0;
    });
    if (map.MapReadFailed()) lack("a block of the file's map could not be read");
    if (overwritten > 0)
        lack(Format("partly overwritten: %llu of %llu blocks now belong to live files",
                    static_cast<unsigned long long>(overwritten),
                    static_cast<unsigned long long>(blocks)));
    return ok;
}

// Conditions with nothing usable to copy fail before the output is created. All others are saved,
// and marked incomplete where CopyData or the encryption condition says so.
void ext2Class::SaveEntry(RecoveredFile& out, const Ext2Entry& entry) {
    switch (entry.condition) {
        case Ext2Condition::Special:
            out.Fail("a device, FIFO or socket has no contents to save");
            return;
        case Ext2Condition::Lost:
            out.Fail("deleted: its inode no longer says where its data was");
            return;
        case Ext2Condition::InodeReused:
            out.Fail("deleted: its inode belongs to another file now");
            return;
        case Ext2Condition::Overwritten:
            out.Fail("overwritten: its blocks belong to live files now");
            return;
        default:
            break;
    }
    std::vector<std::uint8_t> inode;
    if (!InodeOf(entry, inode)) {
        out.Fail("the inode cannot be read");
        return;
    }
    if (!out.Create()) return;
    std::string missing;
    // IsFastLink has checked that the size fits the block map area, so this write stays inside the
    // inode.
    if (IsLink(entry) && IsFastLink(inode.data(), geo_.blockSize, geo_.clusterRatio)) {
        // Saved as a file holding the link's target.
        out.WriteAt(0, inode.data() + ext2inode::kBlockMapOffset,
                    static_cast<std::size_t>(entry.size));
    } else {
        bool ok = CopyData(
            entry, inode.data(),
            [&out](std::uint64_t offset, const std::uint8_t* data, std::uint64_t n) {
                return out.WriteAt(offset, data, static_cast<std::size_t>(n));
            },
            &missing);
        // Extending to the recorded size leaves holes, including one at the end, as zeros.
        if (ok) out.SetLength(entry.size);
    }
    if (!missing.empty()) out.MarkIncomplete(missing);
    if (entry.condition == Ext2Condition::Encrypted)
        out.MarkIncomplete("encrypted (fscrypt): saved as stored, not decrypted");
    using ext2inode::TimeField;
    // The saved file takes the inode's access and modification times; the change time is not
    // carried over.
    auto access = ext2inode::Time(inode.data(), geo_.inodeSize, TimeField::Access);
    auto modification = ext2inode::Time(inode.data(), geo_.inodeSize, TimeField::Modification);
    out.SetTimes(FileTime{access.seconds, access.nanoseconds},
                 FileTime{modification.seconds, modification.nanoseconds});
}

// Conditions other than Whole have fixed texts; a whole entry gets a note only when it is a link.
std::string ext2Class::Note(const Ext2Entry& entry) {
    switch (entry.condition) {
        case Ext2Condition::Encrypted:
            return "encrypted (fscrypt), saved as stored";
        case Ext2Condition::InlineElsewhere:
            return "inline data continued outside the inode, not read";
        case Ext2Condition::Special: {
            const std::uint16_t type = entry.mode & ext2inode::kTypeMask;
            return type == ext2inode::kCharDevice    ? "character device, not saved"
                   : type == ext2inode::kBlockDevice ? "block device, not saved"
                   : type == ext2inode::kFifo        ? "FIFO, not saved"
                                                     : "socket, not saved";
        }
        case Ext2Condition::Overwritten:
            return "overwritten";
        case Ext2Condition::PartlyOverwritten:
            return "partly overwritten";
        case Ext2Condition::InodeReused:
            return "overwritten (its inode belongs to another file now)";
        case Ext2Condition::Lost:
            return "contents lost (the inode was cleared, no earlier copy survives)";
        case Ext2Condition::Whole:
            break;
    }
    if (!IsLink(entry)) return {};
    // A target longer than 4096 bytes is refused by ReadSmallFile and shows as an empty name.
    auto target = ReadSmallFile(entry, 4096);
    std::string text = target ? std::string(target->begin(), target->end()) : std::string();
    return "symbolic link to " + Ext2NameToUtf8(text) + ", saved as a file holding its target";
}

// Returns the whole file in memory when its size is within `limit`. Special files and entries with
// no usable inode give nullopt.
std::optional<std::vector<std::uint8_t>> ext2Class::ReadSmallFile(const Ext2Entry& entry,
                                                                  std::size_t limit) {
    if (entry.size > limit || IsSpecial(entry) || entry.condition == Ext2Condition::Lost ||
        entry.condition == Ext2Condition::InodeReused)
        return std::nullopt;
    std::vector<std::uint8_t> inode;
    if (!InodeOf(entry, inode)) return std::nullopt;
    // Zero-filled, so holes and parts that were unreadable or missing read as zeros.
    std::vector<std::uint8_t> out(static_cast<std::size_t>(entry.size), 0);
    if (IsLink(entry) && IsFastLink(inode.data(), geo_.blockSize, geo_.clusterRatio)) {
        std::copy(
            inode.begin() + ext2inode::kBlockMapOffset,
            inode.begin() + ext2inode::kBlockMapOffset + static_cast<std::ptrdiff_t>(out.size()),
            out.begin());
        return out;
    }
    // CopyData never sinks past entry.size, so the offsets stay inside `out`. Its result and
    // reasons are not used here, and partial data is returned as it is.
    CopyData(
        entry, inode.data(),
        [&out](std::uint64_t offset, const std::uint8_t* data, std::uint64_t n) {
            std::copy(data, data + n, out.begin() + static_cast<std::ptrdiff_t>(offset));
            return true;
        },
        nullptr);
    return out;
}

// An unknown key changes nothing; FindEntry hands out a const pointer, hence the cast.
void ext2Class::RenameEntry(std::int64_t key, const std::string& name) {
    Ext2Entry* e = const_cast<Ext2Entry*>(FindEntry(key));
    if (e) e->name = name;
}

}  // namespace tarnwick
