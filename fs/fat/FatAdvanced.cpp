// FatParser, advanced mode: when the boot sector or the FAT is damaged, the
// volume is searched for sectors that look like the start of a FAT and for
// slots that look like directory entries; the entry list is built from those,
// folders walked from their entries, and whatever has no reachable parent is
// gathered under "ORPHAN ENTRY". The searches read the volume in large blocks
// and test the same sectors and slots a sector-by-sector reading would.
#include <algorithm>
#include <array>
#include <cstring>

#include "core/Reporter.h"
#include "core/Text.h"
#include "core/WorkerControl.h"
#include "fs/fat/FatDataStart.h"
#include "fs/fat/FatParser.h"
#include "fs/fat/FatSlotTests.h"

namespace tarnwick {
namespace {

// The FAT candidate search reads blocks of this size.
constexpr std::int64_t kFatSearchBlock = 10 * 1024 * 1024;
// The entry scan reads blocks of about this size (whole clusters).
constexpr std::int64_t kScanBlock = 1024 * 1024;
// Bounds on what a damaged or crafted volume can make the search hold.
constexpr std::int64_t kMaxFatCandidates = 1 << 16;
constexpr std::size_t kMaxEntryCandidates = 1 << 21;
constexpr std::size_t kMaxAdvancedEntries = 1 << 21;
constexpr std::size_t kMaxProcessed = 1 << 23;
// The walks may read the volume about twice over, plus this.
constexpr std::uint64_t kWalkAllowance = 256ull * 1024 * 1024;

constexpr std::uint8_t kFat16Start[4] = {0xF8, 0xFF, 0xFF, 0xFF};
// FAT32 entry 0 (0x0FFFFFF8) and entry 1, which Windows writes as 0xFFFFFFFF
// and mkfs.fat as 0x0FFFFFFF.
constexpr std::uint8_t kFat32Start[8] = {0xF8, 0xFF, 0xFF, 0x0F, 0xFF, 0xFF, 0xFF, 0xFF};
constexpr std::uint8_t kFat32StartMkfs[8] = {0xF8, 0xFF, 0xFF, 0x0F, 0xFF, 0xFF, 0xFF, 0x0F};

using AttributeTable = std::array<bool, 256>;

// The attribute bytes the entry scan looks at.
AttributeTable ExaminedAttributes(bool fat32) {
    AttributeTable table{};
    for (int a = 0; a < 256; ++a) {
        auto b = static_cast<std::uint8_t>(a);
        table[a] =
            fat32 ? Fat32ScanExamines(b)
                  : (b >= 0x0F && b <= 0x16 && b != 0x13) || b == 0x20 || b == 0x26 || b == 0x30;
    }
    return table;
}

// The "." and ".." pair a folder's first cluster begins with.
bool DotPairAttributes(std::uint8_t a) {
    return a == 0x10 || a == 0x13 || a == 0x11;
}

}  // namespace

std::vector<std::int64_t> FatParser::FindFatCandidates(std::int64_t maximum) {
    fatCandidates_.clear();
    if (maximum <= 0) maximum = 3;
    maximum = std::min(maximum, kMaxFatCandidates);
    const std::int64_t size = volumeSize_;
    const bool fat32 = Fat32Layout();
    if (reporter_) reporter_->SetProgressRange(0, 1000);
    if (!volume_.HasSource() || size <= 0) return fatCandidates_;
    std::vector<std::uint8_t> buffer(static_cast<std::size_t>(std::min(kFatSearchBlock, size)));
    bool done = false;
    for (std::int64_t base = 0; base < size && !done; base += kFatSearchBlock) {
        auto n = static_cast<std::size_t>(std::min(kFatSearchBlock, size - base));
        if (fat32 && reporter_) reporter_->SetProgressPos(base * 1000 / size);
        volume_.Read(base, buffer.data(), static_cast<std::int64_t>(n));
        if (reporter_) {
            if (fat32)
                reporter_->SetStatus(
                    Format("Parsing Disk Currently at position %f of the disk of size %f",
                           static_cast<double>(base), static_cast<double>(size)));
            else
                reporter_->SetProgressPos(base * 1000 / size);
        }
        for (std::size_t s = 0; s + 512 <= n && !done; s += 512) {
            const std::uint8_t* sector = buffer.data() + s;
            bool hit = fat32 ? (std::memcmp(sector, kFat32Start, 8) == 0 ||
                                std::memcmp(sector, kFat32StartMkfs, 8) == 0)
                             : std::memcmp(sector, kFat16Start, 4) == 0;
            if (!hit) continue;
            fatCandidates_.push_back(base + static_cast<std::int64_t>(s));
            if (reporter_)
                reporter_->SetStatus(
                    Format("found fat entry  %d ", static_cast<int>(fatCandidates_.size())));
            done = static_cast<std::int64_t>(fatCandidates_.size()) >= maximum;
        }
        if (stop_()) break;
    }
    if (reporter_) reporter_->SetProgressPos(1000);
    return fatCandidates_;
}

void FatParser::SetAdvancedGeometry(int sectorsPerCluster) {
    if (sectorsPerCluster <= 0) return;
    ++advancedMode_;
    geometry_.bytesPerSector = 512;
    geometry_.sectorsPerCluster = static_cast<std::uint32_t>(sectorsPerCluster);
    geometry_.clusterSize = 512u * static_cast<std::uint32_t>(sectorsPerCluster);
}

void FatParser::ScanForEntries() {
    entryCandidates_.clear();
    const std::int64_t size = volumeSize_;
    const std::int64_t cs = geometry_.clusterSize;
    if (!volume_.HasSource() || size <= 0 || cs <= 0) return;
    const bool fat32 = Fat32Layout();
    const std::uint64_t clusters = static_cast<std::uint64_t>(size / cs);
    // Whole clusters per block, as the scan goes cluster by cluster from offset 0.
    const std::int64_t block = std::max<std::int64_t>(cs, kScanBlock / cs * cs);
    std::vector<std::uint8_t> buffer(static_cast<std::size_t>(std::min(block, size)));
    const std::int64_t progressTop = fat32 ? 1000 : 100000;
    if (reporter_) {
        reporter_->SetProgressRange(0, progressTop);
        reporter_->SetProgressPos(0);
    }
    bool rootMarked = false;
    int found = 0, shown = 0;
    FatDataStartVotes votes;
    static const AttributeTable kFat16Examined = ExaminedAttributes(false);
    static const AttributeTable kFat32Examined = ExaminedAttributes(true);
    const bool* examined = fat32 ? kFat32Examined.data() : kFat16Examined.data();
    for (std::int64_t base = 0; base < size; base += block) {
        if (stop_() || entryCandidates_.size() >= kMaxEntryCandidates) break;
        auto n = static_cast<std::size_t>(std::min(block, size - base));
        volume_.Read(base, buffer.data(), static_cast<std::int64_t>(n));
        if (reporter_) {
            if (!fat32)
                reporter_->SetStatus(Format("currently at sector %lld of %lld",
                                            static_cast<long long>(base / 512),
                                            static_cast<long long>(size / 512)));
            reporter_->SetProgressPos(base * progressTop / size);
        }
        const std::uint8_t* data = buffer.data();
        for (std::size_t p = 0; p + 32 <= n; p += 32) {
            const std::uint8_t* slot = data + p;
            // Most slots of a volume fail on their attribute byte alone.
            if (!examined[slot[11]]) continue;
            // A folder's first cluster starts a sector with its "." entry.
            if (p % 512 == 0 && p + 64 <= n)
                votes.Count(slot, static_cast<std::uint64_t>(base) + p,
                            static_cast<std::uint64_t>(cs), clusters, fat32);
            bool taken;
            if (fat32) {
                if (!rootMarked && MarksFat32Root(slot)) {
                    rootMarked = true;
                    // Cluster 2 usually holds the root, whose first entry is the
                    // label: without a boot sector this is the best data start.
                    if (!bootValid_) {
                        advancedRoot_ = static_cast<std::uint64_t>(base) + p;
                        geometry_.dataStart = advancedRoot_;
                    }
                }
                taken = IsFat32EntrySlot(slot, clusters);
            } else {
                taken = IsFat16EntrySlot(slot, clusters);
            }
            if (!taken) continue;
            ++found;
            entryCandidates_.push_back(base + static_cast<std::int64_t>(p));
            if (entryCandidates_.size() >= kMaxEntryCandidates) break;
        }
        if (fat32 && reporter_ && found != shown) {
            reporter_->SetStatus(Format("found file or directory =  %d ", found));
            shown = found;
        }
    }
    if (!fat32) {
        if (auto start = votes.Winner()) PlaceFixedRoot(*start);
    } else if (!bootValid_) {
        // The folders' "." entries tell where cluster 2 lies. They outrank the
        // label or recycle-bin mark, which is right only when that entry is the
        // root's first slot, and the first entry found taken as the root's
        // second slot: either guess shifts every file by whole slots on a volume
        // without a label.
        if (auto start = votes.Winner()) {
            const auto cs64 = static_cast<std::uint64_t>(cs);
            geometry_.dataStart = *start;
            // The root is the cluster holding the mark, else cluster 2.
            advancedRoot_ = rootMarked && advancedRoot_ >= *start
                                ? *start + (advancedRoot_ - *start) / cs64 * cs64
                                : *start;
            dataStartFound_ = true;
        }
    }
    if (reporter_) reporter_->SetProgressPos(progressTop);
}

void FatParser::PlaceFixedRoot(std::uint64_t dataStart) {
    FatRootArea root = RootAreaBefore(dataStart, fatCandidates_, geometry_.rootBytes);
    geometry_.dataStart = dataStart;
    geometry_.rootStart = root.start;
    geometry_.rootBytes = root.bytes;
    advancedRoot_ = root.start;
    dataStartFound_ = true;
}

bool FatParser::AdvancedFull() const {
    return entries_.size() >= kMaxAdvancedEntries || processed_.size() >= kMaxProcessed;
}

std::uint32_t FatParser::AdvancedNext(std::uint32_t cluster) {
    // A formatted volume's FAT says nothing about the old files.
    if (driveFormatted_) return 0;
    // FAT32: a cluster looked up a second time ends the chain (loops, cross links).
    if (Fat32Layout() && !lookups_.insert(cluster).second) return 0;
    return table_.Next(cluster);
}

std::vector<FatEntry> FatParser::BuildFromCandidates() {
    entries_.clear();
    processed_.clear();
    const std::uint64_t cs = geometry_.clusterSize;
    if (!volume_.HasSource() || cs == 0) return entries_;
    const bool fat32 = Fat32Layout();
    walkBudget_ =
        2 * static_cast<std::uint64_t>(std::max<std::int64_t>(volumeSize_, 0)) + kWalkAllowance;
    // The fixed FAT12/16 root lies before cluster 2.
    const std::uint64_t rootBytes =
        fat32 || geometry_.dataStart < advancedRoot_ ? 0 : geometry_.dataStart - advancedRoot_;
    std::uint64_t rootEnd = 0;
    std::uint8_t block[2048];
    LongNameCollector names;
    std::int64_t namedSlot = -1;  // the short entry the pending long name belongs to
    for (std::int64_t offset : entryCandidates_) {
        if (AdvancedFull()) break;
        // Pause holds the build; Stop does not end it: it builds from what the
        // stopped scan found.
        stop_();
        if (!processed_.insert(offset).second) continue;
        std::int64_t sector = offset - offset % 512;
        std::size_t at = static_cast<std::size_t>(offset - sector);
        std::memset(block, 0, sizeof block);
        volume_.Read(sector, block, sizeof block);
        const std::uint8_t* slot = block + at;
        if (entries_.empty()) {
            // Without a known start the first entry found is taken as the root's
            // second slot (the first usually being the volume label).
            if (advancedRoot_ == 0 && !dataStartFound_ && offset >= 32) {
                advancedRoot_ = static_cast<std::uint64_t>(offset - 32);
                geometry_.dataStart = advancedRoot_ + rootBytes;
            }
            rootEnd = advancedRoot_ + cs;
            FatEntry dummy;
            dummy.attributes = 0x0F;
            dummy.name = kDummyEntryName;
            entries_.push_back(dummy);
            FatEntry orphans;
            orphans.attributes = 0x10;
            orphans.name = u"ORPHAN ENTRY";
            orphans.selfIndex = 1;
            entries_.push_back(orphans);
        }
        std::uint8_t first = slot[0], attributes = slot[11];
        if (first == '.' || first == 0) continue;
        if (attributes == 0x0F) {
            // The run of long-name slots; its later slots are not taken again,
            // and the short entry after it is a candidate of its own.
            names.Clear();
            std::size_t q = at;
            for (; q + 32 <= sizeof block && block[q + 11] == 0x0F && block[q] != 0; q += 32) {
                names.AddSlot(block + q);
                if (q != at) processed_.insert(sector + static_cast<std::int64_t>(q));
            }
            if (fat32 && q + 32 <= sizeof block && block[q] == 0) names.Clear();
            namedSlot = sector + static_cast<std::int64_t>(q);
            continue;
        }
        if (namedSlot != offset) names.Clear();
        namedSlot = -1;
        FatEntry entry;
        CopyShortEntryFields(slot, entry);
        NameShortEntry(slot, names, entry);
        if (entry.deleted) entry.deletedBy = DeletedBy::Flag;
        entry.selfIndex = static_cast<std::uint32_t>(entries_.size());
        // Beyond the root's first cluster, an entry no walked folder claimed.
        entry.parentIndex = static_cast<std::uint64_t>(offset) > rootEnd ? 1 : 0;
        std::uint32_t firstCluster = entry.FirstCluster();
        entries_.push_back(std::move(entry));
        if (IsFatFolder(attributes))
            WalkDirectoryAdvanced(static_cast<std::uint32_t>(entries_.size() - 1), firstCluster,
                                  fat32 ? 19 : 1);
    }
    processed_.clear();
    NoteFirstClusters();
    return entries_;
}

void FatParser::WalkDirectoryAdvanced(std::uint32_t folderIndex, std::uint32_t firstCluster,
                                      int furtherClusters) {
    const bool fat32 = Fat32Layout();
    const std::uint64_t cs = geometry_.clusterSize;
    struct Frame {
        std::uint32_t folder;
        std::uint32_t cluster;
        std::size_t slot = 0;  // where to go on after a subfolder
        int further;           // chain clusters still allowed after this one
        bool first = true;     // the folder's first cluster
        bool deleted = false;  // the folder is deleted, and so is all it holds
        LongNameCollector names;
    };
    // Subfolders are walked depth first from an explicit stack: no recursion,
    // however deep a crafted tree. A frame keeps its place, not its cluster,
    // which is read again when the walk comes back to it.
    std::vector<Frame> stack;
    stack.push_back({folderIndex,
                     firstCluster,
                     0,
                     furtherClusters,
                     true,
                     entries_[folderIndex].deleted != 0,
                     {}});
    while (!stack.empty()) {
        Frame* f = &stack.back();
        std::uint64_t offset =
            geometry_.dataStart + (static_cast<std::uint64_t>(f->cluster) - 2) * cs;
        if (f->cluster < 2 || offset >= static_cast<std::uint64_t>(volumeSize_) ||
            walkBudget_ < cs || AdvancedFull()) {
            if (walkBudget_ < cs || AdvancedFull())
                stack.clear();
            else
                stack.pop_back();
            continue;
        }
        walkBudget_ -= cs;
        cluster_.assign(cs, 0);
        volume_.Read(static_cast<std::int64_t>(offset), cluster_.data(),
                     static_cast<std::int64_t>(cs));
        bool ended = false, descended = false;
        std::size_t p = f->slot;
        while (p + 32 <= cs) {
            const std::uint8_t* slot = cluster_.data() + p;
            std::uint8_t first = slot[0], attributes = slot[11];
            // A folder's first cluster begins with its "." entry; anything else
            // means the cluster now holds something else.
            if (f->first && p == 0 && first != '.') {
                ended = true;
                break;
            }
            if (attributes == 0xCD) {
                ended = true;
                break;
            }
            if (first == '.') {
                p += DotPairAttributes(attributes) ? 64 : 32;
                continue;
            }
            if (first == 0) {
                if (fat32) {
                    ended = true;
                    break;
                }
                p += 32;
                continue;
            }
            // A slot taken before: this listing was already read (a loop, or a
            // folder listed twice).
            if (!processed_.insert(static_cast<std::int64_t>(offset + p)).second) {
                ended = true;
                break;
            }
            p += 32;
            if (attributes == 0x0F) {
                f->names.AddSlot(slot);
                continue;
            }
            FatEntry entry;
            CopyShortEntryFields(slot, entry);
            NameShortEntry(slot, f->names, entry);
            if (entry.deleted) {
                entry.deletedBy = DeletedBy::Flag;
            } else if (f->deleted) {
                entry.deleted = 1;
                entry.deletedBy = DeletedBy::Folder;
            }
            entry.parentIndex = f->folder;
            entry.selfIndex = static_cast<std::uint32_t>(entries_.size());
            std::uint32_t sub = entry.FirstCluster();
            entries_.push_back(std::move(entry));
            if (IsFatFolder(attributes)) {
                f->slot = p;
                const bool gone = entries_.back().deleted != 0;
                stack.push_back({static_cast<std::uint32_t>(entries_.size() - 1),
                                 sub,
                                 0,
                                 fat32 ? 20 : 2,
                                 true,
                                 gone,
                                 {}});
                descended = true;
                break;
            }
            if (AdvancedFull()) break;
        }
        if (descended) continue;
        f = &stack.back();
        if (ended || f->further <= 0) {
            stack.pop_back();
            continue;
        }
        std::uint32_t next = AdvancedNext(f->cluster);
        if (next == 0) {
            stack.pop_back();
            continue;
        }
        f->cluster = next;
        f->slot = 0;
        f->first = false;
        --f->further;
    }
}

}  // namespace tarnwick
