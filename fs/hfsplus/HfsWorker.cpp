/*
 * Runs the parser's loading steps in a fixed order and provides the walks over the linked records.
 * RunHfsWorker needs the header, the catalog and the extents-overflow tree to load. After that it
 * always runs attributes, catalog walk, special files, linking and tree filling, in that order.
 * Linking sets the firstChild and nextSibling chains that HfsChildren and WalkHfsSubtree follow.
 * The walks use explicit stacks and seen-sets rather than recursion.
 */
#include "fs/hfsplus/HfsWorker.h"

#include <unordered_set>

namespace tarnwick {

std::string RunHfsWorker(HFSP& parser, const VolumeView& volume, int recoveryMode,
                         Reporter* reporter) {
    parser.AttachReader(volume);
    // The && chain stops at the first failed step, so no later load runs without a header or
    // catalog.
    bool ok = parser.ReadVolumeHeader() &&
              (recoveryMode == 1 ? parser.LoadCatalogNodes() : parser.DeepSearchCatalog()) &&
              parser.LoadExtentsOverflow();
    if (!ok) {
        if (reporter) reporter->SetStatus(kHfsWorkAborted);
        return kHfsWorkAborted;
    }
    // Its result is not checked. A volume without an attributes tree still lists, only without
    // decmpfs data.
    parser.LoadAttributes();
    parser.WalkCatalog();
    parser.ResolveSpecialFiles();
    parser.LinkRecords();
    parser.FillTree();
    return kHfsWorkDone;
}

std::vector<std::uint32_t> HfsTopLevel(const HFSP& parser) {
    std::vector<std::uint32_t> ids;
    // Parent ID 2 is the root folder, so the top level is found by scanning every record, not by
    // following the root's chain.
    for (const auto& [cnid, record] : parser.Records())
        if (record.parentId == 2) ids.push_back(cnid);
    return ids;
}

std::vector<std::uint32_t> HfsChildren(const HFSP& parser, std::uint32_t folderId) {
    std::vector<std::uint32_t> ids;
    const HfsRecord* folder = parser.FindRecord(folderId);
    if (!folder || !folder->HasChildren()) return ids;
    std::unordered_set<std::uint32_t> seen;
    // Follows nextSibling until it meets a value below 1, a missing record or an ID already seen.
    // For example, the chain 5, 9, 5 yields {5, 9}.
    for (std::int32_t next = folder->firstChild; next >= 1;) {
        auto id = static_cast<std::uint32_t>(next);
        const HfsRecord* child = parser.FindRecord(id);
        if (!child || !seen.insert(id).second) break;
        ids.push_back(id);
        next = child->nextSibling;
    }
    return ids;
}

void WalkHfsSubtree(const HFSP& parser, std::uint32_t start, const HfsVisitor& visit) {
    struct Frame {
        std::vector<std::uint32_t> ids;
        std::size_t next = 0;
    };
    std::vector<Frame> stack;
    std::vector<std::u16string> path;
    std::unordered_set<std::uint32_t> entered;  // folders already descended into
    // A start of 0 means the top level. A real start is marked entered, so a child chain that
    // loops back to it is not descended again.
    stack.push_back({start == 0 ? HfsTopLevel(parser) : HfsChildren(parser, start), 0});
    if (start != 0) entered.insert(start);
    while (!stack.empty()) {
        Frame& frame = stack.back();
        if (frame.next >= frame.ids.size()) {
            stack.pop_back();
            // path holds one name for each frame above the bottom one, so popping the bottom frame
            // finds path empty.
            if (!path.empty()) path.pop_back();
            continue;
        }
        const HfsRecord* record = parser.FindRecord(frame.ids[frame.next++]);
        if (!record) continue;
        if (!visit(*record, path)) return;
        // A folder is descended at most once, even if it appears in several chains. Its name is
        // pushed with its frame, so its children see it in path.
        if (record->IsFolder() && record->HasChildren() && entered.insert(record->cnid).second) {
            path.push_back(record->name);
            stack.push_back({HfsChildren(parser, record->cnid), 0});
        }
    }
}

}  // namespace tarnwick
