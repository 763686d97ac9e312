/*
 * Reads ext2 directory blocks: WalkDirectoryRecords follows the chain of record lengths and
 * reports each record in use. When rules.removed is set it also scans the slack inside records,
 * and the rest of a broken chain, for removed records still readable there. SearchHidden does that
 * scan by trying every 4-byte position against strict checks. LooksLikeDirectoryBlock judges
 * whether a whole block chains exactly as a list of names.
 */
#include "fs/ext2/Ext2DirectoryBlock.h"

#include <algorithm>

#include "core/Bytes.h"

namespace tarnwick {

namespace {
// A record header: inode (4 bytes), record length (2), then the name length and, with file types,
// the file type.
constexpr std::size_t kHeader = 8;
constexpr std::size_t kMaxName = 255;
// Without file types the name length is 16 bits; no real name is longer.
constexpr std::size_t kMaxOldStyleName = 1024;

std::size_t OwnSize(std::size_t nameLength) {
    // Header plus name, rounded up to 4 bytes: a 5-byte name needs 16.
    return (kHeader + nameLength + 3) & ~std::size_t{3};
}

struct Raw {
    std::uint32_t inode;
    std::size_t recordLength;
    std::size_t nameLength;
    std::uint8_t fileType;
};

Raw ReadRaw(const std::uint8_t* e, bool fileTypeFeature) {
    // With the file-type feature the name length is the byte at 6 and the type the byte at 7;
    // without it the length is 16 bits and the type is 0.
    std::size_t nameLength = fileTypeFeature ? e[6] : Le16(e + 6);
    return {Le32(e), Le16(e + 4), nameLength, fileTypeFeature ? e[7] : std::uint8_t{0}};
}

bool PlainName(const char* name, std::size_t length) {
    for (std::size_t i = 0; i < length; ++i)
        if (name[i] == '\0' || name[i] == '/') return false;
    // Rejects names holding NUL or '/', and the "." and ".." entries.
    return !(length == 1 && name[0] == '.') && !(length == 2 && name[0] == '.' && name[1] == '.');
}

// Removed records in [start, end) of a block of `size` bytes.
void SearchHidden(const std::uint8_t* bytes, std::size_t size, std::size_t start, std::size_t end,
                  const Ext2DirRules& rules,
                  const std::function<void(const Ext2DirRecord&)>& visit) {
    // Records start on 4-byte bounds, so each failed position moves on by 4; a found record is
    // skipped whole so its name is not searched again.
    std::size_t pos = (start + 3) & ~std::size_t{3};
    while (pos + kHeader < end) {
        Raw r = ReadRaw(bytes + pos, rules.fileTypeFeature);
        const char* name = reinterpret_cast<const char*>(bytes + pos + kHeader);
        std::size_t own = OwnSize(r.nameLength);
        // Since a removed record's bytes may be overwritten in part, each field must pass: inode
        // in range, name 1 to 255 bytes inside the range, aligned length that holds the name and
        // stays in the block, and a known file type.
        bool valid = r.inode >= 1 && r.inode <= rules.inodeLimit && r.nameLength >= 1 &&
                     r.nameLength <= kMaxName && kHeader + r.nameLength <= end - pos &&
                     r.recordLength % 4 == 0 && r.recordLength >= own &&
                     r.recordLength <= size - pos &&
                     (!rules.fileTypeFeature || (r.fileType >= 1 && r.fileType <= 7)) &&
                     PlainName(name, r.nameLength);
        if (!valid) {
            pos += 4;
            continue;
        }
        Ext2DirRecord record;
        record.inode = r.inode;
        record.fileType = r.fileType;
        record.name = name;
        record.nameLength = r.nameLength;
        record.removed = true;
        visit(record);
        pos += own;
    }
}
}  // namespace

void WalkDirectoryRecords(const std::uint8_t* bytes, std::size_t size, const Ext2DirRules& rules,
                          const std::function<void(const Ext2DirRecord&)>& visit) {
    // A block whose first record is empty and spans the whole block is an index node and yields no
    // records.
    std::size_t offset = 0;
    // An index node: one empty record over the whole block, then index entries.
    if (size >= kHeader && Le32(bytes) == 0 && Le16(bytes + 4) == size &&
        ReadRaw(bytes, rules.fileTypeFeature).nameLength == 0)
        return;
    int position = 0;
    bool broken = false;
    while (offset + kHeader <= size) {
        const std::uint8_t* e = bytes + offset;
        Raw r = ReadRaw(e, rules.fileTypeFeature);
        // A zero length cannot advance; the chain ends here and the rest is searched for removed
        // records.
        if (r.recordLength == 0) {
            broken = true;
            break;
        }
        if (r.nameLength == 0) {
            // An empty record (the checksum tail, an emptied block) may still
            // hide removed ones; anything else ends the chain.
            if (r.inode != 0 || r.recordLength < kHeader || r.recordLength % 4 != 0 ||
                r.recordLength > size - offset) {
                broken = true;
                break;
            }
            if (rules.removed)
                SearchHidden(bytes, size, offset + kHeader, offset + r.recordLength, rules, visit);
            offset += r.recordLength;
            ++position;
            continue;
        }
        // A name longer than any real one, an inode beyond the volume, or a name past the block
        // end means the chain is damaged.
        if ((!rules.fileTypeFeature && r.nameLength > kMaxOldStyleName) ||
            (rules.fileTypeFeature && r.inode > rules.inodeLimit) ||
            offset + kHeader + r.nameLength > size) {
            broken = true;
            break;
        }
        Ext2DirRecord record;
        record.inode = r.inode;
        record.fileType = r.fileType;
        record.name = reinterpret_cast<const char*>(e + kHeader);
        record.nameLength = r.nameLength;
        // A removed first record keeps its name but loses its inode.
        if (r.inode != 0) visit(record);
        std::size_t own = OwnSize(r.nameLength);
        std::size_t step = r.recordLength;
        // A length smaller than the record's own size would step back inside the name; stepping by
        // the record's own size moves past it, as when a length of 12 meets a 5-byte name needing
        // 16.
        if (rules.fileTypeFeature && r.recordLength < own + 4) step = own;
        // In an index root the ".." record spans the index data, which is not searched for names.
        bool indexRoot = rules.indexRoot && position == 1 && record.IsDotDot();
        if (rules.removed && !indexRoot && r.recordLength > own)
            SearchHidden(bytes, size, offset + own,
                         offset + std::min(r.recordLength, size - offset), rules, visit);
        offset += step;
        ++position;
    }
    if (broken && rules.removed) SearchHidden(bytes, size, offset, size, rules, visit);
}

bool LooksLikeDirectoryBlock(const std::uint8_t* bytes, std::size_t size,
                             const Ext2DirRules& rules) {
    std::size_t offset = 0;
    bool named = false;
    while (offset < size) {
        if (size - offset < kHeader) return false;
        Raw r = ReadRaw(bytes + offset, rules.fileTypeFeature);
        if (r.recordLength < kHeader + (r.nameLength ? 1 : 0) || r.recordLength % 4 != 0 ||
            r.recordLength > size - offset)
            return false;
        if (r.nameLength == 0) {
            // Only the checksum tail or an emptied record is nameless; an
            // index node is no list of names.
            if (r.inode != 0 || (offset == 0 && r.recordLength == size)) return false;
        } else {
            if (r.nameLength > kMaxName || OwnSize(r.nameLength) > r.recordLength ||
                r.inode > rules.inodeLimit)
                return false;
            if (rules.fileTypeFeature && r.fileType > 7) return false;
            named = true;
        }
        offset += r.recordLength;
    }
    return named;
}

}  // namespace tarnwick
