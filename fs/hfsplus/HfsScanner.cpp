#include "fs/hfsplus/HfsScanner.h"

#include "core/Reporter.h"
#include "core/Text.h"
#include "fs/hfsplus/HfsWorker.h"

namespace tarnwick {

HfsScanner::HfsScanner(const ScanTarget& target, const ScanContext& context)
    : reporter_(context.reporter), volume_(target.volume) {
    parser_.Attach(context);
}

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

std::vector<EntryKey> HfsScanner::Children(EntryKey folder) const {
    std::vector<std::uint32_t> ids =
        folder == kTopKey
            ? HfsTopLevel(parser_)
            : HfsChildren(parser_, static_cast<std::uint32_t>(folder < 0 ? 0 : folder));
    return std::vector<EntryKey>(ids.begin(), ids.end());
}

bool HfsScanner::HasChildren(EntryKey folder) const {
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
    const HfsRecord* r = parser_.FindRecord(entry);
    return r ? Utf16ToUtf8(r->name) : std::string();
}

EntryColumns HfsScanner::Columns(EntryKey entry) const {
    EntryColumns columns;
    const HfsRecord* r = parser_.FindRecord(entry);
    if (!r) return columns;
    auto dates = parser_.FormatEntryDates(*r);
    columns.created = dates[0];
    columns.accessed = dates[1];
    columns.modified = dates[2];
    columns.attributes = dates[3];
    columns.size = parser_.FormatEntrySize(*r);
    return columns;
}

std::uint64_t HfsScanner::Size(EntryKey entry) const {
    const HfsRecord* r = parser_.FindRecord(entry);
    return r ? r->logicalSize : 0;
}

namespace {

// Catalog dates count seconds from 1904-01-01 UTC; 0 means never set.
std::optional<EntryTime> HfsInstant(std::uint32_t date) {
    if (date == 0) return std::nullopt;
    EntryTime t;
    t.seconds = static_cast<std::int64_t>(date) - 2082844800;
    return t;
}

}  // namespace

EntryTimes HfsScanner::Times(EntryKey entry) const {
    const HfsRecord* r = entry == kTopKey ? nullptr : parser_.FindRecord(entry);
    if (!r) return {};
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
    if (!r || r->fileMode == 0) return {};
    EntryAttributeBits bits;
    bits.mode = r->fileMode;
    return bits;
}

void HfsScanner::SaveEntry(EntryKey entry, RecoveredFile& out) {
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
    if (entry < 0 || entry > UINT32_MAX) return;
    parser_.RenameRecord(static_cast<std::uint32_t>(entry), Utf8ToUtf16(name));
}

}  // namespace tarnwick
