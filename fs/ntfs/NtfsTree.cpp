// The NTFS tree: one entry per name of a file (and per named stream), each
// under the folder its parent reference names when that folder's sequence
// number still matches, else under "ORPHAN ENTRY"; cycles of folders that
// name each other are broken there too.
#include <algorithm>

#include "core/IconLookup.h"
#include "core/Reporter.h"
#include "core/Text.h"
#include "fs/ntfs/NtfsClass.h"

namespace tarnwick {
namespace {

// The record number whose children are all marked system below.
constexpr std::uint64_t kExtendRecord = 11;
// Records 0 to 15 are the volume's metadata files and reserved records.
constexpr std::uint64_t kFirstUserRecord = 16;

// Advances a sequence number, skipping 0 on wrap: 5 gives 6 and 0xFFFF gives 1.
std::uint16_t NextSequence(std::uint16_t sequence) {
    return sequence == 0xFFFF ? 1 : static_cast<std::uint16_t>(sequence + 1);
}

}  // namespace

// Appends an entry and returns its index, which is the key used everywhere else for it.
std::int32_t NtfsClass::AddEntry(std::uint32_t file, std::uint16_t name, std::int16_t stream) {
    NtfsEntry e;
    e.file = file;
    e.name = name;
    e.stream = stream;
    entries_.push_back(e);
    return static_cast<std::int32_t>(entries_.size() - 1);
}

// Maps a name's parent reference to the entry its folder received, or to the orphan entry when the
// reference no longer fits.
std::int32_t NtfsClass::ParentEntry(const NtfsName& name) const {
    const std::uint64_t number = ntfs::ReferenceRecord(name.parent);
    const std::uint16_t sequence = ntfs::ReferenceSequence(name.parent);
    // The root record maps to entry 0 whatever its sequence number.
    if (number == kRootRecord) return kRootEntry;
    const NtfsFile* parent = FindFile(number);
    if (!parent || !parent->Directory()) return kOrphanEntry;
    // A deleted folder's record counts one sequence number further.
    const bool same = sequence == 0 || parent->sequence == sequence ||
                      (!parent->InUse() && parent->sequence == NextSequence(sequence));
    if (!same) return kOrphanEntry;
    // fileEntry_ holds the entry of the folder's first name, so children always hang under that
    // name even when the folder has several names; a folder with no names yields the orphan entry.
    const std::int32_t entry = fileEntry_[static_cast<std::size_t>(parent - files_.data())];
    return entry >= 0 ? entry : kOrphanEntry;
}

// Rebuilds every entry from files_ and leaves keys 0 (root) and 1 (orphans) at the front, then
// sets parents, breaks cycles, links children and marks system entries.
void NtfsClass::LinkTree() {
    stop_.NextStep();
    reporter_->SetStatus("Maintaining Parent Child....");
    entries_.clear();
    fileEntry_.assign(files_.size(), -1);
    const NtfsFile* root = FindFile(kRootRecord);
    NtfsEntry top;
    if (root) top.file = static_cast<std::uint32_t>(root - files_.data());
    entries_.push_back(top);
    entries_.push_back(NtfsEntry{});  // ORPHAN ENTRY
    for (std::size_t i = 0; i < files_.size(); ++i) {
        const NtfsFile& f = files_[i];
        // The root record gets no name entries of its own and maps directly to entry 0.
        if (f.origin == NtfsOrigin::Record && f.number == kRootRecord) {
            fileEntry_[i] = kRootEntry;
            continue;
        }
        // One entry per name, each followed by one entry for every named stream. A file with names
        // a and b and stream s gives a, a:s, b, b:s.
        for (std::size_t n = 0; n < f.names.size(); ++n) {
            const std::int32_t e =
                AddEntry(static_cast<std::uint32_t>(i), static_cast<std::uint16_t>(n), -1);
            // Remembers the entry of the file's first name, which is where ParentEntry sends its
            // children.
            if (fileEntry_[i] < 0) fileEntry_[i] = e;
            for (std::size_t s = 0; s < f.streams.size(); ++s)
                if (!f.streams[s].name.empty())
                    AddEntry(static_cast<std::uint32_t>(i), static_cast<std::uint16_t>(n),
                             static_cast<std::int16_t>(s));
        }
    }
    const std::size_t count = entries_.size();
    reporter_->SetProgressRange(0, static_cast<std::int64_t>(count));
    // Starts at 2 because the root and orphan entries have no parents set here.
    for (std::size_t i = 2; i < count; ++i) {
        NtfsEntry& e = entries_[i];
        if (e.stream >= 0) {
            // Right after its file's entry: beside the file, in its folder.
            e.parent = entries_[i - 1].parent;
            continue;
        }
        std::int32_t parent = ParentEntry(files_[e.file].names[e.name]);
        // A folder whose name points at itself would form a loop of one, so it goes to the
        // orphans.
        if (parent == static_cast<std::int32_t>(i)) parent = kOrphanEntry;
        e.parent = parent;
    }
    // Must run before linking, so that every parent chain ends at the root or the orphan entry and
    // the walk below terminates.
    BreakCycles();

    // Children in entry order; the last child of each folder is remembered
    // so that a folder of many thousand entries links in linear time.
    std::vector<std::int32_t> last(count, -1);
    // Appends the child to its parent's list through last, so children stay in entry order with no
    // walk along the siblings.
    auto link = [&](std::int32_t child, std::int32_t parent) {
        NtfsEntry& p = entries_[static_cast<std::size_t>(parent)];
        if (p.firstChild < 0)
            p.firstChild = child;
        else
            entries_[static_cast<std::size_t>(last[static_cast<std::size_t>(parent)])].nextSibling =
                child;
        last[static_cast<std::size_t>(parent)] = child;
    };
    for (std::size_t i = 2; i < count; ++i) link(static_cast<std::int32_t>(i), entries_[i].parent);
    // The orphan folder is shown only when it has children, and it is linked last, so it comes
    // after the root's other children.
    if (entries_[kOrphanEntry].firstChild >= 0) {
        entries_[kOrphanEntry].parent = kRootEntry;
        link(kOrphanEntry, kRootEntry);
    }

    // Metadata files: records below 16 and what lies below $Extend. Parents
    // are marked before their children by walking down from the root.
    system_.assign(count, false);
    // A depth-first walk from the root reaches a folder's entry before its children, so the flag
    // of each parent is already known when it is passed down.
    std::vector<std::int32_t> pending{kRootEntry};
    while (!pending.empty()) {
        const std::int32_t folder = pending.back();
        pending.pop_back();
        for (std::int32_t c = entries_[static_cast<std::size_t>(folder)].firstChild; c >= 0;
             c = entries_[static_cast<std::size_t>(c)].nextSibling) {
            const NtfsEntry& e = entries_[static_cast<std::size_t>(c)];
            if (e.file != NtfsEntry::kNoFile) {
                const NtfsFile& f = files_[e.file];
                // An entry is system if its folder is, if it is a record below 16 directly under
                // the root, or if its folder's record number is that of $Extend.
                system_[static_cast<std::size_t>(c)] =
                    system_[static_cast<std::size_t>(folder)] ||
                    (f.origin == NtfsOrigin::Record && f.number < kFirstUserRecord &&
                     folder == kRootEntry) ||
                    (folder != kRootEntry &&
                     entries_[static_cast<std::size_t>(folder)].file != NtfsEntry::kNoFile &&
                     files_[entries_[static_cast<std::size_t>(folder)].file].number ==
                         kExtendRecord);
            }
            // Only folders that have children are queued, so the walk visits each linked entry
            // once.
            if (e.firstChild >= 0) pending.push_back(c);
        }
    }
    reporter_->SetProgressPos(static_cast<std::int64_t>(count));
}

// Points one entry of every parent loop at the orphans. Each entry leaves state 0 only once, so
// the whole pass is linear in the number of entries.
void NtfsClass::BreakCycles() {
    // 0: not seen, 1: on the path being walked, 2: reaches the top.
    const std::size_t count = entries_.size();
    std::vector<std::uint8_t> state(count, 0);
    state[kRootEntry] = state[kOrphanEntry] = 2;
    std::vector<std::int32_t> path;
    for (std::size_t start = 2; start < count; ++start) {
        path.clear();
        std::int32_t current = static_cast<std::int32_t>(start);
        // Climbs while the entries are unseen and marks each one as on the current path; the climb
        // stops at an entry already known to reach the top, or at one on this path.
        while (state[static_cast<std::size_t>(current)] == 0) {
            state[static_cast<std::size_t>(current)] = 1;
            path.push_back(current);
            current = entries_[static_cast<std::size_t>(current)].parent;
        }
        // Walking up met its own path: folders that name each other as
        // parent. The one met again goes to the orphans.
        if (state[static_cast<std::size_t>(current)] == 1)
            entries_[static_cast<std::size_t>(current)].parent = kOrphanEntry;
        // Every entry walked now reaches the top, so later climbs stop when they meet it.
        for (std::int32_t p : path) state[static_cast<std::size_t>(p)] = 2;
    }
}

const NtfsEntry* NtfsClass::Entry(std::int64_t key) const {
    // Negative or out-of-range keys give null, which every query below turns into an empty answer.
    if (key < 0 || static_cast<std::uint64_t>(key) >= entries_.size()) return nullptr;
    return &entries_[static_cast<std::size_t>(key)];
}

const NtfsFile* NtfsClass::FileOf(const NtfsEntry& entry) const {
    return entry.file == NtfsEntry::kNoFile ? nullptr : &files_[entry.file];
}

// Returns nothing for unknown keys and for non-folders, stream entries included.
std::vector<std::int64_t> NtfsClass::Children(std::int64_t key) const {
    std::vector<std::int64_t> out;
    const NtfsEntry* e = Entry(key);
    if (!e || !IsFolder(key)) return out;
    for (std::int32_t c = e->firstChild; c >= 0;
         c = entries_[static_cast<std::size_t>(c)].nextSibling)
        out.push_back(c);
    return out;
}

bool NtfsClass::IsFolder(std::int64_t key) const {
    const NtfsEntry* e = Entry(key);
    if (!e) return false;
    // The root and orphan entries count as folders before their file is looked at, so that lookup
    // is never reached for them.
    if (key == kRootEntry || key == kOrphanEntry) return true;
    return e->stream < 0 && files_[e->file].Directory();
}

bool NtfsClass::IsDeleted(std::int64_t key) const {
    const NtfsEntry* e = Entry(key);
    const NtfsFile* f = e ? FileOf(*e) : nullptr;
    // The root is never shown as deleted, and entries with no file never are either.
    return f && key != kRootEntry && !f->InUse();
}

bool NtfsClass::IsSystem(std::int64_t key) const {
    return key >= 0 && static_cast<std::uint64_t>(key) < system_.size() &&
           system_[static_cast<std::size_t>(key)];
}

// A rename overrides every case, the root and orphan entries included. A stream entry is shown as
// name:stream.
std::u16string NtfsClass::Name(std::int64_t key) const {
    if (auto it = renamed_.find(key); it != renamed_.end()) return it->second;
    if (key == kRootEntry) return Utf8ToUtf16(rootName_);
    if (key == kOrphanEntry) return u"ORPHAN ENTRY";
    const NtfsEntry* e = Entry(key);
    if (!e || e->file == NtfsEntry::kNoFile) return {};
    const NtfsFile& f = files_[e->file];
    std::u16string name = f.names[e->name].name;
    if (e->stream >= 0) name += u":" + f.streams[static_cast<std::size_t>(e->stream)].name;
    return name;
}

// Stream entries are saved as name_stream, so report.txt with stream Zone is saved as
// report.txt_Zone. A renamed entry keeps its new name.
std::u16string NtfsClass::SaveName(std::int64_t key) const {
    const NtfsEntry* e = Entry(key);
    if (!e || e->stream < 0 || renamed_.count(key)) return Name(key);
    const NtfsFile& f = files_[e->file];
    return f.names[e->name].name + u"_" + f.streams[static_cast<std::size_t>(e->stream)].name;
}

void NtfsClass::Rename(std::int64_t key, const std::u16string& name) {
    // Unknown keys are ignored; renaming the same entry again replaces the earlier name.
    if (Entry(key)) renamed_[key] = name;
}

// Inserts the root item and its direct children only, each item holding its entry key as data,
// then expands the root. Without a tree control it only sets the status.
void NtfsClass::CreateTree() {
    reporter_->SetStatus("filling root entries in  tree....");
    if (!tree_ || entries_.empty()) return;
    // Icon 0 is used for everything when no icon lookup is attached.
    const int folderIcon = icons_ ? icons_->GetFolderIconIndex() : 0;
    rootItem_ = tree_->InsertItem(rootName_, folderIcon, folderIcon, kTreeRoot);
    tree_->SetItemData(rootItem_, kRootEntry);
    for (std::int64_t child : Children(kRootEntry)) {
        const std::string text = Utf16ToUtf8(Name(child));
        const int icon =
            IsFolder(child) ? folderIcon : (icons_ ? icons_->GetFileIconIndex(text) : 0);
        TreeItem item = tree_->InsertItem(text, icon, icon, rootItem_);
        tree_->SetItemData(item, child);
        if (IsDeleted(child)) tree_->MarkItemRed(item);
    }
    tree_->Expand(rootItem_, ExpandAction::Expand);
}

}  // namespace tarnwick
