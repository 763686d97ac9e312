/*
 * Puts a FAT12/16 or FAT32 parser behind the scanner interface. The constructor picks the parser
 * class once, the worker drives it through a fixed order of steps, and every per-entry query
 * indexes the parser's entry list by EntryKey. Standard mode checks the boot sector, reads the FAT
 * or counts root clusters, reads the root, then finds, links and builds the tree. Advanced mode
 * loads a chosen FAT candidate and rebuilds entries from scanned slots. Key 0 is the root: always
 * a folder, with no note, times, identity or attribute bits.
 */
#include "fs/fat/FatScanner.h"

#include "core/Reporter.h"
#include "core/Text.h"
#include "fs/fat/Fat16Class.h"
#include "fs/fat/Fat32Class.h"
#include "fs/fat/FatAdvancedOptions.h"
#include "fs/fat/FatColumns.h"

namespace tarnwick {

FatScanner::FatScanner(bool fat32, const ScanTarget& target, const ScanContext& context)
    : fat32_(fat32), target_(target), context_(context) {
    if (fat32)
        parser_ = std::make_unique<Fat32Class>();
    else
        parser_ = std::make_unique<Fat16Class>();
    // Attach and SetDriveFormatted run before any Init, so every worker run sees the same context
    // and flag.
    parser_->Attach(context_);
    parser_->SetDriveFormatted(target.driveFormatted);
}

WorkerResult FatScanner::RunWorker(RecoveryMode mode) {
    // A missing reporter falls back to NullReporter, so the steps below can report without
    // checking.
    Reporter& reporter = context_.reporter ? *context_.reporter : NullReporter();
    WorkerResult result;
    if (mode == RecoveryMode::Advanced) return RunAdvanced(reporter);
    // Any mode other than Advanced or Standard ends not completed, with no message.
    if (mode != RecoveryMode::Standard) {
        result.completed = false;
        return result;
    }
    parser_->Init(target_.volume, context_.rootName);
    // A rejected boot sector ends the run before any directory is read.
    if (!parser_->CheckBootSector()) {
        reporter.MessageBox(fat32_ ? "Selected Drive is not in Fat32 Format"
                                   : "Selected Drive is not in Fat16 Format");
        result.completed = false;
        return result;
    }
    if (fat32_) {
        // The static_cast matches the constructor, which made a Fat32Class exactly when fat32_ is
        // set; the same holds for Fat16Class below.
        auto& fat32 = static_cast<Fat32Class&>(*parser_);
        fat32.CountRootClusters();
        fat32.ReadRootDirectory();
        reporter.SetStatus("Finding Fat32 File And Directory entries recursively....");
    } else {
        auto& fat16 = static_cast<Fat16Class&>(*parser_);
        fat16.ReadFat();
        fat16.ReadRootDirectory();
        reporter.SetStatus("Finding Fat16 File And Directory entries recursively....");
    }
    parser_->FindEntries();
    reporter.SetStatus("maintaining tree Structure in vector...");
    parser_->LinkTree();
    reporter.SetStatus("Creating Tree Structure....");
    parser_->CreateTree();
    reporter.SetStatus("Tree Structure Created.");
    // Only the FAT12/16 run sets the progress bar to 100 here.
    if (!fat32_) {
        reporter.SetProgressRange(0, 100);
        reporter.SetProgressPos(100);
    }
    result.restoreRecycleNames = fat32_;
    return result;
}

WorkerResult FatScanner::RunAdvanced(Reporter& reporter) {
    WorkerResult result;
    // Nothing chosen: the worker ends without a word, as the page does.
    if (!target_.advanced) {
        result.completed = false;
        return result;
    }
    const AdvancedChoice& choice = *target_.advanced;
    // A copy, so that a search run here can replace it.
    std::vector<std::int64_t> fats = choice.fats;
    if (fats.empty()) {
        // No options page ran (the command line): search here first.
        fat::RunCandidateSearch(*parser_, fat32_, target_.volume, choice.maximum, reporter);
        fats = parser_->FatCandidates();
    } else {
        // The boot sector test the page made: a sound FAT32 boot sector keeps
        // its data start.
        parser_->Init(target_.volume, context_.rootName);
        // Its result is not tested; the run goes on whatever the boot sector holds.
        parser_->CheckBootSector();
    }
    // The tree and old entries are cleared first, so a repeated advanced run starts from nothing.
    if (context_.tree) context_.tree->DeleteAllItems();
    parser_->Entries().clear();
    parser_->SetFatCandidates(fats);
    parser_->Init(target_.volume, context_.rootName);
    // The low byte of the choice, as the list's text is read.
    int sectorsPerCluster = choice.clusterValue & 0xFF;
    parser_->SetAdvancedGeometry(sectorsPerCluster);
    // A position outside the list (or an empty list) takes offset 0.
    std::int64_t fat = choice.fatCandidate < fats.size() ? fats[choice.fatCandidate] : 0;
    parser_->LoadCandidateFat(fat);
    parser_->ScanForEntries();
    reporter.SetStatus("Maintaining directory Structure in AdvanceScanning");
    parser_->BuildFromCandidates();
    reporter.SetStatus(fat32_ ? "Maintaining TreeStructure for Tree Control"
                              : "Maintaining Tree Structure for Tree Control");
    parser_->LinkTree();
    parser_->CreateTree();
    result.restoreRecycleNames = fat32_;
    return result;
}

// Negative or past-end keys give null, which each query below answers with an empty or zero value.
const FatEntry* FatScanner::Entry(EntryKey entry) const {
    const auto& entries = parser_->Entries();
    if (entry < 0 || static_cast<std::uint64_t>(entry) >= entries.size()) return nullptr;
    return &entries[static_cast<std::size_t>(entry)];
}

std::vector<EntryKey> FatScanner::Children(EntryKey folder) const {
    std::vector<EntryKey> children;
    const FatEntry* parent = Entry(folder);
    if (!parent) return children;
    const auto& entries = parser_->Entries();
    // Children follow firstChild and then nextSibling until kNoLink. Volume labels are skipped, so
    // a folder holding only a label reports no children.
    for (std::int32_t i = parent->firstChild; i != kNoLink; i = entries[i].nextSibling)
        if (!IsFatVolumeLabel(entries[i].attributes)) children.push_back(i);
    return children;
}

bool FatScanner::HasChildren(EntryKey folder) const {
    return !Children(folder).empty();
}

bool FatScanner::IsFolder(EntryKey entry) const {
    const FatEntry* e = Entry(entry);
    // Key 0 counts as a folder whatever its attributes.
    return e && (entry == 0 || IsFatFolder(e->attributes));
}

bool FatScanner::IsDeleted(EntryKey entry) const {
    const FatEntry* e = Entry(entry);
    return e && e->deleted;
}

bool FatScanner::ShowRed(EntryKey entry, EntryKey folder) const {
    // A live file inside a deleted folder is also shown red. A folder is red only when it is
    // deleted itself, and the root (0) never passes its state down.
    return IsDeleted(entry) || (!IsFolder(entry) && folder != 0 && IsDeleted(folder));
}

std::string FatScanner::Note(EntryKey entry) const {
    const FatEntry* e = Entry(entry);
    // Only files reach the parser's judgement of their chain.
    if (!e || entry == 0 || IsFolder(entry)) return "";
    return parser_->Note(*e);
}

std::string FatScanner::Name(EntryKey entry) const {
    const FatEntry* e = Entry(entry);
    return e ? Utf16ToUtf8(e->name) : std::string();
}

EntryColumns FatScanner::Columns(EntryKey entry) const {
    const FatEntry* e = Entry(entry);
    if (!e) return {};
    auto dates = FormatEntryDates(*e);
    // The order is three dates, then the size, then the fourth formatted date.
    return {dates[0], dates[1], dates[2], FormatEntrySize(*e), dates[3]};
}

std::uint64_t FatScanner::Size(EntryKey entry) const {
    const FatEntry* e = Entry(entry);
    return e ? e->fileSize : 0;
}

// FAT records local wall-clock times; the access time is a date alone.
EntryTimes FatScanner::Times(EntryKey entry) const {
    const FatEntry* e = Entry(entry);
    if (!e || entry == 0) return {};
    // The access time passes 0 because FAT keeps only a date for it; the fourth time has no FAT
    // field and stays empty.
    return {DosTime(e->createDate, e->createTime, e->createTimeTenth), DosTime(e->accessDate, 0),
            DosTime(e->writeDate, e->writeTime), std::nullopt};
}

std::optional<EntryIdentity> FatScanner::Identity(EntryKey entry) const {
    const FatEntry* e = Entry(entry);
    if (!e || entry == 0) return std::nullopt;
    // The first cluster serves as the entry's identity.
    return EntryIdentity{"cluster", e->FirstCluster()};
}

EntryAttributeBits FatScanner::AttributeBits(EntryKey entry) const {
    const FatEntry* e = Entry(entry);
    if (!e || entry == 0) return {};
    EntryAttributeBits bits;
    bits.dos = e->attributes;
    return bits;
}

void FatScanner::SaveEntry(EntryKey entry, RecoveredFile& out) {
    const FatEntry* e = Entry(entry);
    if (!e || IsFolder(entry)) return;
    parser_->SaveEntry(out, *e);
}

std::optional<std::vector<std::uint8_t>> FatScanner::ReadSmallFile(EntryKey entry,
                                                                   std::size_t limit) {
    const FatEntry* e = Entry(entry);
    if (!e || IsFolder(entry)) return std::nullopt;
    return parser_->ReadContents(*e, limit);
}

void FatScanner::Rename(EntryKey entry, const std::string& name) {
    // Only the name in the entry list changes, stored as UTF-16; unknown keys are ignored.
    if (Entry(entry)) parser_->Entries()[static_cast<std::size_t>(entry)].name = Utf8ToUtf16(name);
}

}  // namespace tarnwick
