#include "fs/fat/FatParser.h"

#include <algorithm>
#include <cstring>

#include "core/Bytes.h"
#include "core/IconLookup.h"
#include "core/RecoveredFile.h"
#include "core/Reporter.h"
#include "core/Text.h"
#include "core/WorkerControl.h"
#include "fs/fat/FatColumns.h"

namespace tarnwick {
namespace {

std::uint8_t ShortNameChecksum(const std::uint8_t* slot) {
    std::uint8_t sum = 0;
    for (int i = 0; i < 11; ++i)
        sum = static_cast<std::uint8_t>(((sum & 1) << 7) + (sum >> 1) + slot[i]);
    return sum;
}

}  // namespace

void FatParser::Attach(const ScanContext& context) {
    reporter_ = context.reporter;
    stop_ = StopCheck(context.control);
    tree_ = context.tree;
    icons_ = context.icons;
}

bool FatParser::Init(const VolumeView& volume, const std::string& rootName) {
    volume_ = volume;
    volumeSize_ = volume.Length();
    if (tree_) {
        int folder = icons_ ? icons_->GetFolderIconIndex() : 0;
        rootItem_ = tree_->InsertItem(rootName, folder, folder, kTreeRoot);
        tree_->SetItemData(rootItem_, -1);
    }
    return true;
}

bool FatParser::LoadBootSector(bool wantFat32) {
    std::fill(std::begin(bootSector_), std::end(bootSector_), 0);
    bootValid_ = false;
    if (!volume_.HasSource()) return false;
    volume_.Read(0, bootSector_, sizeof bootSector_);
    auto geometry = ParseFatBootSector(bootSector_);
    if (!geometry || (geometry->type == FatType::Fat32) != wantFat32) return false;
    geometry_ = *geometry;
    table_.Setup(volume_, geometry_);
    bootValid_ = true;
    return true;
}

bool FatParser::StopRequested() {
    if (stop_()) stopped_ = true;
    return stopped_;
}

std::uint64_t FatParser::ClusterOffset(std::uint32_t cluster) const {
    return geometry_.dataStart + static_cast<std::uint64_t>(cluster - 2) * geometry_.clusterSize;
}

void FatParser::ReadCluster(std::uint32_t cluster, std::vector<std::uint8_t>& buffer) {
    buffer.assign(geometry_.clusterSize, 0);
    volume_.Read(static_cast<std::int64_t>(ClusterOffset(cluster)), buffer.data(),
                 static_cast<std::int64_t>(buffer.size()));
}

const std::vector<FatEntry>& FatParser::FindEntries() {
    entries_.clear();
    liveFolders_.clear();
    deletedFolders_.clear();
    visited_.clear();
    firstClusters_.clear();
    stopped_ = false;
    if (!volume_.HasSource() || geometry_.clusterSize == 0) return entries_;
    WalkRoot();
    // Live folders first: a deleted folder whose first cluster now belongs to
    // a live one must not take that folder's contents.
    while (!stopped_) {
        PendingFolder next;
        if (!liveFolders_.empty()) {
            next = liveFolders_.back();
            liveFolders_.pop_back();
        } else if (!deletedFolders_.empty()) {
            next = deletedFolders_.back();
            deletedFolders_.pop_back();
        } else {
            break;
        }
        WalkChain(next.index, next.cluster, false, next.deleted, next.parentCluster);
    }
    NoteFirstClusters();
    CheckChains();
    return entries_;
}

void FatParser::WalkChain(std::uint32_t folderIndex, std::uint32_t firstCluster, bool isRoot,
                          bool deleted, std::uint32_t parentCluster) {
    Listing listing;
    listing.folderIndex = folderIndex;
    listing.isRoot = isRoot;
    listing.deleted = deleted;
    listing.firstCluster = isRoot ? 0 : firstCluster;
    // A deleted folder's cluster that a chain holds again is someone else's now.
    if (deleted && !driveFormatted_ && table_.InUse(firstCluster)) return;
    bool first = true;
    for (std::uint32_t c = firstCluster; table_.IsDataCluster(c); c = table_.Next(c)) {
        if (StopRequested()) return;
        // Each directory cluster is read once: loops and cross-linked chains end here.
        if (!visited_.insert(c).second) return;
        ReadCluster(c, cluster_);
        // Sectors of the cluster the medium would not give read as zeros; a
        // zero slot there is no end mark: the readable sectors after it still
        // hold entries.
        const auto clusterAt = static_cast<std::int64_t>(ClusterOffset(c));
        std::vector<ByteRange> unreadable =
            volume_.UnreadableWithin(clusterAt, static_cast<std::int64_t>(cluster_.size()));
        // A subfolder's first cluster begins with its "." entry; anything else
        // means the cluster was reused and holds no listing of this folder.
        // An unreadable first sector leaves nothing to tell by: its readable
        // sectors are listed.
        const bool dotUnreadable = !unreadable.empty() && unreadable.front().offset == clusterAt;
        if (!isRoot && first && !dotUnreadable && cluster_[0] != '.') return;
        // A deleted folder's listing also names its parent: a cluster that
        // names another was taken by a folder made later.
        if (!isRoot && first && deleted && !dotUnreadable &&
            !ListsParent(cluster_.data(), parentCluster))
            return;
        first = false;
        std::size_t at = 0;
        for (const ByteRange& r : unreadable) {
            auto begin = static_cast<std::size_t>(r.offset - clusterAt);
            if (begin > at && !WalkSlots(cluster_.data() + at, (begin - at) / 32 * 32, listing))
                return;
            listing.names.Clear();
            at = std::max(at, (begin + static_cast<std::size_t>(r.length) + 31) / 32 * 32);
        }
        if (at < cluster_.size() && !WalkSlots(cluster_.data() + at, cluster_.size() - at, listing))
            return;
        if (driveFormatted_) return;
    }
}

bool FatParser::ListsParent(const std::uint8_t* cluster, std::uint32_t parentCluster) const {
    if (geometry_.clusterSize < 64) return false;
    const std::uint8_t* dots = cluster + 32;
    if (std::memcmp(dots, "..         ", 11) != 0 || !IsFatFolder(dots[11])) return false;
    std::uint32_t named = (static_cast<std::uint32_t>(Le16(dots + 20)) << 16) | Le16(dots + 26);
    if (geometry_.type != FatType::Fat32) named &= 0xFFFF;
    if (named == parentCluster) return true;
    // A folder of the root names it 0; some tools write the FAT32 root cluster.
    return parentCluster == 0 && geometry_.type == FatType::Fat32 && named == geometry_.rootCluster;
}

bool FatParser::WalkSlots(const std::uint8_t* data, std::size_t bytes, Listing& listing) {
    for (std::size_t p = 0; p + 32 <= bytes; p += 32)
        if (!ProcessSlot(data + p, listing)) return false;
    return true;
}

void FatParser::NameShortEntry(const std::uint8_t* slot, LongNameCollector& names,
                               FatEntry& entry) const {
    bool deletedSlot = slot[0] == 0xE5;
    bool useLongName = names.Pending();
    // A live short entry keeps a long name only from a live run made for it:
    // stale slots of a deleted name before a reused slot are not its name.
    if (useLongName && !deletedSlot &&
        (names.PendingDeleted() || names.Checksum() != ShortNameChecksum(slot)))
        useLongName = false;
    if (useLongName) {
        entry.deleted = names.PendingDeleted() ? 1 : 0;
        entry.name = names.Take();
    } else {
        entry.deleted = deletedSlot ? 1 : 0;
        // Folders are shaped as files are: "$RECYCLE.BIN", not "$RECYCLEBIN".
        entry.name = ShapeShortFileName(ShortRawName(slot));
        if (TrimsShortNames()) entry.name = TrimShortFileName(std::move(entry.name));
    }
    names.Clear();
}

bool FatParser::ProcessSlot(const std::uint8_t* slot, Listing& listing) {
    std::uint8_t first = slot[0];
    std::uint8_t attributes = slot[11];
    if (listing.isRoot && entries_.empty()) {
        // The root's own record carries the first root slot's fields.
        FatEntry dummy;
        CopyShortEntryFields(slot, dummy);
        dummy.name = kDummyEntryName;
        entries_.push_back(std::move(dummy));
    }
    if (first == 0) {
        listing.names.Clear();
        return !StopsAtEndMark();
    }
    if (attributes == 0x0F) {
        listing.names.AddSlot(slot);
        return true;
    }
    if (first == '.') {
        listing.names.Clear();
        return true;
    }

    FatEntry entry;
    CopyShortEntryFields(slot, entry);
    NameShortEntry(slot, listing.names, entry);
    entry.parentIndex = listing.folderIndex;
    entry.selfIndex = static_cast<std::uint32_t>(entries_.size());
    if (entry.deleted) {
        entry.deletedBy = DeletedBy::Flag;
    } else if (listing.deleted) {
        entry.deleted = 1;
        entry.deletedBy = DeletedBy::Folder;
    } else if (!driveFormatted_ && !IsFatVolumeLabel(attributes) &&
               (IsFatFolder(attributes) || entry.fileSize > 0) &&
               table_.IsDataCluster(entry.FirstCluster()) && !table_.InUse(entry.FirstCluster())) {
        // Marked live, but the FAT calls its first cluster free: it was
        // deleted (its folder's deletion left the slot as it was).
        entry.deleted = 1;
        entry.deletedBy = DeletedBy::FreeChain;
    }

    if (IsFatFolder(attributes)) {
        std::uint32_t cluster = entry.FirstCluster();
        bool walkable = table_.IsDataCluster(cluster);
        if (walkable) {
            auto known = listing.folderByCluster.find(cluster);
            if (known != listing.folderByCluster.end()) {
                // The same folder listed twice: one record, with the later name.
                entries_[known->second].name = entry.name;
                entries_[known->second].deleted = entry.deleted;
                return true;
            }
            listing.folderByCluster.emplace(cluster, entry.selfIndex);
            (entry.deleted ? deletedFolders_ : liveFolders_)
                .push_back({entry.selfIndex, cluster, entry.deleted != 0, listing.firstCluster});
        }
    }
    entries_.push_back(std::move(entry));
    return true;
}

void FatParser::LinkTree() {
    tarnwick::LinkTree(entries_);
}

void FatParser::CreateTree() {
    if (entries_.empty()) return;
    for (std::size_t i = 0; i < entries_.size(); ++i) {
        if (reporter_)
            reporter_->SetStatus(Format("filling entry =%d in tree ", static_cast<int>(i)));
    }
    if (!tree_ || rootItem_ == kNoItem) return;
    for (std::int32_t i = entries_[0].firstChild; i != kNoLink; i = entries_[i].nextSibling) {
        const FatEntry& entry = entries_[i];
        if (IsFatVolumeLabel(entry.attributes)) continue;
        bool folder = IsFatFolder(entry.attributes);
        std::string name = Utf16ToUtf8(entry.name);
        int image =
            icons_ ? (folder ? icons_->GetFolderIconIndex() : icons_->GetFileIconIndex(name)) : 0;
        TreeItem item = tree_->InsertItem(name, image, image, rootItem_);
        tree_->SetItemData(item, i);
        if (entry.deleted) tree_->MarkItemRed(item);
        if (folder) tree_->Expand(item, ExpandAction::Expand);
    }
    tree_->Expand(rootItem_, ExpandAction::Expand);
}

}  // namespace tarnwick
