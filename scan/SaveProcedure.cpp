/*
 * Writes scanned entries into an output folder and keeps count of how each save went. SaveFolder
 * walks a folder with an explicit stack. It makes one output folder per subfolder through
 * FolderFor and saves each file through SaveOne, which picks a unique name, watches the reads for
 * unreadable sectors and adds the result to a SaveSummary. SaveIncompleteAgain works from the
 * summary's problem list, and ProblemReport turns that list into text. A given observer also turns
 * on digests and receives every result.
 */
#include "scan/SaveProcedure.h"

#include <system_error>
#include <utility>
#include <vector>

#include "core/OutputFiles.h"
#include "core/Reporter.h"
#include "core/Text.h"
#include "core/WorkerControl.h"
#include "disk/UnreadableWatch.h"

namespace tarnwick {
namespace {

// Strips spaces, tabs, CR and LF at both ends; all-blank text gives an empty string.
std::string Trim(const std::string& text) {
    std::size_t begin = text.find_first_not_of(" \t\r\n");
    if (begin == std::string::npos) return "";
    std::size_t end = text.find_last_not_of(" \t\r\n");
    return text.substr(begin, end - begin + 1);
}

// A subfolder's output folder: an existing folder of that name is shared
// (a deleted and a live folder with one name), anything else gets a new name.
// Empty when it cannot be created (too deep, no space, no permission).
std::filesystem::path FolderFor(const std::filesystem::path& parent, const std::string& name) {
    std::filesystem::path path = SafeChild(parent, name);
    std::error_code ec;
    if (std::filesystem::is_directory(path, ec)) return path;
    // A non-directory of that name is left untouched and a fresh name is taken instead.
    if (std::filesystem::exists(path, ec)) path = UniqueChild(parent, name);
    // create_directory returns false when the directory already exists, so is_directory is asked
    // before giving up with the empty path.
    if (!std::filesystem::create_directory(path, ec) && !std::filesystem::is_directory(path, ec))
        return {};
    return path;
}

bool StopNow(const ScanContext& context) {
    // Without a worker control, nothing can stop the walk.
    return context.control && context.control->CheckPoint();
}

}  // namespace

std::int64_t CountFiles(const FileSystemScanner& scanner, EntryKey folder) {
    std::int64_t count = 0;
    // When the folder itself is not one saved with its folder, every descendant counts; otherwise
    // children that are not are skipped. This is the same filter SaveFolder applies, so the
    // progress range matches what it visits.
    const bool everything = !scanner.SavedWithFolder(folder);
    std::vector<EntryKey> pending{folder};
    while (!pending.empty()) {
        EntryKey current = pending.back();
        pending.pop_back();
        for (EntryKey child : scanner.Children(current)) {
            if (!everything && !scanner.SavedWithFolder(child)) continue;
            // Save folders are descended, not counted; only saveable non-folders add one. A folder
            // with two saveable files and a subfolder holding one more gives 3.
            if (scanner.IsSaveFolder(child))
                pending.push_back(child);
            else if (scanner.IsSaveable(child))
                ++count;
        }
    }
    return count;
}

namespace {

// Saves `file` at `path` through the one writer; the reads it makes are
// watched, so a file that met unreadable sectors is incomplete.
// Digests only for a report (`digests`): they cost a pass over every byte.
SaveResult SaveAt(FileSystemScanner& scanner, EntryKey file, const std::filesystem::path& path,
                  std::filesystem::path& written, bool digests) {
    RecoveredFile out(path, digests);
    {
        // The watch lives in its own scope, so it covers the SaveEntry call and has ended before
        // Finish runs.
        UnreadableWatch watch;
        scanner.SaveEntry(file, out);
        // Unreadable bytes met during the read are recorded on the file before Finish produces the
        // result.
        if (watch.Met()) out.MarkUnreadable(watch.Bytes());
    }
    written = out.Path();
    return out.Finish();
}

void Count(SaveSummary& summary, const SaveResult& result, const std::filesystem::path& path,
           EntryKey file) {
    // Each file adds one to files; failed ones go to failures and the rest (whole or incomplete)
    // to written and bytes, so files equals written plus failures.
    ++summary.files;
    if (result.status == SaveStatus::Failed) {
        ++summary.failures;
    } else {
        ++summary.written;
        summary.bytes += result.bytes;
    }
    if (result.status == SaveStatus::Incomplete) ++summary.incomplete;
    summary.unreadableBytes += result.unreadableBytes;
    // Only non-whole results are listed, and only up to kMaxProblems; the counters keep counting
    // past that cap.
    if (result.status != SaveStatus::Whole && summary.problems.size() < SaveSummary::kMaxProblems)
        summary.problems.push_back(
            {path, result.status, result.reason, file, result.unreadableBytes});
}

std::filesystem::path SaveOne(FileSystemScanner& scanner, EntryKey file,
                              const std::filesystem::path& outputFolder, SaveSummary* summary,
                              const SaveObserver& observer, const std::string& volumePath) {
    // Two records can carry one name (a deleted file and its live successor);
    // neither may overwrite the other.
    std::filesystem::path written;
    // The save name is trimmed before a unique name is chosen, and digests are computed only when
    // an observer is present.
    SaveResult result =
        SaveAt(scanner, file, UniqueChild(outputFolder, Trim(scanner.SaveName(file))), written,
               static_cast<bool>(observer));
    if (summary) Count(*summary, result, written, file);
    const bool failed = result.status == SaveStatus::Failed;
    // The result is moved into the observer call, so failed is read before it.
    if (observer) observer({file, volumePath, written, std::move(result)});
    // A failed save returns the empty path.
    return failed ? std::filesystem::path() : written;
}

// A path below the saved folder for reports: the display name, without the
// blanks that pad raw short names.
std::string ChildPath(const std::string& parent, const FileSystemScanner& scanner, EntryKey child) {
    std::string name = scanner.Name(child);
    while (!name.empty() && name.back() == ' ') name.pop_back();
    return parent.empty() ? name : parent + '/' + name;
}

}  // namespace

std::filesystem::path SaveSingleFile(FileSystemScanner& scanner, EntryKey file,
                                     const std::filesystem::path& outputFolder,
                                     SaveSummary* summary, const SaveObserver& observer) {
    // A single file's volume path is just its own name, and it is built only when an observer will
    // use it.
    return SaveOne(scanner, file, outputFolder, summary, observer,
                   observer ? ChildPath("", scanner, file) : std::string());
}

std::int64_t SaveIncompleteAgain(FileSystemScanner& scanner, SaveSummary& summary,
                                 const SaveObserver& observer) {
    std::int64_t mended = 0;
    std::vector<SaveProblem> kept;
    for (SaveProblem& problem : summary.problems) {
        // Problems that are not incomplete, or have no entry, are carried over unchanged.
        if (problem.status != SaveStatus::Incomplete || problem.entry == kNoEntry) {
            kept.push_back(std::move(problem));
            continue;
        }
        std::filesystem::path written;
        // The file is saved again at the path it was first written to, not at a new unique name.
        SaveResult result =
            SaveAt(scanner, problem.entry, problem.path, written, static_cast<bool>(observer));
        // The unreadable total is corrected by the difference: 4096 bytes before and 512 now
        // lowers it by 3584.
        summary.unreadableBytes += result.unreadableBytes - problem.unreadableBytes;
        // The observer gets an empty volume path here, because the problem does not record one.
        if (observer) observer({problem.entry, {}, written, result});
        // A whole result leaves the list and the incomplete count; written is unchanged because it
        // already counted the file.
        if (result.status == SaveStatus::Whole) {
            --summary.incomplete;
            ++mended;
            continue;
        }
        // A save that now fails moves the file from incomplete and written into failures.
        if (result.status == SaveStatus::Failed) {
            --summary.incomplete;
            --summary.written;
            ++summary.failures;
        }
        kept.push_back(
            {problem.path, result.status, result.reason, problem.entry, result.unreadableBytes});
    }
    summary.problems = std::move(kept);
    return mended;
}

std::string ProblemReport(const SaveSummary& summary, std::size_t maxListed) {
    if (summary.incomplete == 0 && summary.failures == 0) return "";
    std::string text =
        Format("%lld file(s) incomplete, %lld failed", static_cast<long long>(summary.incomplete),
               static_cast<long long>(summary.failures));
    if (summary.unreadableBytes > 0)
        text += Format(" (%lld unreadable bytes read as zeros)",
                       static_cast<long long>(summary.unreadableBytes));
    text += ":";
    std::size_t listed = 0;
    for (const SaveProblem& p : summary.problems) {
        // listed is compared before it is incremented, so exactly maxListed entries are printed.
        // maxListed 2 with 5 problems lists two, then "... and 3 more". The remainder counts only
        // listed problems, which are capped.
        if (listed++ == maxListed) {
            text += Format("\n... and %zu more", summary.problems.size() - maxListed);
            break;
        }
        text += std::string("\n") + SaveStatusText(p.status) + ": " + p.path.string() + " (" +
                p.reason + ")";
    }
    return text;
}

SaveSummary SaveFolder(FileSystemScanner& scanner, EntryKey folder,
                       const std::filesystem::path& outputFolder, const ScanContext& context,
                       const std::function<void(const std::string&)>& sizeLine,
                       const SaveObserver& observer) {
    Reporter& reporter = context.reporter ? *context.reporter : NullReporter();
    SaveSummary summary;
    // An empty output folder stops the save before anything is counted, asked or written.
    if (outputFolder.empty()) {
        reporter.MessageBox("select output folder");
        return summary;
    }
    // A non-folder entry gives an empty summary and shows no message.
    if (!scanner.IsSaveFolder(folder)) return summary;
    std::int64_t count = CountFiles(scanner, folder);
    reporter.SetProgressRange(0, count);
    // Declining leaves the summary empty apart from cancelled.
    if (!reporter.AskYesNo(Format("number of files found inside this folder = %lld .do u want to "
                                  "continue dumping these files..?",
                                  static_cast<long long>(count)))) {
        summary.cancelled = true;
        return summary;
    }

    // An explicit stack keeps deep trees off the call stack.
    struct Frame {
        std::vector<EntryKey> children;
        std::size_t next = 0;
        std::filesystem::path path;
        std::string volumePath;  // below the saved folder; kept only for an observer
    };
    // The volume's own files stay out unless the folder saved is one of them.
    const bool everything = !scanner.SavedWithFolder(folder);
    std::vector<Frame> stack;
    stack.push_back({scanner.Children(folder), 0, outputFolder, {}});
    while (!stack.empty()) {
        // frame refers into stack, so it is used only before the next push_back, which may
        // reallocate.
        Frame& frame = stack.back();
        if (frame.next >= frame.children.size()) {
            stack.pop_back();
            continue;
        }
        // The stop request is checked before each child, so a file already started is finished and
        // stopped is set.
        if (StopNow(context)) {
            summary.stopped = true;
            break;
        }
        EntryKey child = frame.children[frame.next++];
        if (!everything && !scanner.SavedWithFolder(child)) continue;
        // Progress follows summary.files, which includes the files counted as lost under
        // unwritable folders.
        reporter.SetProgressPos(summary.files);
        if (scanner.IsSaveFolder(child)) {
            std::string name = scanner.SaveName(child);
            std::filesystem::path path = frame.path;
            // A subfolder with an empty save name shares its parent's output folder.
            if (!name.empty()) path = FolderFor(frame.path, name);
            if (path.empty()) {
                // Its files cannot be written anywhere inside the output folder.
                std::int64_t lost = CountFiles(scanner, child);
                summary.files += lost;
                summary.failures += lost;
                continue;
            }
            std::vector<EntryKey> children = scanner.Children(child);
            std::string volumePath = observer ? ChildPath(frame.volumePath, scanner, child) : "";
            stack.push_back({std::move(children), 0, std::move(path), std::move(volumePath)});
            continue;
        }
        // Entries that are neither save folders nor saveable are skipped without being counted.
        if (!scanner.IsSaveable(child)) continue;
        std::string name = Trim(scanner.SaveName(child));
        // The status is built from the component-safe trimmed name, not from the unique name
        // SaveOne picks.
        reporter.SetStatus("saving File  " + (frame.path / SafeComponent(name)).string());
        if (sizeLine)
            sizeLine(Format("File size: %llu kb",
                            static_cast<unsigned long long>(scanner.Size(child) / 1024)));
        SaveOne(scanner, child, frame.path, &summary, observer,
                observer ? ChildPath(frame.volumePath, scanner, child) : std::string());
        // The size line is cleared after each file.
        if (sizeLine) sizeLine("");
    }
    // Progress is set to the full count and "work done" is shown whether or not the walk was
    // stopped.
    reporter.SetProgressPos(count);
    reporter.MessageBox("work done");
    return summary;
}

}  // namespace tarnwick
