/*
 * Carries out the parser's steps: locating a superblock (trying backups when the first is
 * damaged), reading group descriptors, and turning the gathered records into a key-ordered entry
 * map with first-child/next-sibling links and the tree's first level. The steps share geo_,
 * descriptors_ and one scratch_ read buffer, which each step uses by itself. BuildEntryMap must
 * follow WalkDirectories, because it consumes inodeList_, extraNames_ and the walk's lookup state
 * and frees them. LinkEntries and FillTree then work only on entryMap_. Name bytes become display
 * text through a UTF-8 check, a Windows-1252 fallback, or base64url for encrypted folders.
 */
#include "fs/ext2/ext2Class.h"

#include <algorithm>
#include <cstring>

#include "core/Bytes.h"
#include "core/IconLookup.h"
#include "core/Reporter.h"
#include "core/Text.h"
#include "core/WorkerControl.h"
#include "fs/ext2/Ext2BlockMap.h"
#include "fs/ext2/Ext2Journal.h"
#include "fs/ext2/Ext2Limits.h"
#include "fs/ext2/Ext2Ownership.h"

namespace tarnwick {

namespace {
// The primary ext2 superblock lies 1024 bytes into the volume and is 1024 bytes long.
constexpr std::int64_t kSuperblockBytes = 1024;
using ext2limits::kChunkBytes;
using ext2limits::kMaxGroups;
using ext2limits::kStatusEvery;

// Accepts lead bytes 0xC2–0xDF, 0xE0–0xEF and 0xF0–0xF4, each followed by the matching number of
// 10xxxxxx bytes. "é" as C3 A9 passes, while a lone E9 at the end fails.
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
        // Written as n - i - 1, which cannot underflow because i < n, so that it never reads past
        // the end.
        if (n - i - 1 < follow) return false;
        for (std::size_t k = 1; k <= follow; ++k)
            if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) return false;
        i += follow + 1;
    }
    return true;
}
}  // namespace

// The fallback maps every byte, so any name yields text. A lone E9 byte becomes "é".
std::string Ext2NameToUtf8(const std::string& bytes) {
    if (IsUtf8(bytes)) return bytes;
    return Utf16ToUtf8(Cp1252ToUtf16(bytes));
}

// Bits collect in a 32-bit value, and only the low pending bits are ever read, so the bits shifted
// out do not matter. The reserve is exactly the output length. A single byte FF gives "_w": 63
// from its top six bits, then its last two bits padded with zeros give 48.
std::string Ext2CiphertextName(const std::string& bytes) {
    static constexpr char kAlphabet[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
    std::string out;
    out.reserve((bytes.size() * 4 + 2) / 3);
    std::uint32_t bits = 0;
    int pending = 0;
    for (char c : bytes) {
        bits = (bits << 8) | static_cast<unsigned char>(c);
        pending += 8;
        while (pending >= 6) {
            pending -= 6;
            out.push_back(kAlphabet[(bits >> pending) & 0x3F]);
        }
    }
    if (pending > 0) out.push_back(kAlphabet[(bits << (6 - pending)) & 0x3F]);
    return out;
}

// encryptedFolders_ outlives BuildEntryMap, so this still works after the walk state is freed.
std::string ext2Class::DisplayName(const Ext2Entry& entry) const {
    if (encryptedFolders_.count(entry.parentKey)) return Ext2CiphertextName(entry.name);
    return Ext2NameToUtf8(entry.name);
}

// The reporter starts as the null reporter, so it is never null even before Attach.
ext2Class::ext2Class() : reporter(&NullReporter()) {}
ext2Class::~ext2Class() = default;

bool ext2Class::IsSpecial(const Ext2Entry& entry) {
    std::uint16_t type = entry.mode & ext2inode::kTypeMask;
    return type == ext2inode::kCharDevice || type == ext2inode::kBlockDevice ||
           type == ext2inode::kFifo || type == ext2inode::kSocket;
}

// A missing reporter falls back to the null reporter. With OneStep, a stop ends only the running
// step.
void ext2Class::Attach(const ScanContext& context) {
    tree = context.tree;
    icons = context.icons;
    reporter = context.reporter ? context.reporter : &NullReporter();
    stop_ = StopCheck(context.control, StopPolicy::OneStep);
}

bool ext2Class::StopNow() {
    return stop_();
}

// The buffer only grows. A larger request may move it, so pointers from earlier calls must be
// fetched again, as WalkFolder does per batch.
std::uint8_t* ext2Class::Scratch(std::size_t bytes) {
    if (scratch_.size() < bytes) scratch_.resize(bytes);
    return scratch_.data();
}

bool ext2Class::AttachReader(const VolumeView& volume) {
    volume_ = volume;
    volumeSize = volume.Length();
    return volume_.HasSource();
}

bool ext2Class::FindSuperblock() {
    stop_.NextStep();
    if (!volume_.HasSource() || volumeSize <= 1536) return false;
    // The first candidate, where a sound volume has it.
    std::uint8_t* first = Scratch(kSuperblockBytes);
    volume_.Read(kSuperblockBytes, first, kSuperblockBytes);
    // The second argument is the candidate's position on the volume.
    if (auto geo = ParseSuperblock(first, kSuperblockBytes)) {
        geo_ = *geo;
        return true;
    }
    // Candidates every 512 bytes from byte 1024, so that a backup copy is found
    // when the first one is damaged; read a window at a time.
    for (std::int64_t start = kSuperblockBytes; start < volumeSize; start += kChunkBytes) {
        if (StopNow()) return false;
        std::int64_t span = std::min<std::int64_t>(kChunkBytes, volumeSize - start);
        std::uint8_t* window = Scratch(static_cast<std::size_t>(span + kSuperblockBytes));
        volume_.Read(start, window, span + kSuperblockBytes);
        for (std::int64_t at = 0; at < span; at += 512) {
            auto geo = ParseSuperblock(window + at, start + at);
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
    // The capped count is written back, so every later step sees no more groups than descriptors
    // read.
    geo_.groupCount = static_cast<std::uint32_t>(groups);
    descriptors_.clear();
    tableStarts_.clear();
    descriptors_.reserve(groups);
    std::vector<std::uint8_t> chunk;
    // Descriptor blocks are read a run of consecutive ones at a time; with
    // meta_bg, those of later meta groups lie in their own groups.
    const std::uint64_t perBlock = geo_.DescriptorsPerBlock();
    const std::uint64_t blocks = (groups + perBlock - 1) / perBlock;
    const std::uint64_t blocksPerChunk = std::max<std::uint64_t>(1, kChunkBytes / geo_.blockSize);
    for (std::uint64_t b = 0; b < blocks;) {
        std::uint64_t location = DescriptorBlockLocation(geo_, b);
        std::uint64_t n = 1;
        while (b + n < blocks && n < blocksPerChunk &&
               DescriptorBlockLocation(geo_, b + n) == location + n)
            ++n;
        // The chunk is zero-filled, so a block that cannot be read or lies past the volume yields
        // zeroed descriptors for its groups. Only a failure of the first block ends the step.
        chunk.assign(n * geo_.blockSize, 0);
        bool ok = location < geo_.blockCount &&
                  volume_.Read(static_cast<std::int64_t>(location * geo_.blockSize), chunk.data(),
                               static_cast<std::int64_t>(chunk.size()));
        if (!ok && b == 0) return false;
        // Group g lies in the chunk at (g - b × perBlock) descriptor sizes. With 64 per block,
        // group 70 in a run starting at block 1 is the sixth descriptor of that run.
        for (std::uint64_t g = b * perBlock; g < std::min(groups, (b + n) * perBlock); ++g)
            descriptors_.push_back(ParseGroupDescriptor(
                chunk.data() + (g - b * perBlock) * geo_.descriptorSize, geo_));
        b += n;
    }
    tableStarts_.reserve(descriptors_.size());
    for (std::uint32_t g = 0; g < descriptors_.size(); ++g)
        tableStarts_.push_back({descriptors_[g].inodeTableBlock, g});
    // Sorted by table block, so FindTableGroup can binary-search it.
    std::sort(tableStarts_.begin(), tableStarts_.end());
    return !descriptors_.empty();
}

// Only an exact table start matches. When two groups share a start, pairing with group 0 makes
// lower_bound find the lowest such group.
std::uint64_t ext2Class::FindTableGroup(std::uint64_t tableBlock) const {
    auto it = std::lower_bound(tableStarts_.begin(), tableStarts_.end(),
                               std::pair<std::uint64_t, std::uint32_t>{tableBlock, 0});
    return it != tableStarts_.end() && it->first == tableBlock ? it->second : descriptors_.size();
}

// Returns 0 once the keys run out, and BuildEntryMap drops records given key 0. Keys must stay
// within int32 because firstChild and nextSibling are signed 32-bit fields.
std::uint32_t ext2Class::NextKey() {
    // Keys above every inode's, below what the links' signed fields hold.
    if (nextKey_ >= static_cast<std::uint32_t>(INT32_MAX)) return 0;
    return nextKey_++;
}

void ext2Class::BuildEntryMap() {
    reporter->SetStatus("clearing vector....");
    entryMap_.clear();
    keys_.clear();
    slotOfKey_.clear();
    orphanKey_ = 0;
    // Starting at or above inodeSlots_ keeps new keys clear of every inode's key, which is at most
    // inodeSlots_ - 1, and above the root key.
    nextKey_ = static_cast<std::uint32_t>(std::max<std::uint64_t>(inodeSlots_, kExt2RootKey + 1));
    std::vector<Ext2Entry> extra;
    AddDeletedRecords(extra);
    for (Ext2Entry& e : extraNames_) {
        e.entryKey = NextKey();
        if (e.entryKey) extra.push_back(std::move(e));
    }
    Ext2Entry root;
    root.name = "ROOT";
    root.entryKey = kExt2RootKey;
    root.inode = kExt2RootKey;
    root.mode = 0x4000;
    // Anything else holding the root key is dropped, in both lists, so the synthetic root is the
    // only record with it. Live inodes that no directory named are dropped here too.
    std::erase_if(extra, [](const Ext2Entry& e) { return e.entryKey == kExt2RootKey; });
    extra.push_back(std::move(root));
    // The named live inodes are in key order already; the few other records
    // are sorted and merged in.
    std::erase_if(inodeList_,
                  [](const Ext2Entry& e) { return e.name.empty() || e.entryKey == kExt2RootKey; });
    auto byKey = [](const Ext2Entry& a, const Ext2Entry& b) { return a.entryKey < b.entryKey; };
    std::sort(extra.begin(), extra.end(), byKey);
    entryMap_ = std::move(inodeList_);
    const std::size_t live = entryMap_.size();
    entryMap_.insert(entryMap_.end(), std::make_move_iterator(extra.begin()),
                     std::make_move_iterator(extra.end()));
    // The merge needs both halves in key order: the live list already is, and extra was sorted
    // above.
    std::inplace_merge(entryMap_.begin(), entryMap_.begin() + static_cast<std::ptrdiff_t>(live),
                       entryMap_.end(), byKey);
    // Keys are inode numbers for the most part: dense enough for a table
    // from key to position, unless the volume is mostly empty; then a
    // separate array of the keys is searched.
    const std::uint64_t top = entryMap_.empty() ? 0 : std::uint64_t{entryMap_.back().entryKey} + 1;
    slotOfKey_.clear();
    // Uses the same density rule as the walk's table. For example, 50,000 entries with a top key
    // of 300,000 stay within 401,024 and get a table.
    if (top > 0 && top <= 8 * std::uint64_t{entryMap_.size()} + 1024) {
        slotOfKey_.assign(top, 0);
        for (std::size_t i = 0; i < entryMap_.size(); ++i)
            slotOfKey_[entryMap_[i].entryKey] = static_cast<std::uint32_t>(i + 1);
    } else {
        keys_.reserve(entryMap_.size());
        for (const Ext2Entry& e : entryMap_) keys_.push_back(e.entryKey);
    }
    // Assigning {} releases the memory of state the later steps no longer need, so InodeList() is
    // empty from now on.
    inodeList_ = {};
    inodeSlot_ = {};
    directories_ = {};
    extraNames_ = {};
    deletedNames_ = {};
    deletedSeen_ = {};
    folderOfBlock_ = {};
}

const Ext2Entry* ext2Class::FindEntry(std::int64_t key) const {
    if (key < 0) return nullptr;
    if (!slotOfKey_.empty()) {
        if (static_cast<std::uint64_t>(key) >= slotOfKey_.size()) return nullptr;
        std::uint32_t slot = slotOfKey_[static_cast<std::size_t>(key)];
        return slot ? &entryMap_[slot - 1] : nullptr;
    }
    // A separate array of keys keeps the search within a few cache lines.
    auto it = std::lower_bound(keys_.begin(), keys_.end(), key,
                               [](std::uint32_t k, std::int64_t wanted) { return k < wanted; });
    return it != keys_.end() && *it == key
               ? &entryMap_[static_cast<std::size_t>(it - keys_.begin())]
               : nullptr;
}

// Entries are visited in key order, so each parent's chain lists its children by ascending key.
// Records with no parent key (below 1), an unknown parent or themselves as parent stay unlinked.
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
            // Stops are checked only at status points. A stop leaves the later entries unlinked.
            if (StopNow()) break;
        }
        Ext2Entry& e = entryMap_[i];
        if (e.parentKey < 1) continue;
        const Ext2Entry* found = FindEntry(e.parentKey);
        if (!found || found == &e) continue;
        std::size_t p = static_cast<std::size_t>(found - entryMap_.data());
        Ext2Entry& parent = entryMap_[p];
        // A parent whose chain existed before this pass, with firstChild set but no child appended
        // yet, is left alone. A second pass therefore appends no duplicates.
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

// Key 0 or a negative link ends the chain. Records without a name are passed over but do not break
// the chain.
std::vector<const Ext2Entry*> ext2Class::Children(const Ext2Entry& folder) const {
    std::vector<const Ext2Entry*> out;
    const Ext2Entry* c = folder.firstChild > 0 ? FindEntry(folder.firstChild) : nullptr;
    while (c) {
        if (!c->name.empty()) out.push_back(c);
        c = c->nextSibling > 0 ? FindEntry(c->nextSibling) : nullptr;
    }
    return out;
}

// Only the root's direct children are inserted here. Each item's data is the record's key, which
// ext2tree::FillChildren reads to fill deeper levels on demand. Deleted records are marked red.
void ext2Class::FillTree() {
    reporter->SetStatus("filling root entries in  tree....");
    const Ext2Entry* root = FindEntry(kExt2RootKey);
    if (!tree || !root) return;
    int folderIcon = icons ? icons->GetFolderIconIndex() : 0;
    rootItem_ = tree->InsertItem(root->name, folderIcon, folderIcon, kTreeRoot);
    tree->SetItemData(rootItem_, kExt2RootKey);
    for (const Ext2Entry* c : Children(*root)) {
        std::string text = DisplayName(*c);
        int icon = IsFolder(*c) ? folderIcon : (icons ? icons->GetFileIconIndex(text) : 0);
        TreeItem item = tree->InsertItem(text, icon, icon, rootItem_);
        tree->SetItemData(item, c->entryKey);
        if (c->deleted) tree->MarkItemRed(item);
    }
    tree->Expand(rootItem_, ExpandAction::Expand);
}

}  // namespace tarnwick
