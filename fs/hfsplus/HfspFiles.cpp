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
    return tarnwick::FormatEntrySize(record.logicalSize);
}

bool HFSP::ExtendFromOverflow(std::uint32_t fileId, std::uint64_t blocksSoFar,
                              std::uint64_t totalBlocks) {
    // Each record found moves the block count forward, so no record is used
    // twice and a cyclic or lying tree ends the loop.
    while (blocksSoFar < totalBlocks) {
        if (blocksSoFar > UINT32_MAX) return false;
        auto it = overflowMap.find({fileId, static_cast<std::uint32_t>(blocksSoFar)});
        if (it == overflowMap.end()) return false;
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
    blockList = record.extents;
    std::uint64_t known = 0;
    for (const HfsExtent& e : blockList) known += e.blockCount;
    if (known < record.totalBlocks) ExtendFromOverflow(record.cnid, known, record.totalBlocks);

    const std::uint64_t chunkBlocks = std::max<std::uint64_t>(1, kSaveChunkBytes / blockSize);
    // One bounded buffer serves every file; a fresh one per file would cost
    // more than the reading when many small files are saved.
    if (readBuffer.size() != chunkBlocks * blockSize) readBuffer.assign(chunkBlocks * blockSize, 0);
    std::vector<std::uint8_t>& buffer = readBuffer;
    std::uint64_t remaining = record.logicalSize;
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
            if (volume.Read(offset, buffer.data(), static_cast<std::int64_t>(blocks * blockSize))) {
                std::uint64_t n = std::min(blocks * blockSize, remaining);
                if (!sink(buffer.data(), n)) return false;
                remaining -= n;
                continue;
            }
            // A failed read leaves out only the blocks that cannot be read.
            for (std::uint64_t b = 0; b < blocks && remaining > 0; ++b) {
                auto at = static_cast<std::int64_t>((first + b) * blockSize);
                if (!volume.Read(at, buffer.data(), static_cast<std::int64_t>(blockSize))) continue;
                std::uint64_t n = std::min(blockSize, remaining);
                if (!sink(buffer.data(), n)) return false;
                remaining -= n;
            }
        }
    }
    if (whole) *whole = remaining == 0;
    return true;
}

void HFSP::SaveEntry(RecoveredFile& out, const HfsRecord& record) {
    blockList.clear();
    if (!record.IsFile() || !volume.HasSource() || blockSize == 0) return;
    // An empty file is still a file: it is created with its times.
    if (record.logicalSize != 0 && record.extents.empty()) {
        out.Fail("the file has no extents");
        return;
    }
    if (!out.Create()) return;
    bool whole = true;
    if (record.logicalSize != 0)
        StreamData(
            record,
            [&out](const std::uint8_t* data, std::uint64_t n) {
                return out.Append(data, static_cast<std::size_t>(n));
            },
            &whole);
    if (!whole) out.MarkIncomplete("the extents end before the file's size");
    out.SetTimes(FileTime{HfsToUnix(record.accessDate), 0},
                 FileTime{HfsToUnix(record.contentModDate), 0});
}

std::optional<std::vector<std::uint8_t>> HFSP::ReadSmallFile(const HfsRecord& record,
                                                             std::size_t limit) {
    if (!record.IsFile() || !volume.HasSource() || blockSize == 0 || record.logicalSize > limit)
        return std::nullopt;
    std::vector<std::uint8_t> data;
    data.reserve(static_cast<std::size_t>(record.logicalSize));
    StreamData(record, [&data](const std::uint8_t* bytes, std::uint64_t n) {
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
