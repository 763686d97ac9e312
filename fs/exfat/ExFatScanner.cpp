/*
 * Adapts Fat64Class to the FileSystemScanner interface. RunWorker drives the parser through one of
 * two paths. The standard path checks the boot sector, reads the root, searches for entries, links
 * them and builds the tree. The advanced path sets the cluster size from a chosen shift, scans
 * sectors for entry sets and builds from a chosen FAT and heap offset. Every lookup uses its
 * EntryKey as an index into the parser's entry list, so keys mean something only after a worker
 * run. Key 0 is the root and gets no times, identity, attributes or note.
 */
#include "fs/exfat/ExFatScanner.h"

#include "core/Reporter.h"
#include "core/Text.h"
#include "core/TreeCtrl.h"
#include "fs/exfat/ExFatAdvancedOptions.h"
#include "fs/exfat/ExFatEntrySet.h"

namespace tarnwick {
namespace {

// Shown both as a message box and as the status text once a standard scan has built its tree.
constexpr const char* kCompletion = "Scanning processing done.Select save button to save the data.";

}  // namespace

ExFatScanner::ExFatScanner(const ScanTarget& target, const ScanContext& context)
    : target_(target), context_(context) {
    // The parser gets the context before Init runs in either worker path, and learns whether the
    // drive was formatted.
    parser_.Attach(context_);
    parser_.SetDriveFormatted(target_.driveFormatted);
}

WorkerResult ExFatScanner::RunWorker(RecoveryMode mode) {
    // A missing reporter is replaced by NullReporter, so the steps below report without null
    // checks.
    Reporter& reporter = context_.reporter ? *context_.reporter : NullReporter();
    WorkerResult result;
    // Advanced mode has its own path; any mode other than Standard or Advanced ends at once with
    // completed false.
    if (mode == RecoveryMode::Advanced) return RunAdvanced(reporter);
    if (mode != RecoveryMode::Standard) {
        result.completed = false;
        return result;
    }
    parser_.Init(target_.volume);
    if (!parser_.CheckBootSector()) {
        reporter.MessageBox("Selected Drive is not in exFat Format");
        result.completed = false;
        return result;
    }
    result.restoreRecycleNames = true;
    // The worker shows the completion message itself; the tail does not repeat it.
    result.completionMessage = false;
    if (!parser_.ReadRootDirectory()) {
        reporter.MessageBox("error...");
        return result;
    }
    reporter.SetStatus("processing file and directory entries...");
    reporter.SetStatus("Finding Fat64 File And Directory entries recursively....");
    // LinkTree runs on the entries FindEntries produced, and CreateTree only after it; published_
    // keeps the returned list for Name.
    published_ = parser_.FindEntries();
    parser_.LinkTree();
    reporter.SetStatus("creating tree Structure...");
    parser_.CreateTree();
    reporter.MessageBox(kCompletion);
    reporter.SetStatus(kCompletion);
    return result;
}

WorkerResult ExFatScanner::RunAdvanced(Reporter& reporter) {
    WorkerResult result;
    // Nothing chosen: the worker ends without a word, as the page does.
    if (!target_.advanced) {
        result.completed = false;
        return result;
    }
    const AdvancedChoice& choice = *target_.advanced;
    // Copied so that a search run here can fill them without changing the chosen options.
    std::vector<std::int64_t> fats = choice.fats;
    std::vector<std::int64_t> heaps = choice.heaps;
    if (fats.empty() && heaps.empty()) {
        // No options page ran (the command line): search here first.
        exfat::RunCandidateSearch(parser_, target_.volume, choice.maximum, reporter);
        fats = parser_.FatCandidates();
        heaps = parser_.HeapCandidates();
    }
    if (context_.tree) context_.tree->DeleteAllItems();
    parser_.Init(target_.volume);
    result.restoreRecycleNames = true;
    // clusterValue is the cluster shift; SetAdvancedGeometry accepts 0 to 16 (512-byte to 32 MiB
    // clusters), and anything else ends the run here.
    if (!parser_.SetAdvancedGeometry(choice.clusterValue)) {
        reporter.MessageBox("error...");
        result.completionMessage = false;
        return result;
    }
    // Both lists are emptied before ScanForEntries, so no entry from an earlier run stays mixed
    // with the new ones.
    published_.clear();
    parser_.Entries().clear();
    parser_.ScanForEntries();
    // An index past the end of its list gives 0. For example, fatCandidate 2 with two FAT offsets
    // found yields 0, and the build below is then skipped.
    std::int64_t fat = choice.fatCandidate < fats.size() ? fats[choice.fatCandidate] : 0;
    // The heap comes from the heap list's own selection.
    std::int64_t heap = choice.heapCandidate < heaps.size() ? heaps[choice.heapCandidate] : 0;
    reporter.SetStatus("Maintaining TreeStructure for Tree Control");
    // The build needs both offsets above 0; otherwise the worker returns with an empty tree.
    if (fat > 0 && heap > 0) {
        published_ = parser_.BuildFromCandidates(heap, fat);
        parser_.LinkTree();
        parser_.CreateTree();
    }
    return result;
}

const ExFatEntry* ExFatScanner::Entry(EntryKey entry) const {
    const auto& entries = parser_.Entries();
    // Negative keys and keys at or past the end of the parser's list give nullptr, which the
    // lookups below turn into empty answers.
    if (entry < 0 || static_cast<std::uint64_t>(entry) >= entries.size()) return nullptr;
    return &entries[static_cast<std::size_t>(entry)];
}

std::vector<EntryKey> ExFatScanner::Children(EntryKey folder) const {
    std::vector<EntryKey> children;
    const ExFatEntry* parent = Entry(folder);
    if (!parent) return children;
    const auto& entries = parser_.Entries();
    // Walks the firstChild, then nextSibling chain. It stops at a negative or out-of-range index.
    // It also stops once it has gathered as many children as there are entries, so a sibling chain
    // that loops back on itself cannot run forever.
    for (std::int64_t i = parent->firstChild;
         i >= 0 && static_cast<std::size_t>(i) < entries.size() && children.size() < entries.size();
         i = entries[static_cast<std::size_t>(i)].nextSibling)
        children.push_back(i);
    return children;
}

bool ExFatScanner::HasChildren(EntryKey folder) const {
    const ExFatEntry* e = Entry(folder);
    return e && e->firstChild >= 0;
}

bool ExFatScanner::IsFolder(EntryKey entry) const {
    // The root is a folder also when the volume holds nothing (an empty list).
    if (entry == 0) return true;
    const ExFatEntry* e = Entry(entry);
    return e && exfat::IsFolderItemAttributes(e->attributes);
}

bool ExFatScanner::IsSaveFolder(EntryKey entry) const {
    return IsFolder(entry);
}

bool ExFatScanner::IsDeleted(EntryKey entry) const {
    const ExFatEntry* e = Entry(entry);
    return e && entry != 0 && e->IsDeleted();
}

bool ExFatScanner::ShowRed(EntryKey entry, EntryKey folder) const {
    // An entry is shown red when it, or the folder it is listed in, is deleted.
    return IsDeleted(entry) || IsDeleted(folder);
}

std::string ExFatScanner::Note(EntryKey entry) const {
    const ExFatEntry* e = Entry(entry);
    if (!e || entry == 0 || IsFolder(entry)) return "";
    return parser_.Note(*e);
}

std::string ExFatScanner::Name(EntryKey entry) const {
    // published_ is tried first, then the parser's own list; a key beyond both gives an empty
    // name.
    if (entry >= 0 && static_cast<std::uint64_t>(entry) < published_.size())
        return Utf16ToUtf8(published_[static_cast<std::size_t>(entry)].name);
    const ExFatEntry* e = Entry(entry);
    return e ? Utf16ToUtf8(e->name) : std::string();
}

EntryColumns ExFatScanner::Columns(EntryKey entry) const {
    const ExFatEntry* e = Entry(entry);
    if (!e) return {};
    auto dates = parser_.FormatEntryDates(*e);
    return {dates[0], dates[1], dates[2], parser_.FormatEntrySize(*e), dates[3]};
}

std::uint64_t ExFatScanner::Size(EntryKey entry) const {
    const ExFatEntry* e = Entry(entry);
    return e ? e->validDataLength : 0;
}

namespace {

// An exFAT timestamp with its 10 ms increment and UTC offset byte: with a
// valid offset (bit 7) the time carries its zone, else it is local.
std::optional<EntryTime> ExFatTime(std::uint32_t timestamp, std::uint8_t tenMs,
                                   std::uint8_t utcOffset) {
    // The high half of the timestamp is passed as the DOS date and the low half as the DOS time.
    std::optional<EntryTime> t = DosTime(static_cast<std::uint16_t>(timestamp >> 16),
                                         static_cast<std::uint16_t>(timestamp & 0xFFFF), tenMs);
    if (!t || !(utcOffset & 0x80)) return t;
    // Seven-bit signed count of 15-minute steps east of UTC.
    int steps = utcOffset & 0x7F;
    // Example: 0xA0 gives 32 steps, +480 minutes; 0xF0 gives 112, less 128 is -16 steps, -240
    // minutes.
    if (steps >= 64) steps -= 128;
    t->zone = EntryTime::Zone::Offset;
    t->offsetMinutes = steps * 15;
    // The stored time is local to that offset, so the offset is taken off to reach UTC: with +480
    // minutes, 8 hours are subtracted.
    t->seconds -= static_cast<std::int64_t>(t->offsetMinutes) * 60;
    return t;
}

}  // namespace

EntryTimes ExFatScanner::Times(EntryKey entry) const {
    const ExFatEntry* e = Entry(entry);
    if (!e || entry == 0) return {};
    // Access times carry no 10 ms increment, so 0 is passed; the fourth time slot stays empty.
    return {ExFatTime(e->createTimestamp, e->create10ms, e->createUtcOffset),
            ExFatTime(e->accessTimestamp, 0, e->accessUtcOffset),
            ExFatTime(e->modifyTimestamp, e->modify10ms, e->modifyUtcOffset), std::nullopt};
}

std::optional<EntryIdentity> ExFatScanner::Identity(EntryKey entry) const {
    const ExFatEntry* e = Entry(entry);
    if (!e || entry == 0) return std::nullopt;
    return EntryIdentity{"cluster", e->firstCluster};
}

EntryAttributeBits ExFatScanner::AttributeBits(EntryKey entry) const {
    const ExFatEntry* e = Entry(entry);
    if (!e || entry == 0) return {};
    EntryAttributeBits bits;
    bits.dos = e->attributes;
    return bits;
}

void ExFatScanner::SaveEntry(EntryKey entry, RecoveredFile& out) {
    const ExFatEntry* e = Entry(entry);
    if (!e || entry == 0) return;
    parser_.SaveEntry(out, *e);
}

std::optional<std::vector<std::uint8_t>> ExFatScanner::ReadSmallFile(EntryKey entry,
                                                                     std::size_t limit) {
    const ExFatEntry* e = Entry(entry);
    if (!e || entry == 0 || IsFolder(entry)) return std::nullopt;
    return parser_.ReadSmallFile(*e, limit);
}

void ExFatScanner::Rename(EntryKey entry, const std::string& name) {
    if (!Entry(entry)) return;
    std::u16string wide = Utf8ToUtf16(name);
    // Both lists take the new name, so Name returns it whichever list holds the key.
    parser_.Entries()[static_cast<std::size_t>(entry)].name = wide;
    if (static_cast<std::uint64_t>(entry) < published_.size())
        published_[static_cast<std::size_t>(entry)].name = wide;
}

}  // namespace tarnwick
