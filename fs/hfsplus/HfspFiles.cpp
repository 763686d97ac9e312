// HFSP: the file-list columns and extracting a file's data fork, following
// the extents-overflow tree past the catalog record's eight extents.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <ctime>

#include "core/RecoveredFile.h"
#include "core/Text.h"
#include "fs/EntryColumns.h"
#include "fs/hfsplus/Decmpfs.h"
#include "fs/hfsplus/HFSP.h"

namespace tarnwick {

namespace {

// Seconds from 1904-01-01 (the HFS+ epoch, UTC for catalog dates) to 1970-01-01.
constexpr std::int64_t kHfsToUnixSeconds = 2082844800;
// Extraction reads at most this much at a time, whatever the file's size.
constexpr std::uint64_t kSaveChunkBytes = 1048576;

std::int64_t HfsToUnix(std::uint32_t hfsDate) {
    return static_cast<std::int64_t>(hfsDate) - kHfsToUnixSeconds;
}

// "MM/DD/YYYY  hh:mm AM|PM" in local time; hours up to 12 keep the AM form.
std::string FormatHfsDate(std::uint32_t hfsDate) {
    std::time_t t = static_cast<std::time_t>(HfsToUnix(hfsDate));
    std::tm tm{};
    if (!localtime_r(&t, &tm)) return "";
    int hour = tm.tm_hour;
    const char* half = "AM";
    if (hour > 12) {
        hour -= 12;
        half = "PM";
    }
    return Format("%02d/%02d/%d  %02d:%02d %s", tm.tm_mon + 1, tm.tm_mday, tm.tm_year + 1900, hour,
                  tm.tm_min, half);
}

std::string PermissionTokens(std::uint16_t mode) {
    static const struct {
        std::uint16_t bit;
        const char* token;
    } kTokens[] = {{0x040, "-Owner:X"}, {0x080, "-Owner:W"}, {0x100, "-Owner:R"},
                   {0x001, "-OX"},      {0x002, "-OW"},      {0x004, "-OR"},
                   {0x008, "-GX"},      {0x010, "-GW"},      {0x020, "-GR"}};
    std::string out;
    for (const auto& t : kTokens)
        if (mode & t.bit) out += t.token;
    return out;
}

}  // namespace

std::array<std::string, 4> HFSP::FormatEntryDates(const HfsRecord& record) const {
    return {FormatHfsDate(record.createDate), FormatHfsDate(record.accessDate),
            FormatHfsDate(record.contentModDate), PermissionTokens(record.fileMode)};
}

std::string HFSP::FormatEntrySize(const HfsRecord& record) const {
    return tarnwick::FormatEntrySize(ContentSize(record));
}

bool HFSP::ExtendFromOverflow(std::uint32_t fileId, std::uint64_t blocksSoFar,
                              std::uint64_t totalBlocks, bool resourceFork) {
    const auto& map = resourceFork ? resourceOverflowMap : overflowMap;
    // Each record found moves the block count forward, so no record is used
    // twice and a cyclic or lying tree ends the loop.
    while (blocksSoFar < totalBlocks) {
        if (blocksSoFar > UINT32_MAX) return false;
        auto it = map.find({fileId, static_cast<std::uint32_t>(blocksSoFar)});
        if (it == map.end()) return false;
        std::uint64_t added = 0;
        for (const HfsExtent& e : it->second.extents) {
            blockList.push_back(e);
            added += e.blockCount;
        }
        if (added == 0) return false;
        blocksSoFar += added;
    }
    return true;
}

bool HFSP::StreamData(const HfsRecord& record,
                      const std::function<bool(const std::uint8_t*, std::uint64_t)>& sink,
                      bool* whole) {
    return StreamFork(record.cnid, false, record.logicalSize, record.totalBlocks, record.extents,
                      sink, whole);
}

bool HFSP::StreamFork(std::uint32_t fileId, bool resourceFork, std::uint64_t size,
                      std::uint32_t totalBlocks, const std::vector<HfsExtent>& extents,
                      const std::function<bool(const std::uint8_t*, std::uint64_t)>& sink,
                      bool* whole) {
    blockList = extents;
    std::uint64_t known = 0;
    for (const HfsExtent& e : blockList) known += e.blockCount;
    if (known < totalBlocks) ExtendFromOverflow(fileId, known, totalBlocks, resourceFork);

    const std::uint64_t chunkBlocks = std::max<std::uint64_t>(1, kSaveChunkBytes / blockSize);
    // One bounded buffer serves every file; a fresh one per file would cost
    // more than the reading when many small files are saved.
    if (readBuffer.size() != chunkBlocks * blockSize) readBuffer.assign(chunkBlocks * blockSize, 0);
    std::vector<std::uint8_t>& buffer = readBuffer;
    std::uint64_t remaining = size;
    bool pastMediumEnd = false;
    for (const HfsExtent& extent : blockList) {
        if (remaining == 0) break;
        // Blocks past the volume's end cannot hold the file's data.
        if (extent.startBlock >= volumeBlocks) continue;
        std::uint64_t count =
            std::min<std::uint64_t>(extent.blockCount, volumeBlocks - extent.startBlock);
        for (std::uint64_t done = 0; done < count && remaining > 0;) {
            std::uint64_t blocks = std::min(chunkBlocks, count - done);
            std::uint64_t first = extent.startBlock + done;
            done += blocks;
            auto offset = static_cast<std::int64_t>(first * blockSize);
            auto length = static_cast<std::int64_t>(blocks * blockSize);
            // A failed read keeps every byte in place: unreadable sectors
            // arrive as zeros (the reader reports them), the rest where it
            // belongs. Only a medium that ends early leaves the file short.
            if (!volume.Read(offset, buffer.data(), length) &&
                length > volume.BytesToMediumEnd() - offset)
                pastMediumEnd = true;
            std::uint64_t n = std::min(blocks * blockSize, remaining);
            if (!sink(buffer.data(), n)) return false;
            remaining -= n;
        }
    }
    if (whole) *whole = remaining == 0 && !pastMediumEnd;
    return true;
}

void HFSP::SaveEntry(RecoveredFile& out, const HfsRecord& record) {
    blockList.clear();
    if (!record.IsFile() || !volume.HasSource() || blockSize == 0) return;
    // A hard link's contents and times are its iNode record's.
    const HfsRecord* found = ContentRecord(record);
    if (!found) {
        out.Fail("a hard link whose iNode record is missing");
        return;
    }
    const HfsRecord content = *found;  // the block list changes while saving
    if (content.IsCompressed()) {
        SaveCompressed(out, content);
        return;
    }
    // An empty file is still a file: it is created with its times.
    if (content.logicalSize != 0 && content.extents.empty()) {
        out.Fail("the file has no extents");
        return;
    }
    if (!out.Create()) return;
    bool whole = true;
    if (content.logicalSize != 0)
        StreamData(
            content,
            [&out](const std::uint8_t* data, std::uint64_t n) {
                return out.Append(data, static_cast<std::size_t>(n));
            },
            &whole);
    if (!whole) out.MarkIncomplete("the extents end before the file's size");
    out.SetTimes(FileTime{HfsToUnix(content.accessDate), 0},
                 FileTime{HfsToUnix(content.contentModDate), 0});
}

void HFSP::SaveCompressed(RecoveredFile& out, const HfsRecord& record) {
    auto attribute = decmpfs.find(record.cnid);
    if (attribute == decmpfs.end() || record.compressionType == 0) {
        out.Fail("compressed, but its com.apple.decmpfs attribute is missing");
        return;
    }
    // An attribute kept in a fork of the attributes file is read whole: it
    // is a header and a little inline data, bounded here.
    std::vector<std::uint8_t> bytes = attribute->second.bytes;
    if (bytes.empty() && attribute->second.forkSize > 0) {
        HfsFork fork(blockSize, volumeBlocks);
        for (const HfsExtent& e : attribute->second.forkExtents)
            fork.AddExtent(e.startBlock, e.blockCount);
        bytes.resize(
            static_cast<std::size_t>(std::min<std::uint64_t>(attribute->second.forkSize, 1 << 20)));
        fork.Read(volume, 0, bytes.data(), bytes.size());
    }
    auto header = ReadDecmpfsHeader(bytes);
    if (!header) {
        out.Fail("compressed, but its com.apple.decmpfs attribute is damaged");
        return;
    }
    if (!out.Create()) return;
    HfsFork resource(blockSize, volumeBlocks);
    for (const HfsExtent& e : record.resourceExtents)
        resource.AddExtent(e.startBlock, e.blockCount);
    std::uint64_t known = 0;
    for (const HfsExtent& e : record.resourceExtents) known += e.blockCount;
    if (known < record.resourceBlocks) {
        std::vector<HfsExtent> saved = blockList;
        blockList.clear();
        ExtendFromOverflow(record.cnid, known, record.resourceBlocks, true);
        for (const HfsExtent& e : blockList) resource.AddExtent(e.startBlock, e.blockCount);
        blockList = std::move(saved);
    }
    // The fork's logical size bounds what is read of it, whatever its extents hold.
    const std::uint64_t resourceSize = std::min(record.resourceSize, resource.Bytes());
    DecmpfsResult result = DecodeDecmpfs(
        *header, bytes,
        [&](std::uint64_t offset, std::uint8_t* data, std::uint64_t count) {
            if (offset > resourceSize || count > resourceSize - offset) {
                std::fill(data, data + count, 0);
                return false;
            }
            return resource.Read(volume, offset, data, count);
        },
        resourceSize,
        [&out](const std::uint8_t* data, std::uint64_t n) {
            return out.Append(data, static_cast<std::size_t>(n));
        });
    if (result.sinkOk && !result.whole) out.MarkIncomplete(result.reason);
    out.SetTimes(FileTime{HfsToUnix(record.accessDate), 0},
                 FileTime{HfsToUnix(record.contentModDate), 0});
}

void HFSP::SaveResourceFork(RecoveredFile& out, const HfsRecord& record) {
    blockList.clear();
    if (!HasOwnResourceFork(record) || !volume.HasSource() || blockSize == 0) return;
    if (record.resourceExtents.empty()) {
        out.Fail("the resource fork has no extents");
        return;
    }
    if (!out.Create()) return;
    bool whole = true;
    StreamFork(
        record.cnid, true, record.resourceSize, record.resourceBlocks, record.resourceExtents,
        [&out](const std::uint8_t* data, std::uint64_t n) {
            return out.Append(data, static_cast<std::size_t>(n));
        },
        &whole);
    if (!whole) out.MarkIncomplete("the extents end before the resource fork's size");
    out.SetTimes(FileTime{HfsToUnix(record.accessDate), 0},
                 FileTime{HfsToUnix(record.contentModDate), 0});
}

std::optional<std::vector<std::uint8_t>> HFSP::ReadSmallFile(const HfsRecord& record,
                                                             std::size_t limit) {
    const HfsRecord* content = ContentRecord(record);
    if (!content || !record.IsFile() || !volume.HasSource() || blockSize == 0 ||
        ContentSize(record) > limit)
        return std::nullopt;
    // Compressed files are not read here (recycle-bin information files
    // are not compressed).
    if (content->IsCompressed()) return std::nullopt;
    const HfsRecord copy = *content;
    std::vector<std::uint8_t> data;
    data.reserve(static_cast<std::size_t>(copy.logicalSize));
    StreamData(copy, [&data](const std::uint8_t* bytes, std::uint64_t n) {
        data.insert(data.end(), bytes, bytes + n);
        return true;
    });
    return data;
}

void HFSP::RenameRecord(std::uint32_t cnid, const std::u16string& name) {
    auto it = records.find(cnid);
    if (it != records.end()) it->second.name = name;
}

}  // namespace tarnwick
