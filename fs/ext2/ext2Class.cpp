#include "fs/ext2/ext2Class.h"

#include <algorithm>
#include <cstring>

#include "core/Bytes.h"
#include "core/IconLookup.h"
#include "core/Reporter.h"
#include "core/Text.h"
#include "core/WorkerControl.h"
#include "fs/ext2/Ext2BlockMap.h"

namespace tarnwick {

namespace {
constexpr std::int64_t kSuperblockBytes = 1024;
// Reads of inode tables and superblock candidates go through a buffer of this size.
constexpr std::int64_t kChunkBytes = 1 << 20;
// Bounds against volumes whose counts are damaged or hostile.
constexpr std::uint32_t kMaxGroups = 1u << 22;
constexpr std::size_t kMaxRecords = 10'000'000;
constexpr std::uint32_t kStatusEvery = 4096;

bool IsUtf8(const std::string& s) {
    const std::size_t n = s.size();
    std::size_t i = 0;
    while (i < n) {
        auto c = static_cast<unsigned char>(s[i]);
        std::size_t follow;
        if (c < 0x80)
            follow = 0;
        else if (c >= 0xC2 && c <= 0xDF)
            follow = 1;
        else if ((c & 0xF0) == 0xE0)
            follow = 2;
        else if (c >= 0xF0 && c <= 0xF4)
            follow = 3;
        else
            return false;
        if (n - i - 1 < follow) return false;
        for (std::size_t k = 1; k <= follow; ++k)
            if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) return false;
        i += follow + 1;
    }
    return true;
}
}  // namespace

std::string Ext2NameToUtf8(const std::string& bytes) {
    if (IsUtf8(bytes)) return bytes;
    return Utf16ToUtf8(Cp1252ToUtf16(bytes));
}

ext2Class::ext2Class() : reporter(&NullReporter()) {}

void ext2Class::Attach(const ScanContext& context) {
    tree = context.tree;
    icons = context.icons;
    reporter = context.reporter ? context.reporter : &NullReporter();
    stop_ = StopCheck(context.control, StopPolicy::OneStep);
}

bool ext2Class::StopNow() {
    return stop_();
}

bool ext2Class::AttachReader(const VolumeView& volume) {
    volume_ = volume;
    volumeSize = volume.Length();
    return volume_.HasSource();
}

bool ext2Class::FindSuperblock() {
    stop_.NextStep();
    if (!volume_.HasSource() || volumeSize <= 1536) return false;
    // Candidates every 512 bytes from byte 1024, so that a backup copy is found
    // when the first one is damaged; read a window at a time.
    std::vector<std::uint8_t> window;
    for (std::int64_t start = kSuperblockBytes; start < volumeSize; start += kChunkBytes) {
        if (StopNow()) return false;
        std::int64_t span = std::min<std::int64_t>(kChunkBytes, volumeSize - start);
        window.assign(static_cast<std::size_t>(span + kSuperblockBytes), 0);
        volume_.Read(start, window.data(), static_cast<std::int64_t>(window.size()));
        for (std::int64_t at = 0; at < span; at += 512) {
            auto geo = ParseSuperblock(window.data() + at, start + at);
            if (geo) {
                geo_ = *geo;
                return true;
            }
        }
    }
    return false;
}

bool ext2Class::ReadGroupDescriptors() {
    if (!volume_.HasSource() || geo_.blockSize == 0) return false;
    // No more groups than the volume can hold (the size is rounded to MiB).
    std::uint64_t fit =
        static_cast<std::uint64_t>(volumeSize + (1 << 20)) / geo_.BytesPerGroup() + 2;
    std::uint64_t groups = std::min<std::uint64_t>({geo_.groupCount, fit, kMaxGroups});
    geo_.groupCount = static_cast<std::uint32_t>(groups);
    std::int64_t tableStart =
        (geo_.superblockOffset / geo_.blockSize + 1) * static_cast<std::int64_t>(geo_.blockSize);
    descriptors_.clear();
    descriptors_.reserve(groups);
    std::vector<std::uint8_t> chunk;
    const std::uint64_t perChunk = kChunkBytes / geo_.descriptorSize;
    for (std::uint64_t g = 0; g < groups; g += perChunk) {
        std::uint64_t n = std::min(perChunk, groups - g);
        chunk.assign(n * geo_.descriptorSize, 0);
        bool ok = volume_.Read(tableStart + static_cast<std::int64_t>(g * geo_.descriptorSize),
                               chunk.data(), static_cast<std::int64_t>(chunk.size()));
        if (!ok && g == 0) return false;
        for (std::uint64_t i = 0; i < n; ++i)
            descriptors_.push_back(
                ParseGroupDescriptor(chunk.data() + i * geo_.descriptorSize, geo_));
    }
    return !descriptors_.empty();
}

void ext2Class::ReadInodeTables() {
    stop_.NextStep();
    inodeList_.clear();
    directories_.clear();
    inodeSlots_ = 0;
    if (!volume_.HasSource() || descriptors_.empty()) return;
    const std::uint32_t groups = static_cast<std::uint32_t>(descriptors_.size());
    reporter->SetProgressRange(0, groups);
    // Real inode tables fit inside the volume; more than that is a damaged count.
    std::uint64_t tableBudget = static_cast<std::uint64_t>(volumeSize) + (1 << 20);
    const std::uint32_t perChunk = std::max<std::uint32_t>(1, kChunkBytes / geo_.inodeSize);
    // Room for the inodes in use, as far as the volume can hold them.
    std::uint64_t expected = geo_.inodeCount - std::min(geo_.freeInodes, geo_.inodeCount);
    expected = std::min<std::uint64_t>(
        {expected, tableBudget / geo_.inodeSize, static_cast<std::uint64_t>(kMaxRecords)});
    inodeList_.reserve(static_cast<std::size_t>(expected));
    std::vector<std::uint8_t> chunk;
    for (std::uint32_t g = 0; g < groups; ++g) {
        if (StopNow() || inodeSlots_ >= geo_.inodeCount) break;
        reporter->SetStatus(Format("parsing group %u  of %u ", g + 1, groups));
        reporter->SetProgressPos(g + 1);
        std::uint64_t slots =
            std::min<std::uint64_t>(geo_.inodesPerGroup, geo_.inodeCount - inodeSlots_);
        std::uint64_t used = std::min<std::uint64_t>(slots, descriptors_[g].usedInodes);
        const std::uint64_t firstKey = static_cast<std::uint64_t>(g) * geo_.inodesPerGroup;
        const std::uint64_t tableBlock = descriptors_[g].inodeTableBlock;
        for (std::uint64_t i = 0; i < used; i += perChunk) {
            std::uint64_t n = std::min<std::uint64_t>(perChunk, used - i);
            std::uint64_t bytes = n * geo_.inodeSize;
            if (bytes > tableBudget) {
                used = i;
                break;
            }
            tableBudget -= bytes;
            chunk.assign(bytes, 0);
            volume_.Read(
                static_cast<std::int64_t>(tableBlock * geo_.blockSize + i * geo_.inodeSize),
                chunk.data(), static_cast<std::int64_t>(bytes));
            for (std::uint64_t k = 0; k < n; ++k) {
                const std::uint8_t* inode = chunk.data() + k * geo_.inodeSize;
                std::uint16_t mode = ext2inode::Mode(inode);
                // Free and deleted inodes are not kept: only a live name can show them.
                if (mode == 0 || ext2inode::LinksCount(inode) == 0) continue;
                if (inodeList_.size() >= kMaxRecords) break;
                Ext2Entry e;
                e.entryKey = static_cast<std::uint32_t>(firstKey + i + k);
                e.mode = mode;
                e.size = ext2inode::Size(inode);
                e.tableBlock = tableBlock;
                e.indexInGroup = static_cast<std::uint32_t>(i + k);
                inodeList_.push_back(std::move(e));
                if ((mode & 0xF000) == 0x4000 && ext2inode::FirstBlockPointer(inode) != 0) {
                    DirectoryInode dir;
                    dir.key = static_cast<std::uint32_t>(firstKey + i + k);
                    std::memcpy(dir.inode.data(), inode, dir.inode.size());
                    directories_.push_back(dir);
                }
            }
        }
        inodeSlots_ += slots;
        if (tableBudget == 0) break;
    }
}

Ext2Entry* ext2Class::FindInode(std::uint64_t key) {
    auto it = std::lower_bound(inodeList_.begin(), inodeList_.end(), key,
                               [](const Ext2Entry& e, std::uint64_t k) { return e.entryKey < k; });
    return it != inodeList_.end() && it->entryKey == key ? &*it : nullptr;
}

void ext2Class::WalkDirectories() {
    stop_.NextStep();
    if (!volume_.HasSource() || geo_.blockSize == 0) return;
    const std::int64_t total = static_cast<std::int64_t>(inodeSlots_);
    reporter->SetProgressRange(0, total);
    Ext2BlockMap map(volume_, geo_);
    std::vector<std::uint8_t> block(geo_.blockSize);
    // No volume holds more directory blocks than blocks.
    std::uint64_t blockBudget = geo_.blockCount;
    std::int64_t group = -1;
    bool stopped = false;
    for (const DirectoryInode& dir : directories_) {
        std::int64_t g = dir.key / geo_.inodesPerGroup;
        if (g != group) {
            group = g;
            std::int64_t first = g * geo_.inodesPerGroup + 1;
            reporter->SetStatus(Format("parsing inode entry %lld  of %lld ",
                                       static_cast<long long>(first),
                                       static_cast<long long>(total)));
            reporter->SetProgressPos(first);
        }
        if (StopNow()) break;
        // Entries of the root directory carry the root's raw inode number as
        // parent, which is the key of the synthetic "ROOT" record.
        const std::uint32_t parentKey = dir.key == 1 ? kExt2RootKey : dir.key;
        std::uint64_t size = ext2inode::Size(dir.inode.data());
        std::uint64_t limit =
            std::max<std::uint64_t>(1, (size + geo_.blockSize - 1) / geo_.blockSize);
        std::uint64_t sinceCheck = 0;
        map.ForEachRun(dir.inode.data(), limit, [&](const Ext2DataRun& run) {
            if (run.zeros) return true;  // unwritten blocks hold no entries
            for (std::uint64_t b = 0; b < run.blockCount; ++b) {
                if (blockBudget == 0) return false;
                --blockBudget;
                if (++sinceCheck % kStatusEvery == 0 && StopNow()) {
                    stopped = true;
                    return false;
                }
                volume_.Read(static_cast<std::int64_t>((run.physicalBlock + b) * geo_.blockSize),
                             block.data(), geo_.blockSize);
                WalkDirectoryBlock(block.data(), parentKey);
            }
            return true;
        });
        if (stopped) break;
    }
    reporter->SetStatus(Format("parsed inode entry %lld  of %lld ", static_cast<long long>(total),
                               static_cast<long long>(total)));
    reporter->SetProgressPos(total);
}

void ext2Class::WalkDirectoryBlock(const std::uint8_t* block, std::uint32_t parentKey) {
    const std::uint32_t size = geo_.blockSize;
    std::uint32_t offset = 0;
    while (offset + 8 <= size) {
        const std::uint8_t* e = block + offset;
        std::uint32_t inodeNumber = Le32(e);
        std::uint32_t recordLength = Le16(e + 4);
        std::uint32_t nameLength = geo_.fileTypeFeature ? e[6] : Le16(e + 6);
        std::uint8_t fileType = e[7];
        if (nameLength == 0 || recordLength == 0) break;
        if (!geo_.fileTypeFeature && nameLength > 1024) break;
        // An inode number beyond the tables ends the block (the last inode itself is valid).
        if (geo_.fileTypeFeature && inodeNumber > inodeSlots_) break;
        if (offset + 8 + nameLength > size) break;
        const char* name = reinterpret_cast<const char*>(e + 8);
        Ext2Entry* target =
            inodeNumber >= 1 && inodeNumber <= inodeSlots_ ? FindInode(inodeNumber - 1) : nullptr;
        if (target && geo_.fileTypeFeature) {
            if (fileType == 2) target->mode = 0x4000;
            if (fileType == 1) target->mode = 0x8000;
        }
        bool dotEntry = (nameLength == 1 && name[0] == '.') ||
                        (nameLength == 2 && name[0] == '.' && name[1] == '.');
        if (target && !dotEntry) {
            target->name.assign(name, nameLength);
            target->parentKey = static_cast<std::int32_t>(parentKey);
        }
        std::uint32_t step = recordLength;
        if (geo_.fileTypeFeature) {
            std::uint32_t own = (8 + nameLength + 3) & ~3u;
            if (recordLength < own + 4) step = own;
        }
        offset += step;
    }
}

void ext2Class::BuildEntryMap() {
    reporter->SetStatus("clearing vector....");
    entryMap_.clear();
    for (Ext2Entry& e : inodeList_)
        if (!e.name.empty() && e.entryKey != kExt2RootKey) entryMap_.push_back(std::move(e));
    Ext2Entry root;
    root.name = "ROOT";
    root.entryKey = kExt2RootKey;
    root.mode = 0x4000;
    auto at = std::lower_bound(entryMap_.begin(), entryMap_.end(), kExt2RootKey,
                               [](const Ext2Entry& e, std::uint32_t k) { return e.entryKey < k; });
    entryMap_.insert(at, std::move(root));
    inodeList_.clear();
    inodeList_.shrink_to_fit();
    directories_.clear();
    directories_.shrink_to_fit();
}

const Ext2Entry* ext2Class::FindEntry(std::int64_t key) const {
    if (key < 0) return nullptr;
    auto it = std::lower_bound(entryMap_.begin(), entryMap_.end(), key,
                               [](const Ext2Entry& e, std::int64_t k) { return e.entryKey < k; });
    return it != entryMap_.end() && it->entryKey == key ? &*it : nullptr;
}

void ext2Class::LinkEntries() {
    stop_.NextStep();
    reporter->SetStatus("Maintaining Parent Child....");
    const std::size_t count = entryMap_.size();
    reporter->SetProgressRange(0, static_cast<std::int64_t>(count));
    // The last child of each parent, so appending to a chain takes one step
    // even in folders of many thousand entries.
    std::vector<std::int32_t> lastChild(count, -1);
    for (std::size_t i = 0; i < count; ++i) {
        if (i % kStatusEvery == 0 || i + 1 == count) {
            reporter->SetStatus(
                Format("Maintaining Parent Child for record %zu of %zu....", i + 1, count));
            reporter->SetProgressPos(static_cast<std::int64_t>(i + 1));
            if (StopNow()) break;
        }
        Ext2Entry& e = entryMap_[i];
        if (e.parentKey < 1) continue;
        const Ext2Entry* found = FindEntry(e.parentKey);
        if (!found || found == &e) continue;
        std::size_t p = static_cast<std::size_t>(found - entryMap_.data());
        Ext2Entry& parent = entryMap_[p];
        if (parent.firstChild == -1) {
            parent.firstChild = static_cast<std::int32_t>(e.entryKey);
        } else if (lastChild[p] >= 0) {
            entryMap_[static_cast<std::size_t>(lastChild[p])].nextSibling =
                static_cast<std::int32_t>(e.entryKey);
        } else {
            continue;
        }
        lastChild[p] = static_cast<std::int32_t>(i);
    }
}

std::vector<const Ext2Entry*> ext2Class::Children(const Ext2Entry& folder) const {
    std::vector<const Ext2Entry*> out;
    const Ext2Entry* c = folder.firstChild > 0 ? FindEntry(folder.firstChild) : nullptr;
    while (c) {
        if (!c->name.empty() && (IsFolder(*c) || IsFile(*c))) out.push_back(c);
        c = c->nextSibling > 0 ? FindEntry(c->nextSibling) : nullptr;
    }
    return out;
}

void ext2Class::FillTree() {
    reporter->SetStatus("filling root entries in  tree....");
    const Ext2Entry* root = FindEntry(kExt2RootKey);
    if (!tree || !root) return;
    int folderIcon = icons ? icons->GetFolderIconIndex() : 0;
    rootItem_ = tree->InsertItem(root->name, folderIcon, folderIcon, kTreeRoot);
    tree->SetItemData(rootItem_, kExt2RootKey);
    for (const Ext2Entry* c : Children(*root)) {
        std::string text = Ext2NameToUtf8(c->name);
        int icon = IsFolder(*c) ? folderIcon : (icons ? icons->GetFileIconIndex(text) : 0);
        TreeItem item = tree->InsertItem(text, icon, icon, rootItem_);
        tree->SetItemData(item, c->entryKey);
    }
    tree->Expand(rootItem_, ExpandAction::Expand);
}

}  // namespace tarnwick
