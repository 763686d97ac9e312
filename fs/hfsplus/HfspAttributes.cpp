// HFSP: the attributes B-tree (where macOS keeps a compressed file's
// "com.apple.decmpfs" attribute) and the files that are not what their own
// catalog record holds: hard links, whose contents live in an "iNode" record
// of the private folder, and compressed files.
#include <algorithm>
#include <cstdlib>

#include "core/Bytes.h"
#include "core/Text.h"
#include "fs/hfsplus/Decmpfs.h"
#include "fs/hfsplus/HFSP.h"

namespace tarnwick {
namespace {

// This is the offset passed to ForkFromHeader and AddForkOverflow for the attributes file (file ID
// 8).
constexpr int kAttributesForkOffset = 352;
constexpr std::uint32_t kAttributesFileId = 8;
constexpr std::uint32_t kRootFolderId = 2;
// Inline attribute data: record type, 8 reserved bytes, the size, the data.
constexpr std::uint32_t kInlineRecord = 0x10;
// A fork-data attribute record is the type, 4 more bytes, and then an 80-byte fork: an 8-byte
// size, 8 further bytes, then eight start/count descriptors.
constexpr std::uint32_t kForkRecord = 0x20;
const std::u16string kDecmpfsName = u"com.apple.decmpfs";
// The folder that holds the iNode records of hard-linked files.
const std::u16string kPrivateFolder = std::u16string(4, u'\0') + u"HFS+ Private Data";
const std::u16string kINodePrefix = u"iNode";

}  // namespace

bool HFSP::LoadAttributes() {
    // Cleared first so that a second load keeps nothing from an earlier pass, even when it returns
    // false early.
    decmpfs.clear();
    if (!volume.HasSource() || blockSize == 0) return false;
    attributesFork = ForkFromHeader(kAttributesForkOffset);
    AddForkOverflow(attributesFork, kAttributesFileId, kAttributesForkOffset);
    if (attributesFork.Empty()) return false;
    std::uint64_t nodeSize = 0, perNode = 0;
    std::vector<BTreeNodeEntry> nodes;
    ListTreeNodes(attributesFork, nodeSize, perNode, nodes, false,
                  deepMode ? std::optional<HfsTreeKind>(HfsTreeKind::Attributes) : std::nullopt);
    // A node size of zero means the tree's nodes could not be sized, so no node is read.
    if (nodeSize == 0) return false;
    std::vector<std::uint8_t> node(nodeSize);
    for (const BTreeNodeEntry& entry : nodes) {
        // Only leaf nodes (kind -1) are read for attribute records. Each listed leaf is reread
        // into one reused buffer of nodeSize bytes.
        if (entry.nodeKind != -1) continue;
        attributesFork.Read(volume, entry.nodeNumber * nodeSize, node.data(), nodeSize);
        for (std::uint16_t r : entry.recordOffsets) TakeAttributeRecord(node, r);
    }
    return true;
}

void HFSP::TakeAttributeRecord(const std::vector<std::uint8_t>& node, std::uint32_t r) {
    const std::uint64_t size = node.size();
    // Key: length, padding, file ID, start block, name length, name.
    if (r + 14u > size) return;
    const std::uint8_t* key = node.data() + r;
    const std::uint16_t keyLength = Be16(key);
    const std::uint32_t fileId = Be32(key + 4);
    const std::uint16_t nameLength = Be16(key + 12);
    // Only the decmpfs attribute is kept: its name must match kDecmpfsName in length and in every
    // UTF-16 unit.
    if (nameLength != kDecmpfsName.size() || r + 14u + 2u * nameLength > size) return;
    for (std::uint16_t i = 0; i < nameLength; ++i)
        if (Be16(key + 14 + 2 * i) != kDecmpfsName[i]) return;
    // Record data starts after the 2-byte key length field plus keyLength bytes. The 16 bytes
    // checked cover the inline header.
    const std::uint64_t data = static_cast<std::uint64_t>(r) + 2 + keyLength;
    if (data + 16 > size) return;
    const std::uint32_t type = Be32(node.data() + data);
    DecmpfsAttribute attribute;
    if (type == kInlineRecord) {
        // An inline size past the record's node keeps only what the node holds.
        const std::uint64_t stated = Be32(node.data() + data + 12);
        // For example, a stated size of 5000 in a 4096-byte node with data at 200 keeps 4096 - 200
        // - 16 = 3880 bytes.
        const std::uint64_t held = std::min<std::uint64_t>(stated, size - data - 16);
        attribute.bytes.assign(node.begin() + static_cast<std::ptrdiff_t>(data + 16),
                               node.begin() + static_cast<std::ptrdiff_t>(data + 16 + held));
    } else if (type == kForkRecord) {
        // The 8 leading bytes plus the 80-byte fork must fit inside the node.
        if (data + 8 + 80 > size) return;
        const std::uint8_t* fork = node.data() + data + 8;
        attribute.forkSize = Be64(fork);
        for (int d = 0; d < 8; ++d) {
            std::uint32_t start = Be32(fork + 16 + 8 * d), count = Be32(fork + 20 + 8 * d);
            // Descriptors with a zero count are dropped one by one, so a later non-empty
            // descriptor is still kept.
            if (count != 0) attribute.forkExtents.push_back({start, count});
        }
    } else {
        return;
    }
    // emplace keeps the first attribute found for a file ID, so a later duplicate is dropped.
    decmpfs.emplace(fileId, std::move(attribute));
}

void HFSP::ResolveSpecialFiles() {
    // If several folders match, the last one iterated wins.
    std::uint32_t privateFolder = 0;
    for (const auto& [cnid, record] : records)
        if (record.IsFolder() && record.parentId == kRootFolderId && record.name == kPrivateFolder)
            privateFolder = cnid;
    // iNode number -> the iNode record's catalog ID.
    std::unordered_map<std::uint32_t, std::uint32_t> inodes;
    if (privateFolder != 0) {
        for (const auto& [cnid, record] : records) {
            // iNode records are files in the private folder named iNode plus 1 to 10 decimal
            // digits, and the number must fit 32 bits. For example, iNode4294967296 is skipped.
            if (!record.IsFile() || record.parentId != privateFolder ||
                record.name.compare(0, kINodePrefix.size(), kINodePrefix) != 0)
                continue;
            std::string digits = Utf16ToUtf8(record.name.substr(kINodePrefix.size()));
            if (digits.empty() || digits.size() > 10 ||
                !std::all_of(digits.begin(), digits.end(),
                             [](char c) { return c >= '0' && c <= '9'; }))
                continue;
            const unsigned long long number = std::strtoull(digits.c_str(), nullptr, 10);
            if (number <= UINT32_MAX) inodes.emplace(static_cast<std::uint32_t>(number), cnid);
        }
    }
    for (auto& [cnid, record] : records) {
        if (!record.IsFile()) continue;
        if (record.IsHardLink()) {
            auto it = inodes.find(record.special);
            // A link whose iNode is the link itself is left with linkTarget 0, which ContentRecord
            // treats as missing.
            if (it != inodes.end() && it->second != cnid) record.linkTarget = it->second;
        }
        if (!record.IsCompressed()) continue;
        auto attribute = decmpfs.find(cnid);
        if (attribute == decmpfs.end()) continue;
        // Inline bytes are used when present. Otherwise the first 16 bytes are read from the
        // attribute's own fork, whose stated size must be at least 16.
        std::vector<std::uint8_t> head = attribute->second.bytes;
        if (head.empty() && attribute->second.forkSize >= 16 &&
            !attribute->second.forkExtents.empty()) {
            HfsFork fork(blockSize, volumeBlocks);
            for (const HfsExtent& e : attribute->second.forkExtents)
                fork.AddExtent(e.startBlock, e.blockCount);
            head.resize(16);
            fork.Read(volume, 0, head.data(), 16);
        }
        // Only a header that ReadDecmpfsHeader accepts sets the type. Otherwise compressionType
        // stays 0, which Note reports as a missing attribute.
        if (auto header = ReadDecmpfsHeader(head)) {
            record.compressionType = header->type;
            record.uncompressedSize = header->size;
        }
    }
}

const HfsRecord* HFSP::ContentRecord(const HfsRecord& record) const {
    if (!record.IsHardLink()) return &record;
    // A hard link with no resolved iNode has no content record.
    if (record.linkTarget == 0) return nullptr;
    return FindRecord(record.linkTarget);
}

std::uint64_t HFSP::ContentSize(const HfsRecord& record) const {
    const HfsRecord* content = ContentRecord(record);
    // Without a content record, the link's own logical size is given.
    if (!content) return record.logicalSize;
    return content->compressionType != 0 ? content->uncompressedSize : content->logicalSize;
}

bool HFSP::HasOwnResourceFork(const HfsRecord& record) const {
    if (!record.IsFile() || record.resourceSize == 0) return false;
    // When DecmpfsInResourceFork holds for the compression type, the resource fork carries the
    // compressed data and is not listed as a file of its own.
    return !(record.compressionType != 0 && DecmpfsInResourceFork(record.compressionType));
}

std::string HFSP::Note(const HfsRecord& record) const {
    if (!record.IsFile()) return "";
    // Folder links are checked before ContentRecord because their type is not 'hlnk', so
    // ContentRecord would return the record itself.
    if (record.fileType == HfsRecord::kFolderLinkType)
        return "a hard link to a folder: its contents are listed under the private folder";
    const HfsRecord* content = ContentRecord(record);
    if (!content) return "a hard link whose iNode record is missing";
    if (!content->IsCompressed()) return "";
    // A compressed file with compressionType 0 had no decmpfs header read in ResolveSpecialFiles.
    if (content->compressionType == 0)
        return "compressed, but its com.apple.decmpfs attribute is missing";
    if (!DecmpfsDecodes(content->compressionType))
        return "compressed (" + DecmpfsMethod(content->compressionType) + "), not supported";
    return "";
}

}  // namespace tarnwick
