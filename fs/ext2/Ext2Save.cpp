// The file-list columns and extraction of the ext2/3/4 parser.
#include <algorithm>
#include <ctime>

#include "core/RecoveredFile.h"
#include "core/Text.h"
#include "fs/EntryColumns.h"
#include "fs/ext2/Ext2BlockMap.h"
#include "fs/ext2/ext2Class.h"

namespace tarnwick {

namespace {
// Extraction moves data through a buffer of at most this many bytes.
constexpr std::uint64_t kCopyBytes = 1 << 20;

std::string FormatLocalTime(std::int64_t seconds) {
    std::time_t t = static_cast<std::time_t>(seconds);
    std::tm tm{};
    if (!localtime_r(&t, &tm)) return std::string();
    int hour = tm.tm_hour;
    const char* half = "AM";
    if (hour > 12) {
        hour -= 12;
        half = "PM";
    }
    // "%02d/%02d/%d  %02d:%02d AM", built by hand: listings format three per file.
    std::string out;
    out.reserve(24);
    auto two = [&out](int v) {
        out.push_back(static_cast<char>('0' + v / 10 % 10));
        out.push_back(static_cast<char>('0' + v % 10));
    };
    two(tm.tm_mon + 1);
    out.push_back('/');
    two(tm.tm_mday);
    out.push_back('/');
    out += std::to_string(tm.tm_year + 1900);
    out += "  ";
    two(hour);
    out.push_back(':');
    two(tm.tm_min);
    out.push_back(' ');
    out += half;
    return out;
}

}  // namespace

bool ext2Class::ReadInode(std::uint64_t tableBlock, std::uint32_t index,
                          std::vector<std::uint8_t>& out) {
    if (!volume_.HasSource() || geo_.blockSize == 0 || tableBlock == 0) return false;
    // Listings and saves go through the inodes in table order: one block read
    // serves the next inodes too.
    const std::uint64_t byteInTable = std::uint64_t{index} * geo_.inodeSize;
    const std::uint64_t block = tableBlock + byteInTable / geo_.blockSize;
    if (inodeBlock_.size() != geo_.blockSize || inodeBlockNumber_ != block) {
        inodeBlock_.assign(geo_.blockSize, 0);
        volume_.Read(static_cast<std::int64_t>(block * geo_.blockSize), inodeBlock_.data(),
                     geo_.blockSize);
        inodeBlockNumber_ = block;
    }
    const std::uint8_t* at = inodeBlock_.data() + byteInTable % geo_.blockSize;
    out.assign(at, at + geo_.inodeSize);
    return true;
}

std::string ext2Class::FormatEntrySize(const Ext2Entry& entry) const {
    return tarnwick::FormatEntrySize(entry.size);
}

std::array<std::string, 4> ext2Class::FormatEntryDates(const Ext2Entry& entry) {
    std::array<std::string, 4> out;
    std::vector<std::uint8_t> inode;
    if (!ReadInode(entry.tableBlock, entry.indexInGroup, inode)) return out;
    using ext2inode::TimeField;
    out[0] =
        FormatLocalTime(ext2inode::Time(inode.data(), geo_.inodeSize, TimeField::Change).seconds);
    out[1] =
        FormatLocalTime(ext2inode::Time(inode.data(), geo_.inodeSize, TimeField::Access).seconds);
    out[2] = FormatLocalTime(
        ext2inode::Time(inode.data(), geo_.inodeSize, TimeField::Modification).seconds);
    static const struct {
        std::uint16_t bit;
        const char* letters;
    } kPermissions[] = {{0x001, "-OE"}, {0x002, "-OW"}, {0x004, "-OR"},
                        {0x008, "-GE"}, {0x010, "-GW"}, {0x020, "-GR"},
                        {0x040, "-UE"}, {0x080, "-UW"}, {0x100, "-UR"}};
    std::uint16_t mode = ext2inode::Mode(inode.data());
    for (const auto& p : kPermissions)
        if (mode & p.bit) out[3] += p.letters;
    return out;
}

bool ext2Class::CopyData(
    const Ext2Entry& entry, const std::uint8_t* inode,
    const std::function<bool(std::uint64_t, const std::uint8_t*, std::uint64_t)>& sink) {
    const std::uint64_t size = entry.size;
    const std::uint64_t blockSize = geo_.blockSize;
    if (ext2inode::Flags(inode) & ext2inode::kInlineDataFlag) {
        // Small files may keep their bytes in the block map area of the inode.
        std::uint64_t n = std::min<std::uint64_t>(size, ext2inode::kBlockMapBytes);
        return sink(0, inode + ext2inode::kBlockMapOffset, n);
    }
    bool ok = true;
    std::vector<std::uint8_t> buffer;
    // No real file has more data blocks than the volume.
    std::uint64_t blockBudget = geo_.blockCount;
    Ext2BlockMap map(volume_, geo_);
    map.ForEachRun(inode, (size + blockSize - 1) / blockSize, [&](const Ext2DataRun& run) {
        if (run.zeros) return true;  // a hole: reads as zeros
        std::uint64_t blocks = std::min(run.blockCount, blockBudget);
        blockBudget -= blocks;
        std::uint64_t offset = run.logicalBlock * blockSize;
        std::uint64_t physical = run.physicalBlock * blockSize;
        std::uint64_t remaining = std::min(blocks * blockSize, size - offset);
        while (remaining > 0) {
            std::uint64_t n = std::min(remaining, kCopyBytes);
            buffer.resize(n);
            // A failed read leaves zeros; the file keeps its length and layout.
            volume_.Read(static_cast<std::int64_t>(physical), buffer.data(),
                         static_cast<std::int64_t>(n));
            if (!sink(offset, buffer.data(), n)) {
                ok = false;
                return false;
            }
            offset += n;
            physical += n;
            remaining -= n;
        }
        return blockBudget > 0;
    });
    return ok;
}

void ext2Class::SaveEntry(RecoveredFile& out, const Ext2Entry& entry) {
    std::vector<std::uint8_t> inode;
    if (!ReadInode(entry.tableBlock, entry.indexInGroup, inode)) {
        out.Fail("the inode cannot be read");
        return;
    }
    if (!out.Create()) return;
    bool ok = CopyData(entry, inode.data(),
                       [&out](std::uint64_t offset, const std::uint8_t* data, std::uint64_t n) {
                           return out.WriteAt(offset, data, static_cast<std::size_t>(n));
                       });
    // Extending to the recorded size leaves holes, including one at the end, as zeros.
    if (ok) out.SetLength(entry.size);
    using ext2inode::TimeField;
    auto access = ext2inode::Time(inode.data(), geo_.inodeSize, TimeField::Access);
    auto modification = ext2inode::Time(inode.data(), geo_.inodeSize, TimeField::Modification);
    out.SetTimes(FileTime{access.seconds, access.nanoseconds},
                 FileTime{modification.seconds, modification.nanoseconds});
}

std::optional<std::vector<std::uint8_t>> ext2Class::ReadSmallFile(const Ext2Entry& entry,
                                                                  std::size_t limit) {
    if (entry.size > limit) return std::nullopt;
    std::vector<std::uint8_t> inode;
    if (!ReadInode(entry.tableBlock, entry.indexInGroup, inode)) return std::nullopt;
    std::vector<std::uint8_t> out(static_cast<std::size_t>(entry.size), 0);
    CopyData(entry, inode.data(),
             [&out](std::uint64_t offset, const std::uint8_t* data, std::uint64_t n) {
                 std::copy(data, data + n, out.begin() + static_cast<std::ptrdiff_t>(offset));
                 return true;
             });
    return out;
}

void ext2Class::RenameEntry(std::int64_t key, const std::string& name) {
    Ext2Entry* e = const_cast<Ext2Entry*>(FindEntry(key));
    if (e) e->name = name;
}

}  // namespace tarnwick
