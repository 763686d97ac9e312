// HFSP: taking folder and file records from the catalog's leaf nodes, linking
// them into first-child/next-sibling chains and filling the first tree level.
#include <algorithm>
#include <climits>
#include <unordered_map>

#include "core/Bytes.h"
#include "core/Text.h"
#include "fs/hfsplus/HFSP.h"

namespace tarnwick {

namespace {

constexpr std::uint32_t kRootFolderId = 2;
// Bytes of record data read for a folder (up to the BSD mode) and for a file
// (up to the last of the data fork's eight extent descriptors).
constexpr std::uint32_t kFolderDataBytes = 44;
constexpr std::uint32_t kFileDataBytes = 168;
// A whole file record, with the resource fork's descriptors.
constexpr std::uint32_t kFileRecordBytes = 248;

}  // namespace

void HFSP::WalkCatalog() {
    ProgressMax(static_cast<std::int64_t>(catalogNodes.size()));
    if (catalogNodeSize == 0 || blockSize == 0 || !volume.HasSource()) return;
    std::vector<std::uint8_t> node(catalogNodeSize);
    for (std::size_t i = 0; i < catalogNodes.size(); ++i) {
        if (StopNow()) break;
        const BTreeNodeEntry& entry = catalogNodes[i];
        if (entry.nodeKind != -1) continue;
        Progress(static_cast<std::int64_t>(i));
        std::uint64_t nodeBlock = 0;
        if (deepMode) {
            nodeBlock = entry.nodeNumber;
            volume.Read(static_cast<std::int64_t>(nodeBlock * blockSize), node.data(),
                        static_cast<std::int64_t>(node.size()));
        } else {
            std::uint64_t forkOffset = entry.nodeNumber * catalogNodeSize;
            catalogFork.Read(volume, forkOffset, node.data(), node.size());
            std::int64_t volumeOffset = catalogFork.VolumeOffset(forkOffset);
            nodeBlock = volumeOffset < 0 ? 0 : static_cast<std::uint64_t>(volumeOffset) / blockSize;
        }
        for (std::uint16_t r : entry.recordOffsets) TakeCatalogRecord(node, r, nodeBlock);
    }
    stop_.NextStep();
}

bool HFSP::TakeCatalogRecord(const std::vector<std::uint8_t>& node, std::uint32_t r,
                             std::uint64_t nodeBlock) {
    const std::uint64_t size = node.size();
    if (r + 8u > size) return false;
    const std::uint8_t* key = node.data() + r;
    std::uint16_t keyLength = Be16(key);
    std::uint32_t parentId = Be32(key + 2);
    std::uint16_t nameLength = Be16(key + 6);
    if (nameLength == 0 && keyLength == 6 && static_cast<std::uint64_t>(r) + 8 < size)
        return TakeThreadRecord(key, key + 8, size - r - 8);
    if (nameLength == 0 || nameLength > 255) return false;
    if (r + 8u + 2u * nameLength > size) return false;
    std::uint64_t dataOffset = static_cast<std::uint64_t>(r) + keyLength + 2;
    if (dataOffset >= size) return false;
    const std::uint8_t* data = node.data() + dataOffset;
    std::uint16_t type = Be16(data);
    if (type != 1 && type != 2) return false;
    // The fields read must lie inside the node too, or the record is dropped.
    if (dataOffset + (type == 1 ? kFolderDataBytes : kFileDataBytes) > size) return false;

    HfsRecord record;
    record.recordType = type;
    record.parentId = parentId;
    record.cnid = Be32(data + 8);
    // Catalog IDs double as signed links, so an ID above the signed range cannot be linked.
    if (record.cnid == 0 || record.cnid > INT32_MAX) return false;
    record.name.reserve(nameLength);
    for (std::uint16_t i = 0; i < nameLength; ++i)
        record.name.push_back(static_cast<char16_t>(Be16(key + 8 + 2 * i)));
    record.nodeBlock = nodeBlock;
    record.recordOffset = r;
    record.createDate = Be32(data + 12);
    record.contentModDate = Be32(data + 16);
    record.attributeModDate = Be32(data + 20);
    record.accessDate = Be32(data + 24);
    record.fileMode = Be16(data + 42);
    if (type == 2) {
        record.ownerFlags = data[41];
        record.special = Be32(data + 44);
        record.fileType = Be32(data + 48);
        record.creator = Be32(data + 52);
        record.logicalSize = Be64(data + 88);
        record.totalBlocks = Be32(data + 100);
        for (int d = 0; d < 8; ++d) {
            std::uint32_t start = Be32(data + 104 + 8 * d);
            std::uint32_t count = Be32(data + 104 + 8 * d + 4);
            if (start != 0) record.extents.push_back({start, count});
        }
        // The resource fork follows, when the record is whole.
        if (dataOffset + kFileRecordBytes <= size) {
            record.resourceSize = Be64(data + 168);
            record.resourceBlocks = Be32(data + 180);
            for (int d = 0; d < 8; ++d) {
                std::uint32_t start = Be32(data + 184 + 8 * d);
                std::uint32_t count = Be32(data + 184 + 8 * d + 4);
                if (start != 0) record.resourceExtents.push_back({start, count});
            }
        }
    }
    // The first record met for an ID stays.
    records.emplace(record.cnid, std::move(record));
    return true;
}

bool HFSP::TakeThreadRecord(const std::uint8_t* key, const std::uint8_t* data, std::uint64_t room) {
    // Type, reserved, parent ID, then the name's length and characters.
    if (room < 10 || Be16(data) != 3) return false;
    const std::uint32_t folderId = Be32(key + 2);
    const std::uint16_t length = Be16(data + 8);
    if (folderId <= kRootFolderId || folderId > INT32_MAX || length == 0 || length > 255 ||
        10u + 2u * length > room)
        return false;
    FolderThread thread;
    thread.parentId = Be32(data + 4);
    for (std::uint16_t i = 0; i < length; ++i)
        thread.name.push_back(static_cast<char16_t>(Be16(data + 10 + 2 * i)));
    folderThreads.emplace(folderId, std::move(thread));
    return true;
}

void HFSP::AddFolder(std::uint32_t cnid, std::uint32_t parentId, std::u16string name) {
    HfsRecord folder;
    folder.recordType = 1;
    folder.cnid = cnid;
    folder.parentId = parentId;
    folder.name = std::move(name);
    records.emplace(cnid, std::move(folder));
}

std::uint32_t HFSP::AddOrphanFolder() {
    if (records.empty() || records.rbegin()->first >= INT32_MAX) return 0;
    orphanId = static_cast<std::uint64_t>(records.rbegin()->first) + 1;
    const auto orphan = static_cast<std::uint32_t>(orphanId);
    AddFolder(orphan, kRootFolderId, u"ORPHAN_ENTRY");
    return orphan;
}

void HFSP::RestoreLostFolders() {
    auto lost = [&](std::uint32_t id) { return id > kRootFolderId && records.count(id) == 0; };
    std::vector<std::uint32_t> missing;
    for (const auto& [cnid, record] : records)
        if (lost(record.parentId)) missing.push_back(record.parentId);
    bool orphans = false;
    for (std::uint32_t id : missing) {
        // Up the threads while folders are missing; each step adds the
        // folder it stands for, so a loop of threads ends.
        while (lost(id)) {
            auto thread = folderThreads.find(id);
            if (thread == folderThreads.end()) {
                orphans = true;
                break;
            }
            AddFolder(id, thread->second.parentId, thread->second.name);
            id = thread->second.parentId;
        }
    }
    if (!orphans) return;
    const std::uint32_t orphan = AddOrphanFolder();
    if (orphan == 0) return;
    for (auto& [cnid, record] : records)
        if (lost(record.parentId)) record.parentId = orphan;
}

void HFSP::LinkRecords() {
    Status("Maintaining Parent Child....");
    ProgressMax(static_cast<std::int64_t>(records.size()));
    if (deepMode && !records.empty()) {
        LinkDeep();
        stop_.NextStep();
        return;
    }
    RestoreLostFolders();
    const auto count = static_cast<int>(std::min<std::size_t>(records.size(), INT_MAX));
    std::unordered_map<std::uint32_t, std::uint32_t> linkedUnder;
    int position = 0;
    for (auto& [cnid, record] : records) {
        if (StopNow()) break;
        Status(Format("Maintaining Parent Child for record %d of %d....", position, count));
        ++position;
        Progress(position);
        auto parentId = static_cast<std::int32_t>(record.parentId);
        if (parentId <= 0 || record.parentId == cnid) continue;
        auto parentIt = records.find(record.parentId);
        if (parentIt == records.end() || parentIt->second.recordType != 1) continue;
        HfsRecord& parent = parentIt->second;
        if (parent.firstChild == -1) {
            parent.firstChild = static_cast<std::int32_t>(cnid);
            linkedUnder[cnid] = record.parentId;
            continue;
        }
        auto firstIt = records.find(static_cast<std::uint32_t>(parent.firstChild));
        if (firstIt == records.end()) continue;
        // Every chain is made here of records of the map and each record joins
        // one chain once, so the chain's end is always reached: the child
        // becomes the new head unless its folder names it as its own parent.
        if (firstIt->second.nextSibling >= 1 && parent.parentId == cnid) continue;
        record.nextSibling = parent.firstChild;
        parent.firstChild = static_cast<std::int32_t>(cnid);
        linkedUnder[cnid] = record.parentId;
    }
    BreakParentLoops(linkedUnder);
    stop_.NextStep();
}

void HFSP::BreakParentLoops(const std::unordered_map<std::uint32_t, std::uint32_t>& linkedUnder) {
    // Each record hangs under at most one folder, so following the links
    // upwards either ends or runs into a loop (folders naming each other as
    // parent). The record at which a loop closes is taken out of its folder's
    // chain, so that no walk down the tree can go round for ever.
    std::unordered_map<std::uint32_t, std::uint8_t> state;  // 1 on the current path, 2 done
    std::vector<std::uint32_t> path;
    std::vector<std::uint32_t> closers;
    for (const auto& [start, unused] : linkedUnder) {
        path.clear();
        std::uint32_t id = start;
        bool more = true;
        while (more && state[id] == 0) {
            state[id] = 1;
            path.push_back(id);
            auto up = linkedUnder.find(id);
            more = up != linkedUnder.end();
            if (more) id = up->second;
        }
        if (more && state[id] == 1) closers.push_back(id);
        for (std::uint32_t p : path) state[p] = 2;
    }
    for (std::uint32_t id : closers) {
        HfsRecord& child = records[id];
        HfsRecord& parent = records[linkedUnder.at(id)];
        if (parent.firstChild == static_cast<std::int32_t>(id)) {
            parent.firstChild = child.nextSibling >= 1 ? child.nextSibling : -1;
        } else {
            // Chains are made of distinct records, so this walk ends.
            for (std::int32_t at = parent.firstChild; at >= 1;) {
                HfsRecord& previous = records[static_cast<std::uint32_t>(at)];
                if (previous.nextSibling == static_cast<std::int32_t>(id)) {
                    previous.nextSibling = child.nextSibling;
                    break;
                }
                at = previous.nextSibling;
            }
        }
        child.nextSibling = -1;
    }
}

void HFSP::LinkDeep() {
    if (records.rbegin()->first <= 1) return;
    const std::uint32_t orphan = AddOrphanFolder();
    if (orphan == 0) return;

    // Every folder goes under the orphan folder, each file under the folder
    // with the next lower ID; files before the first folder stay reachable
    // behind the first folder in the orphan folder's chain.
    std::uint32_t current = orphan;
    bool folderMet = false;
    for (auto& [cnid, record] : records) {
        if (cnid == orphan) continue;
        HfsRecord& orphanRecord = records[orphan];
        if (record.recordType == 1) {
            record.nextSibling =
                folderMet ? static_cast<std::int32_t>(current) : orphanRecord.firstChild;
            orphanRecord.firstChild = static_cast<std::int32_t>(cnid);
            record.parentId = orphan;
            current = cnid;
            folderMet = true;
        } else {
            HfsRecord& holder = records[current];
            record.nextSibling = holder.firstChild;
            holder.firstChild = static_cast<std::int32_t>(cnid);
        }
    }
}

void HFSP::FillTree() {
    std::int64_t position = 0;
    for (const auto& [cnid, record] : records) {
        if (StopNow()) break;
        if (record.parentId == kRootFolderId && tree) {
            std::string text = Utf16ToUtf8(record.name);
            int icon = 0;
            if (record.recordType == 1) {
                Status(Format("found folder at Node %lld", static_cast<long long>(position)));
                icon = icons ? icons->GetFolderIconIndex() : 0;
            } else {
                Status(Format("found file at Node %lld", static_cast<long long>(position)));
                icon = icons ? icons->GetFileIconIndex(text) : 0;
            }
            TreeItem item = tree->InsertItem(text, icon, icon, topItem);
            tree->SetItemData(item, static_cast<std::int64_t>(cnid));
            if (HasOwnResourceFork(record)) {
                std::string fork = text + ".rsrc";
                int forkIcon = icons ? icons->GetFileIconIndex(fork) : 0;
                TreeItem forkItem = tree->InsertItem(fork, forkIcon, forkIcon, topItem);
                tree->SetItemData(forkItem, kResourceForkKey | cnid);
            }
        }
        if (tree) tree->Expand(topItem, ExpandAction::Expand);
        ++position;
    }
}

}  // namespace tarnwick
