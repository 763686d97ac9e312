/*
 * Adapts ext2Class to the shared scanner interface. The constructor attaches the scan context.
 * RunWorker then drives the parser's steps in a fixed order. After that, every per-entry query
 * looks its key up with FindEntry and answers either from the Ext2Entry or by reading its inode
 * again. A key that finds no entry gives an empty or zero answer, not an error.
 */
#include "fs/ext2/Ext2Scanner.h"

#include <utility>

#include "core/Bytes.h"
#include "core/Reporter.h"

namespace tarnwick {

Ext2Scanner::Ext2Scanner(const ScanTarget& target, const ScanContext& context)
    : target_(target), parser_(std::make_unique<ext2Class>()) {
    parser_->Attach(context);
}

WorkerResult Ext2Scanner::RunWorker(RecoveryMode) {
    WorkerResult result;
    result.restoreRecycleNames = false;
    ext2Class& p = *parser_;
    // Each step builds on the one before. No reader, an empty volume, no superblock or no group
    // descriptors ends the scan with the default result.
    if (!p.AttachReader(target_.volume) || target_.volume.Length() == 0) return result;
    if (!p.FindSuperblock() || !p.ReadGroupDescriptors()) return result;
    // From here on, each step runs whatever the one before found.
    p.ReadInodeTables();
    p.ReadJournal();
    p.WalkDirectories();
    p.BuildEntryMap();
    p.LinkEntries();
    p.FillTree();
    return result;
}

std::vector<EntryKey> Ext2Scanner::Children(EntryKey folder) const {
    std::vector<EntryKey> out;
    const Ext2Entry* e = parser_->FindEntry(folder);
    if (!e || !ext2Class::IsFolder(*e)) return out;
    for (const Ext2Entry* c : parser_->Children(*e)) out.push_back(c->entryKey);
    return out;
}

bool Ext2Scanner::HasChildren(EntryKey folder) const {
    // Builds the whole child list; missing keys and non-folders give false.
    return !Children(folder).empty();
}

bool Ext2Scanner::IsFolder(EntryKey entry) const {
    const Ext2Entry* e = parser_->FindEntry(entry);
    return e && ext2Class::IsFolder(*e);
}

bool Ext2Scanner::IsSaveable(EntryKey entry) const {
    const Ext2Entry* e = parser_->FindEntry(entry);
    // Folders count as saveable here; only entries IsSpecial picks out do not.
    return e && !ext2Class::IsSpecial(*e);
}

bool Ext2Scanner::IsDeleted(EntryKey entry) const {
    const Ext2Entry* e = parser_->FindEntry(entry);
    return e && e->deleted;
}

std::string Ext2Scanner::Note(EntryKey entry) const {
    const Ext2Entry* e = parser_->FindEntry(entry);
    return e ? parser_->Note(*e) : std::string();
}

std::string Ext2Scanner::Name(EntryKey entry) const {
    const Ext2Entry* e = parser_->FindEntry(entry);
    return e ? parser_->DisplayName(*e) : std::string();
}

EntryColumns Ext2Scanner::Columns(EntryKey entry) const {
    EntryColumns out;
    const Ext2Entry* e = parser_->FindEntry(entry);
    if (!e) return out;
    // dates[0] holds the inode change time, per kColumnTimes, and fills the created column.
    auto dates = parser_->FormatEntryDates(*e);
    out.created = std::move(dates[0]);
    out.accessed = std::move(dates[1]);
    out.modified = std::move(dates[2]);
    out.attributes = std::move(dates[3]);
    out.size = parser_->FormatEntrySize(*e);
    return out;
}

std::uint64_t Ext2Scanner::Size(EntryKey entry) const {
    const Ext2Entry* e = parser_->FindEntry(entry);
    return e ? e->size : 0;
}

namespace {

EntryTime InstantOf(ext2inode::InodeTime t) {
    EntryTime time;
    time.seconds = t.seconds;
    time.nanoseconds = static_cast<std::int32_t>(t.nanoseconds);
    return time;
}

// The creation time ext4 keeps in the large inode's extra fields, when the
// inode is large enough to hold it.
std::optional<EntryTime> CreationTime(const std::vector<std::uint8_t>& inode) {
    // Byte offsets, in the large inode, of the creation seconds and of their extra word.
    constexpr std::size_t kCreation = 0x90, kCreationExtra = 0x94;
    if (inode.size() < kCreationExtra + 4) return std::nullopt;
    // The extra-size field at byte 128 must reach byte 152. An extra size of 32 ends at 160 and
    // qualifies; one of 20 ends at 148 and gives no creation time.
    if (128u + Le16(inode.data() + 128) < kCreationExtra + 4) return std::nullopt;
    const std::uint32_t extra = Le32(inode.data() + kCreationExtra);
    ext2inode::InodeTime t;
    // Signed base seconds, plus the low two bits of the extra word as an epoch of 2^32 seconds.
    t.seconds = static_cast<std::int32_t>(Le32(inode.data() + kCreation)) +
                (static_cast<std::int64_t>(extra & 3) << 32);
    // The upper 30 bits are nanoseconds; a value of a billion or more is taken as 0.
    t.nanoseconds = (extra >> 2) < 1000000000u ? (extra >> 2) : 0;
    return InstantOf(t);
}

}  // namespace

EntryTimes Ext2Scanner::Times(EntryKey entry) const {
    const Ext2Entry* e = parser_->FindEntry(entry);
    std::vector<std::uint8_t> inode;
    // An inode shorter than the 128-byte base gives no times at all.
    if (!e || !parser_->InodeBytes(*e, inode) || inode.size() < 128) return {};
    const std::uint32_t size = static_cast<std::uint32_t>(inode.size());
    using ext2inode::TimeField;
    return {CreationTime(inode), InstantOf(ext2inode::Time(inode.data(), size, TimeField::Access)),
            InstantOf(ext2inode::Time(inode.data(), size, TimeField::Modification)),
            InstantOf(ext2inode::Time(inode.data(), size, TimeField::Change))};
}

std::optional<EntryIdentity> Ext2Scanner::Identity(EntryKey entry) const {
    const Ext2Entry* e = parser_->FindEntry(entry);
    if (!e) return std::nullopt;
    // Keys count inodes from 0; inode numbers from 1.
    return EntryIdentity{"inode", std::uint64_t{e->entryKey} + 1};
}

EntryAttributeBits Ext2Scanner::AttributeBits(EntryKey entry) const {
    const Ext2Entry* e = parser_->FindEntry(entry);
    std::vector<std::uint8_t> inode;
    if (!e || !parser_->InodeBytes(*e, inode) || inode.size() < 128) return {};
    EntryAttributeBits bits;
    bits.mode = Le16(inode.data());
    // Low halves in the base inode, high halves in the Linux-specific fields.
    bits.uid = Le16(inode.data() + 2) | (std::uint32_t{Le16(inode.data() + 120)} << 16);
    bits.gid = Le16(inode.data() + 24) | (std::uint32_t{Le16(inode.data() + 122)} << 16);
    return bits;
}

void Ext2Scanner::SaveEntry(EntryKey entry, RecoveredFile& out) {
    const Ext2Entry* e = parser_->FindEntry(entry);
    // Folders and unknown keys are skipped, and nothing is written to `out`.
    if (!e || ext2Class::IsFolder(*e)) return;
    parser_->SaveEntry(out, *e);
}

std::optional<std::vector<std::uint8_t>> Ext2Scanner::ReadSmallFile(EntryKey entry,
                                                                    std::size_t limit) {
    const Ext2Entry* e = parser_->FindEntry(entry);
    if (!e || ext2Class::IsFolder(*e)) return std::nullopt;
    return parser_->ReadSmallFile(*e, limit);
}

void Ext2Scanner::Rename(EntryKey entry, const std::string& name) {
    parser_->RenameEntry(entry, name);
}

}  // namespace tarnwick
