#include "fs/ext2/Ext2Scanner.h"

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
    if (!p.AttachReader(target_.volume) || target_.volume.Length() == 0) return result;
    if (!p.FindSuperblock() || !p.ReadGroupDescriptors()) return result;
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
    return !Children(folder).empty();
}

bool Ext2Scanner::IsFolder(EntryKey entry) const {
    const Ext2Entry* e = parser_->FindEntry(entry);
    return e && ext2Class::IsFolder(*e);
}

bool Ext2Scanner::IsSaveable(EntryKey entry) const {
    const Ext2Entry* e = parser_->FindEntry(entry);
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
    return e ? Ext2NameToUtf8(e->name) : std::string();
}

EntryColumns Ext2Scanner::Columns(EntryKey entry) const {
    EntryColumns out;
    const Ext2Entry* e = parser_->FindEntry(entry);
    if (!e) return out;
    auto dates = parser_->FormatEntryDates(*e);
    out.created = dates[0];
    out.accessed = dates[1];
    out.modified = dates[2];
    out.attributes = dates[3];
    out.size = parser_->FormatEntrySize(*e);
    return out;
}

std::uint64_t Ext2Scanner::Size(EntryKey entry) const {
    const Ext2Entry* e = parser_->FindEntry(entry);
    return e ? e->size : 0;
}

void Ext2Scanner::SaveEntry(EntryKey entry, RecoveredFile& out) {
    const Ext2Entry* e = parser_->FindEntry(entry);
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
