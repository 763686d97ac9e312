/*
 * Runs one NTFS scan by driving the NtfsClass parser through its steps, then answers the shared
 * scan logic's entry queries by forwarding them to that parser. The constructor gives the parser
 * the context once it has a reporter. RunWorker places the volume either from the boot sector
 * (Standard) or from the user's advanced picks, loads the MFT, and then builds entries, indexes,
 * parent links and the tree in a fixed order. Each failure goes through Fail, which shows a
 * message and returns an incomplete result. Names cross the boundary converted between UTF-16 and
 * UTF-8.
 */
#include "fs/ntfs/NtfsScanner.h"

#include "core/Reporter.h"
#include "core/Text.h"
#include "fs/ntfs/NtfsAdvanced.h"

namespace tarnwick {

NtfsScanner::NtfsScanner(const ScanTarget& target, const ScanContext& context)
    : target_(target), context_(context) {
    // Every later call dereferences context_.reporter without a check, so a missing reporter is
    // replaced before the parser is attached and copies the context.
    if (!context_.reporter) context_.reporter = &NullReporter();
    parser_.Attach(context_);
}

// Shows the message through the reporter and returns a result marked not completed, so the caller
// stops without a tree.
WorkerResult NtfsScanner::Fail(const std::string& message) {
    context_.reporter->MessageBox(message);
    WorkerResult result;
    result.completed = false;
    return result;
}

bool NtfsScanner::PlaceFromChoice(Reporter& reporter) {
    const AdvancedChoice& choice = *target_.advanced;
    std::vector<std::int64_t> copies = choice.fats;
    std::vector<ntfs::MftCandidate> found;
    // An empty candidate list means the worker must find MFT candidates itself, and it keeps them
    // in found so their cluster sizes can be reused below.
    if (copies.empty()) {
        // No options page ran (the command line): search here first.
        WorkerControl local;
        // When the context has no control, a local default one stands in so the search can still
        // run.
        found = ntfs::FindMftCandidates(target_.volume, choice.maximum, reporter,
                                        context_.control ? *context_.control : local);
        for (const auto& c : found) copies.push_back(c.offset);
    }
    // Guards the index, including when nothing was found; false makes RunWorker report that no
    // $MFT record is there.
    if (choice.fatCandidate >= copies.size()) return false;
    const std::int64_t offset = copies[choice.fatCandidate];
    // clusterValue counts 512-byte sectors: 8 gives 4096 bytes, and 0 or less means not chosen.
    std::uint64_t clusterSize =
        choice.clusterValue > 0 ? static_cast<std::uint64_t>(choice.clusterValue) * 512 : 0;
    // found is filled only by this function's own search, so a detected size is used only when the
    // offsets were not supplied by the page.
    if (clusterSize == 0 && choice.fatCandidate < found.size())
        clusterSize = found[choice.fatCandidate].clusterSize;
    // Last fallback when neither the user nor the search gave a size.
    if (clusterSize == 0) clusterSize = 4096;
    auto placement = ntfs::PlaceVolume(target_.volume, offset, clusterSize);
    if (!placement) return false;
    reporter.SetStatus(Format("the volume starts at byte %lld, clusters of %llu bytes",
                              static_cast<long long>(placement->volumeStart),
                              static_cast<unsigned long long>(clusterSize)));
    // Clamps to zero when the placed start is at or beyond the volume's end, so the slice never
    // gets a negative length.
    const std::int64_t length = target_.volume.Length() > placement->volumeStart
                                    ? target_.volume.Length() - placement->volumeStart
                                    : 0;
    // The parser reads through a slice that begins at the placed start, so its offsets count from
    // the volume start rather than from the device.
    parser_.UseGeometry(target_.volume.Slice(placement->volumeStart, length), placement->geometry);
    return true;
}

WorkerResult NtfsScanner::RunWorker(RecoveryMode mode) {
    Reporter& reporter = *context_.reporter;
    WorkerResult result;
    // Init runs on the whole volume in both modes; the Advanced path then overrides its geometry
    // through UseGeometry.
    parser_.Init(target_.volume);
    if (mode == RecoveryMode::Advanced) {
        // Nothing chosen: the worker ends without a word, as the page does.
        if (!target_.advanced) {
            result.completed = false;
            return result;
        }
        if (!PlaceFromChoice(reporter))
            return Fail("No $MFT record found where the chosen candidate points.");
    } else if (mode == RecoveryMode::Standard) {
        if (!parser_.CheckBootSector()) return Fail("Selected Drive is not in NTFS Format");
        if (parser_.UsedBackupBootSector())
            reporter.SetStatus("The boot sector is damaged: reading its backup copy....");
    } else {
        result.completed = false;
        return result;
    }
    // The parser's own Problem text is placed into the message, so the user sees why the table
    // failed.
    if (!parser_.LoadMft())
        return Fail("The master file table cannot be read: " + parser_.Problem() + ".");
    // Order matters: LinkTree rebuilds the entry list from the files these steps collect, and
    // CreateTree needs the child links that LinkTree sets.
    parser_.FindEntries();
    parser_.ReadIndexes();
    parser_.LinkTree();
    parser_.CreateTree();
    // Set only on a completed scan, telling the shared logic to restore recycle names.
    result.restoreRecycleNames = true;
    return result;
}

bool NtfsScanner::HasChildren(EntryKey folder) const {
    const NtfsEntry* e = parser_.Entry(folder);
    // An entry has children only if it exists, counts as a folder (which excludes stream entries)
    // and has a first child linked.
    return e && parser_.IsFolder(folder) && e->firstChild >= 0;
}

std::string NtfsScanner::Name(EntryKey entry) const {
    return Utf16ToUtf8(parser_.Name(entry));
}

std::string NtfsScanner::SaveName(EntryKey entry) const {
    return Utf16ToUtf8(parser_.SaveName(entry));
}

void NtfsScanner::Rename(EntryKey entry, const std::string& name) {
    parser_.Rename(entry, Utf8ToUtf16(name));
}

}  // namespace tarnwick
