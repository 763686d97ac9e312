// The NTFS file-list columns, notes and extraction.
#include <algorithm>

#include "core/RecoveredFile.h"
#include "core/Text.h"
#include "fs/EntryColumns.h"
#include "fs/ntfs/NtfsClass.h"
#include "fs/ntfs/NtfsColumns.h"

namespace tarnwick {
namespace {

std::optional<FileTime> TimeOf(std::uint64_t fileTime) {
    if (fileTime == 0) return std::nullopt;
    // NTFS times count 100-nanosecond ticks. The remainder modulo 10,000,000 is the sub-second
    // part, so 1,234,567 ticks become 123,456,700 ns. A zero time means no time at all.
    return FileTime{NtfsTimeToUnix(fileTime), static_cast<std::int64_t>(fileTime % 10000000) * 100};
}

}  // namespace

// A non-negative stream indexes the file's named streams. A negative one means the default data
// stream, which Data() may return as null.
const NtfsStream* NtfsClass::StreamOf(const NtfsEntry& entry) const {
    const NtfsFile* f = FileOf(entry);
    if (!f) return nullptr;
    if (entry.stream >= 0) return &f->streams[static_cast<std::size_t>(entry.stream)];
    return f->Data();
}

std::uint64_t NtfsClass::Size(std::int64_t key) const {
    const NtfsEntry* e = Entry(key);
    if (!e || IsFolder(key)) return 0;
    const NtfsFile* f = FileOf(*e);
    if (!f) return 0;
    if (const NtfsStream* s = StreamOf(*e)) return s->size;
    // Without a stream, a file recovered only from a name keeps the size its name entry gave,
    // while a record-based file counts as empty.
    return f->origin == NtfsOrigin::Record ? 0 : f->sizeFromName;
}

EntryColumns NtfsClass::Columns(std::int64_t key) const {
    EntryColumns columns;
    const NtfsEntry* e = Entry(key);
    const NtfsFile* f = e ? FileOf(*e) : nullptr;
    if (!f) return columns;
    columns.created = FormatNtfsTime(f->created);
    columns.accessed = FormatNtfsTime(f->accessed);
    columns.modified = FormatNtfsTime(f->modified);
    columns.size = FormatEntrySize(Size(key));
    std::uint32_t attributes = f->attributes;
    // The stream's own storage flags are added to the file's attribute bits, so an entry shows how
    // its stream is stored.
    if (const NtfsStream* s = StreamOf(*e)) {
        // What the stream itself is stored as.
        if (s->flags & ntfs::kCompressedMask) attributes |= ntfs::kCompressedFile;
        if (s->flags & ntfs::kEncrypted) attributes |= ntfs::kEncryptedFile;
        if (s->flags & ntfs::kSparse) attributes |= ntfs::kSparseFile;
    }
    if (f->reparseTag != 0) attributes |= ntfs::kReparse;
    columns.attributes = FormatNtfsAttributes(attributes);
    return columns;
}

std::string NtfsClass::Note(std::int64_t key) const {
    const NtfsEntry* e = Entry(key);
    const NtfsFile* f = e ? FileOf(*e) : nullptr;
    // The root and entries with no file get no note.
    if (!f || key == kRootEntry) return {};
    std::vector<std::string> notes;
    if (f->origin == NtfsOrigin::IndexSlack)
        notes.push_back("only the name is left: its record holds another file");
    if (f->origin == NtfsOrigin::DamagedRecord) notes.push_back("its file record is damaged");
    // Link and reparse notes go only on the entry for the file itself, not on each of its named
    // streams.
    if (e->stream < 0) {
        if (f->reparseTag == ntfs::kTagSymlink)
            notes.push_back("symbolic link to " + Utf16ToUtf8(f->linkTarget));
        else if (f->reparseTag == ntfs::kTagMountPoint)
            notes.push_back("junction to " + Utf16ToUtf8(f->linkTarget));
        else if (f->reparseTag != 0)
            notes.push_back(Format("reparse point (tag 0x%08X)", f->reparseTag));
        else if (!f->linkTarget.empty())
            notes.push_back("symbolic link to " + Utf16ToUtf8(f->linkTarget));
    }
    if (!IsFolder(key)) {
        if (const NtfsStream* s = StreamOf(*e)) {
            if (s->flags & ntfs::kEncrypted) notes.push_back("encrypted (EFS), saved as stored");
            if (s->overwrite == NtfsOverwrite::Whole) notes.push_back("overwritten");
            if (s->overwrite == NtfsOverwrite::Partly) notes.push_back("partly overwritten");
            if (s->runsDamaged) notes.push_back("the runlist is damaged");
        }
    }
    std::string out;
    // Notes are joined with ", ".
    for (const std::string& n : notes) out += (out.empty() ? "" : ", ") + n;
    return out;
}

// Only files with a usable record can be copied; the rest return false. The attribute is read
// afresh through mft_, so pieces held in extension records are included.
bool NtfsClass::CopyEntry(std::int64_t key, const NtfsSink& sink, NtfsCopyResult& result) {
    const NtfsEntry* e = Entry(key);
    const NtfsFile* f = e ? FileOf(*e) : nullptr;
    if (!f || f->origin != NtfsOrigin::Record) return false;
    const std::u16string stream =
        e->stream >= 0 ? f->streams[static_cast<std::size_t>(e->stream)].name : std::u16string();
    NtfsAttributeData data = mft_.ReadAttribute(f->number, ntfs::kData, stream);
    if (!data.found) {
        // No data at all: a link or a record without contents.
        result.length = 0;
        // A missing attribute counts as a problem only when the list shows the entry has a data
        // stream. Otherwise the file is taken as empty.
        if (StreamOf(*e)) result.problem = "its data attribute cannot be read";
        return true;
    }
    const bool encrypted = (data.flags & ntfs::kEncrypted) != 0;
    result = CopyNtfsData(volume_, geometry_.clusterSize, data, sink, encrypted);
    return true;
}

void NtfsClass::SaveEntry(std::int64_t key, RecoveredFile& out) {
    const NtfsEntry* e = Entry(key);
    const NtfsFile* f = e ? FileOf(*e) : nullptr;
    if (!f || IsFolder(key)) return;
    if (f->origin == NtfsOrigin::IndexSlack) {
        out.Fail("only the name is left: its record holds another file");
        return;
    }
    if (f->origin == NtfsOrigin::DamagedRecord) {
        out.Fail("its file record is damaged");
        return;
    }
    // The note and times come from this copy and from the list as it was before writing began.
    const NtfsFile file = *f;  // the list does not change while saving
    const std::string note = Note(key);
    if (!out.Create()) return;
    NtfsCopyResult result;
    CopyEntry(
        key,
        [&out](std::uint64_t offset, const std::uint8_t* data, std::size_t n) {
            return out.WriteAt(offset, data, n);
        },
        result);
    // Sparse runs and the part past the initialized size stay holes.
    if (result.sinkOk) out.SetLength(result.length);
    // Every note says why the file is not what it was: a link saved as
    // stored, encrypted clusters, clusters another file took.
    if (!note.empty()) out.MarkIncomplete(note);
    if (!result.problem.empty()) out.MarkIncomplete(result.problem);
    out.SetTimes(TimeOf(file.accessed), TimeOf(file.modified));
}

std::optional<std::vector<std::uint8_t>> NtfsClass::ReadSmallFile(std::int64_t key,
                                                                  std::size_t limit) {
    if (IsFolder(key) || Size(key) > limit) return std::nullopt;
    // The buffer follows the listed size. The sink keeps only what fits and always accepts, so
    // data longer than the listed size is cut off.
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(Size(key)), 0);
    NtfsCopyResult result;
    const bool ok = CopyEntry(
        key,
        [&bytes](std::uint64_t offset, const std::uint8_t* data, std::size_t n) {
            if (offset >= bytes.size()) return true;
            const std::size_t take = std::min<std::size_t>(n, bytes.size() - offset);
            std::copy(data, data + take, bytes.begin() + static_cast<std::ptrdiff_t>(offset));
            return true;
        },
        result);
    // False only when the entry has no usable record.
    if (!ok) return std::nullopt;
    return bytes;
}

}  // namespace tarnwick
