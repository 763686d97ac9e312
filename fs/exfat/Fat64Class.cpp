#include "fs/exfat/Fat64Class.h"

#include <algorithm>
#include <cstring>

#include "core/Bytes.h"
#include "core/IconLookup.h"
#include "core/Reporter.h"
#include "core/Text.h"
#include "core/WorkerControl.h"
#include "fs/exfat/ExFatEntrySet.h"

namespace tarnwick {

namespace {

constexpr std::uint32_t kEndOfChain = 0xFFFFFFFF;
// Deeper folders are still listed, but not entered: a crafted tree cannot
// make the walk's own stack grow without end.
constexpr std::size_t kMaxFolderDepth = 4096;
// The format caps a directory at 256 MiB; a longer chain or length is damage.
constexpr std::uint64_t kMaxDirectoryBytes = 256ull << 20;

const std::u16string kDummyName = u"DUMMY ENTRY";

}  // namespace

void Fat64Class::Attach(const ScanContext& context) {
    reporter_ = context.reporter;
    stop_ = StopCheck(context.control);
    tree_ = context.tree;
    icons_ = context.icons;
    rootName_ = context.rootName;
}

bool Fat64Class::Init(const VolumeView& volume) {
    volume_ = volume;
    volumeSize = volume.Length();
    pages_ = {};
    fatSectorOffset_ = -1;
    bitmap_.Clear();
    if (tree_) {
        int icon = icons_ ? icons_->GetFolderIconIndex() : 0;
        rootItem_ = tree_->InsertItem(rootName_, icon, icon, kTreeRoot);
    }
    return true;
}

bool Fat64Class::CheckBootSector() {
    std::uint8_t boot[512] = {};
    if (!volume_.Read(0, boot, sizeof boot)) {
        if (reporter_) reporter_->MessageBox("cant read file");
        return false;
    }
    if (std::memcmp(boot + 3, "EXFAT", 5) != 0) return false;
    std::uint8_t bytesShift = boot[108];
    std::uint8_t clusterShift = boot[109];
    // Sectors of 512 to 4096 bytes and clusters up to 32 MiB, as the format
    // allows; anything else would make every offset below meaningless.
    if (bytesShift < 9 || bytesShift > 12 || bytesShift + clusterShift > 25) return false;
    bytesPerSector_ = 1u << bytesShift;
    sectorsPerCluster_ = 1ull << clusterShift;
    sectorsPerClusterShift_ = clusterShift;
    fatStart_ = static_cast<std::int64_t>(Le32(boot + 80)) * bytesPerSector_;
    heapStart_ = static_cast<std::int64_t>(Le32(boot + 88)) * bytesPerSector_;
    clusterCount_ = Le32(boot + 92);
    rootCluster_ = Le32(boot + 96);
    clusterSize_ = static_cast<std::uint32_t>(bytesPerSector_ * sectorsPerCluster_);
    bootAccepted_ = true;
    return true;
}

bool Fat64Class::ReadRootDirectory() {
    rootReady_ = false;
    if (!bootAccepted_ || clusterSize_ == 0 || !ClusterValid(rootCluster_)) return false;
    rootReady_ = true;
    return true;
}

std::int64_t Fat64Class::ClusterOffset(std::uint32_t c) const {
    return HeapStart() + (static_cast<std::int64_t>(c) - 2) * clusterSize_;
}

std::uint64_t Fat64Class::ClusterLimit() const {
    // Cluster numbers run from 2 to the boot sector's count + 1; the volume
    // size (whole MiB, rounded down) may cut that further, but never the last
    // partial MiB.
    std::uint64_t limit = static_cast<std::uint64_t>(clusterCount_) + 2;
    if (volumeSize > 0 && clusterSize_ > 0) {
        std::int64_t span = volumeSize + 0xFFFFF - HeapStart();
        std::uint64_t bySize = span > 0 ? static_cast<std::uint64_t>(span) / clusterSize_ + 2 : 2;
        limit = std::min(limit, bySize);
    }
    return limit;
}

bool Fat64Class::ClusterValid(std::uint32_t c) const {
    return c >= 2 && c != kEndOfChain && c < ClusterLimit();
}

std::uint32_t Fat64Class::NextCluster(std::uint32_t c) {
    ++lookupCounter;
    std::uint32_t result = kEndOfChain;
    if (!driveFormatted && ClusterValid(c) && volume_.HasSource()) {
        std::int64_t byte = fatStart_ + 4 * static_cast<std::int64_t>(c);
        std::int64_t sector = byte - byte % 512;
        if (sector != fatSectorOffset_) {
            volume_.Read(sector, fatSector_.data(), 512);
            fatSectorOffset_ = sector;
        }
        result = Le32(fatSector_.data() + (byte - sector));
    }
    nextCluster = result;
    return result;
}

void Fat64Class::ReadBytes(std::int64_t offset, std::uint8_t* out, std::size_t count) {
    std::int64_t pageStart = offset - offset % static_cast<std::int64_t>(kPageSize);
    Page* page = nullptr;
    for (Page& p : pages_)
        if (p.offset == pageStart) page = &p;
    if (!page) {
        page = &pages_[nextPage_];
        nextPage_ = (nextPage_ + 1) % pages_.size();
        page->bytes.resize(kPageSize);
        volume_.Read(pageStart, page->bytes.data(), kPageSize);
        page->offset = pageStart;
    }
    std::memcpy(out, page->bytes.data() + (offset - pageStart), count);
}

Fat64Class::DirectoryFrame Fat64Class::FolderFrame(const ExFatEntry& folder) const {
    DirectoryFrame f;
    f.parent = folder.selfIndex;
    f.firstCluster = folder.firstCluster;
    f.deleted = folder.IsDeleted();
    if (!ClusterValid(folder.firstCluster)) {
        f.kind = RunKind::Empty;
    } else if (folder.streamFlags & 0x02) {
        // Without a FAT chain the clusters are consecutive over the data length.
        std::uint64_t clusters = (folder.dataLength + clusterSize_ - 1) / clusterSize_;
        f.kind = RunKind::Contiguous;
        f.clustersLeft = std::max<std::uint64_t>(clusters, 1);
    } else if (folder.streamFlags == 0x01) {
        f.kind = RunKind::Chain;
        f.lookupLimit = folder.validDataLength / clusterSize_;
    } else {
        f.kind = RunKind::Single;
    }
    return f;
}

void Fat64Class::ExtendDirectory(DirectoryFrame& f) {
    if (f.ended) return;
    if (f.clusterOffsets.size() * static_cast<std::uint64_t>(clusterSize_) >= kMaxDirectoryBytes) {
        f.ended = true;
        return;
    }
    std::uint32_t c = 0;
    if (f.clusterOffsets.empty()) {
        c = f.firstCluster;
        if (f.kind == RunKind::Empty) c = 0;
        if (f.kind == RunKind::Contiguous) --f.clustersLeft;
    } else {
        switch (f.kind) {
            case RunKind::Chain:
                c = NextCluster(f.lastCluster);
                ++f.lookups;
                // The root has no length of its own: its chain is followed to its end.
                if (!f.isRoot && f.lookups > f.lookupLimit) c = 0;
                break;
            case RunKind::Contiguous:
                if (f.clustersLeft > 0) {
                    --f.clustersLeft;
                    c = f.lastCluster + 1;
                }
                break;
            default:
                break;
        }
    }
    std::int64_t offset = ClusterValid(c) ? ClusterOffset(c) : -1;
    // A cluster already walked ends this directory: chains that loop or that
    // share clusters with another folder are read once.
    if (offset < 0 || !visited_.insert(offset).second) {
        f.ended = true;
        return;
    }
    f.lastCluster = c;
    f.clusterOffsets.push_back(offset);
}

bool Fat64Class::SlotAt(DirectoryFrame& f, std::uint64_t slot, std::uint8_t* out) {
    std::uint64_t byte = slot * 32;
    std::uint64_t k = byte / clusterSize_;
    while (f.clusterOffsets.size() <= k && !f.ended) ExtendDirectory(f);
    if (f.clusterOffsets.size() <= k) return false;
    ReadBytes(f.clusterOffsets[k] + static_cast<std::int64_t>(byte % clusterSize_), out, 32);
    return true;
}

bool Fat64Class::StopRequested() {
    return stop_();
}

void Fat64Class::WalkFrom(DirectoryFrame root, bool advanced) {
    // An explicit stack of open folders instead of recursion; records are
    // still appended depth first, each folder's contents right after it.
    std::vector<DirectoryFrame> stack;
    stack.push_back(std::move(root));
    std::uint8_t e[32];
    while (!stack.empty() && entries_.size() < kMaxEntries) {
        if (StopRequested()) break;
        DirectoryFrame& f = stack.back();
        if (!SlotAt(f, f.slot, e)) {
            stack.pop_back();
            continue;
        }
        if (!exfat::IsFileEntry(e[0])) {
            if (f.isRoot && !advanced && e[0] == 0x81) TakeBitmapEntry(e);
            ++f.slot;
            continue;
        }
        ExFatEntry record;
        exfat::CopyFileEntry(e, record);
        const int nameEntries = exfat::NameEntryLimit(e);
        std::int64_t setOffset = -1;
        if (advanced) {
            std::uint64_t byte = f.slot * 32;
            setOffset = f.clusterOffsets[byte / clusterSize_] +
                        static_cast<std::int64_t>(byte % clusterSize_);
        }
        if (f.isRoot && entries_.empty()) {
            ExFatEntry dummy = record;
            dummy.name = kDummyName;
            entries_.push_back(dummy);
        }
        std::uint64_t pos = f.slot + 1;
        if (SlotAt(f, pos, e) && exfat::IsStreamEntry(e[0])) {
            exfat::CopyStreamEntry(e, record);
            ++pos;
        }
        for (int n = 0; n < nameEntries; ++n) {
            if (!SlotAt(f, pos, e) || !exfat::NameEntryOfSet(record.entryType, e[0])) break;
            exfat::AppendNamePart(e, record.name);
            ++pos;
        }
        f.slot = pos;
        record.parentIndex = f.parent;
        // Whatever a deleted folder holds was deleted with it.
        if (f.deleted) record.inDeletedFolder = true;
        // The advanced build lists each set once, wherever it was found first.
        if (advanced && !processed_.insert(setOffset).second) continue;

        bool folder = advanced ? exfat::IsAdvancedFolderAttributes(record.attributes)
                               : exfat::IsFolderAttributes(record.attributes);
        if (!folder) {
            record.selfIndex = static_cast<std::uint32_t>(entries_.size());
            entries_.push_back(std::move(record));
            continue;
        }
        std::int64_t key = ClusterOffset(record.firstCluster);
        std::uint32_t target;
        auto known = advanced ? f.folders.end() : f.folders.find(key);
        if (known != f.folders.end()) {
            // The same folder listed twice: one record, bearing the later name.
            target = known->second;
            entries_[target].name = record.name;
        } else {
            target = static_cast<std::uint32_t>(entries_.size());
            record.selfIndex = target;
            f.folders.emplace(key, target);
            entries_.push_back(std::move(record));
        }
        // A deleted folder's first cluster that the bitmap holds in use again
        // belongs to something made later: it no longer lists this folder.
        const bool reused = entries_[target].IsDeleted() && bitmap_.Known() &&
                            ClusterValid(entries_[target].firstCluster) &&
                            bitmap_.InUse(entries_[target].firstCluster);
        if (stack.size() < kMaxFolderDepth && !reused) {
            DirectoryFrame child = FolderFrame(entries_[target]);
            child.parent = target;
            stack.push_back(std::move(child));
        }
    }
}

std::vector<ExFatEntry> Fat64Class::FindEntries() {
    entries_.clear();
    visited_.clear();
    if (!rootReady_) return entries_;
    DirectoryFrame root;
    root.isRoot = true;
    root.parent = 0;
    root.kind = RunKind::Chain;
    root.firstCluster = rootCluster_;
    lookupCounter = 0;
    WalkFrom(std::move(root));
    NoteFirstClusters();
    return entries_;
}

void Fat64Class::TakeBitmapEntry(const std::uint8_t* e) {
    // The first bitmap (flags bit 0 clear); a second one belongs to TexFAT.
    if (bitmap_.Known() || (e[1] & 1) != 0) return;
    std::uint32_t cluster = Le32(e + 20);
    std::uint64_t bytes = Le64(e + 24);
    // No more bits than the heap has clusters.
    if (!ClusterValid(cluster) || bytes == 0 || bytes > (ClusterLimit() + 7) / 8) return;
    bitmap_.Setup(volume_, ClusterOffset(cluster), bytes);
}

void Fat64Class::NoteFirstClusters() {
    plan_.Clear();
    chosen_.clear();
    firstClusters_.clear();
    for (std::size_t i = 1; i < entries_.size(); ++i)
        if (ClusterValid(entries_[i].firstCluster))
            firstClusters_.push_back(entries_[i].firstCluster);
    std::sort(firstClusters_.begin(), firstClusters_.end());
}

void Fat64Class::LinkTree() {
    const std::size_t count = entries_.size();
    for (ExFatEntry& r : entries_) {
        r.firstChild = -1;
        r.nextSibling = -1;
    }
    // Each record joins the end of its parent's child chain; the last child
    // is remembered so that a large folder links in linear time.
    std::vector<std::int64_t> lastChild(count, -1);
    for (std::size_t h = 0; h < count; ++h) {
        std::size_t p = entries_[h].parentIndex;
        if (p >= count || p == h) continue;
        if (entries_[p].firstChild < 0) {
            entries_[p].firstChild = static_cast<std::int64_t>(h);
        } else {
            entries_[static_cast<std::size_t>(lastChild[p])].nextSibling =
                static_cast<std::int64_t>(h);
        }
        lastChild[p] = static_cast<std::int64_t>(h);
    }
}

void Fat64Class::CreateTree() {
    for (std::size_t i = 0; i < entries_.size(); ++i) {
        const ExFatEntry& r = entries_[i];
        if (reporter_)
            reporter_->SetStatus(Format("filling entry =%d in tree ", static_cast<int>(i)));
        if (!tree_ || r.parentIndex != 0 || i == 0 || r.name == kDummyName) continue;
        bool folder = exfat::IsFolderItemAttributes(r.attributes);
        std::string name = Utf16ToUtf8(r.name);
        int icon = 0;
        if (icons_) icon = folder ? icons_->GetFolderIconIndex() : icons_->GetFileIconIndex(name);
        TreeInsert insert;
        insert.parent = rootItem_;
        insert.text = name;
        insert.image = icon;
        insert.selectedImage = icon;
        insert.data = static_cast<std::int64_t>(i);
        TreeItem item = tree_->InsertItemFull(insert);
        if (r.IsDeleted() && r.name != u"ORPHAN ENTRY") tree_->MarkItemRed(item);
        if (folder) tree_->Expand(item, ExpandAction::Expand);
    }
    if (tree_ && rootItem_ != kNoItem) tree_->Expand(rootItem_, ExpandAction::Expand);
}

}  // namespace tarnwick
