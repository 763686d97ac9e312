/*
 * Adapts the HFS+ parser to the shared scanner interface. RunWorker loads and links the catalog,
 * and each later query maps an EntryKey to a catalog record through FindRecord. A key is either a
 * catalog ID, kTopKey for the first tree level, or kResourceBit plus an ID for a file's resource
 * fork. ResourceOwner turns a fork key back into its owning file, so names, sizes, columns and
 * saving switch to that fork.
 */
#include "fs/hfsplus/HfsScanner.h"

#include "core/Reporter.h"
#include "core/Text.h"
#include "fs/EntryColumns.h"
#include "fs/hfsplus/HfsWorker.h"

namespace tarnwick {

HfsScanner::HfsScanner(const ScanTarget& target, const ScanContext& context)
    : reporter_(context.reporter), volume_(target.volume) {
    parser_.Attach(context);
}

// Standard maps to worker mode 1, and every other mode maps to 3, which RunHfsWorker runs as Deep.
// Success is judged only by the returned text matching kHfsWorkDone.
WorkerResult HfsScanner::RunWorker(RecoveryMode mode) {
    WorkerResult result;
    result.completionMessage = false;
    result.restoreRecycleNames = false;
    std::string text =
        RunHfsWorker(parser_, volume_, mode == RecoveryMode::Standard ? 1 : 3, reporter_);
    // An aborted run skips the tree finishing; its status is already shown.
    result.completed = text == kHfsWorkDone;
    result.finalStatus = text;
    return result;
}

const HfsRecord* HfsScanner::ResourceOwner(EntryKey entry) const {
    // Only keys from kResourceBit up to kResourceBit with all 32 low bits set are accepted, so
    // kTopKey (bit 32) and plain IDs fall outside. For example, kResourceBit|17 yields record 17,
    // but only while that record has a fork of its own.
    if (entry < kResourceBit || entry > (kResourceBit | 0xFFFFFFFF)) return nullptr;
    const HfsRecord* r = parser_.FindRecord(entry & 0xFFFFFFFF);
    return r && parser_.HasOwnResourceFork(*r) ? r : nullptr;
}

// Each fork key comes right after its file, so the tree lists the name and then name.rsrc. A file
// whose fork HasOwnResourceFork rejects gets no extra key.
std::vector<EntryKey> HfsScanner::WithResourceForks(const std::vector<std::uint32_t>& ids) const {
    std::vector<EntryKey> keys;
    keys.reserve(ids.size());
    for (std::uint32_t id : ids) {
        keys.push_back(id);
        const HfsRecord* r = parser_.FindRecord(id);
        if (r && parser_.HasOwnResourceFork(*r)) keys.push_back(kResourceBit | id);
    }
    return keys;
}

std::vector<EntryKey> HfsScanner::Children(EntryKey folder) const {
    // Keys outside the 32-bit ID range, other than kTopKey, have no children; fork keys are among
    // them.
    if (folder != kTopKey && (folder < 0 || folder > UINT32_MAX)) return {};
    std::vector<std::uint32_t> ids = folder == kTopKey
                                         ? HfsTopLevel(parser_)
                                         : HfsChildren(parser_, static_cast<std::uint32_t>(folder));
    return WithResourceForks(ids);
}

std::string HfsScanner::Note(EntryKey entry) const {
    const HfsRecord* r = parser_.FindRecord(entry);
    return r ? parser_.Note(*r) : std::string();
}

bool HfsScanner::HasChildren(EntryKey folder) const {
    // The top key has children when any record has parent 2. Any other folder depends on the
    // firstChild value that linking set.
    if (folder == kTopKey) return !HfsTopLevel(parser_).empty();
    const HfsRecord* r = parser_.FindRecord(folder);
    return r && r->HasChildren();
}

bool HfsScanner::IsFolder(EntryKey entry) const {
    if (entry == kTopKey) return true;
    const HfsRecord* r = parser_.FindRecord(entry);
    return r && r->IsFolder();
}

std::string HfsScanner::Name(EntryKey entry) const {
    // ResourceOwner is tried first, so a fork key is named from its owner's name with .rsrc
    // appended.
    if (const HfsRecord* owner = ResourceOwner(entry)) return Utf16ToUtf8(owner->name) + ".rsrc";
    const HfsRecord* r = parser_.FindRecord(entry);
    return r ? Utf16ToUtf8(r->name) : std::string();
}

EntryColumns HfsScanner::Columns(EntryKey entry) const {
    EntryColumns columns;
    const HfsRecord* owner = ResourceOwner(entry);
    const HfsRecord* r = owner ? owner : parser_.FindRecord(entry);
    if (!r) return columns;
    // The four formatted dates fill created, accessed, modified and attributes in that order. For
    // a fork key they come from the owning file.
    auto dates = parser_.FormatEntryDates(*r);
    columns.created = dates[0];
    columns.accessed = dates[1];
    columns.modified = dates[2];
    columns.attributes = dates[3];
    // A fork's size is its owner's resourceSize, passed through the shared formatter rather than
    // the parser's own file size formatting.
    columns.size = owner ? FormatEntrySize(owner->resourceSize) : parser_.FormatEntrySize(*r);
    return columns;
}

std::uint64_t HfsScanner::Size(EntryKey entry) const {
    if (const HfsRecord* owner = ResourceOwner(entry)) return owner->resourceSize;
    const HfsRecord* r = parser_.FindRecord(entry);
    // ContentSize follows a hard link to its iNode record and gives a compressed file's
    // uncompressed size.
    return r ? parser_.ContentSize(*r) : 0;
}

namespace {

// Catalog dates count seconds from 1904-01-01 UTC; 0 means never set.
std::optional<EntryTime> HfsInstant(std::uint32_t date) {
    if (date == 0) return std::nullopt;
    EntryTime t;
    // 2082844800 is the number of seconds from 1904-01-01 to 1970-01-01, so a stored date of
    // 2082844800 becomes Unix time 0.
    t.seconds = static_cast<std::int64_t>(date) - 2082844800;
    return t;
}

}  // namespace

EntryTimes HfsScanner::Times(EntryKey entry) const {
    const HfsRecord* r = entry == kTopKey ? nullptr : parser_.FindRecord(entry);
    if (!r) return {};
    // The order is created, accessed, content-modified, attribute-modified, the same order the
    // dates take in Columns.
    return {HfsInstant(r->createDate), HfsInstant(r->accessDate), HfsInstant(r->contentModDate),
            HfsInstant(r->attributeModDate)};
}

std::optional<EntryIdentity> HfsScanner::Identity(EntryKey entry) const {
    const HfsRecord* r = entry == kTopKey ? nullptr : parser_.FindRecord(entry);
    if (!r) return std::nullopt;
    return EntryIdentity{"catalog id", r->cnid};
}

EntryAttributeBits HfsScanner::AttributeBits(EntryKey entry) const {
    const HfsRecord* r = entry == kTopKey ? nullptr : parser_.FindRecord(entry);
    // A zero mode means the record carried no BSD mode, so no bits are reported.
    if (!r || r->fileMode == 0) return {};
    EntryAttributeBits bits;
    bits.mode = r->fileMode;
    return bits;
}

void HfsScanner::SaveEntry(EntryKey entry, RecoveredFile& out) {
    if (const HfsRecord* owner = ResourceOwner(entry)) {
        // The owner is copied before its fork is saved, just as a file record is copied below.
        HfsRecord record = *owner;
        parser_.SaveResourceFork(out, record);
        return;
    }
    const HfsRecord* r = parser_.FindRecord(entry);
    if (!r) return;
    HfsRecord record = *r;  // the parser's block list changes while it saves
    parser_.SaveEntry(out, record);
}

std::optional<std::vector<std::uint8_t>> HfsScanner::ReadSmallFile(EntryKey entry,
                                                                   std::size_t limit) {
    const HfsRecord* r = parser_.FindRecord(entry);
    if (!r) return std::nullopt;
    return parser_.ReadSmallFile(*r, limit);
}

void HfsScanner::Rename(EntryKey entry, const std::string& name) {
    // Fork keys and kTopKey lie above UINT32_MAX, so they are never renamed.
    if (entry < 0 || entry > UINT32_MAX) return;
    parser_.RenameRecord(static_cast<std::uint32_t>(entry), Utf8ToUtf16(name));
}

}  // namespace tarnwick
