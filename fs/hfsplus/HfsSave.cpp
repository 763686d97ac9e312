/*
 * Counts and saves the files of an HFS+ subtree by running WalkHfsSubtree twice: the first walk
 * sets the progress range, then the save walk starts. The save visitor rebuilds each record's
 * output folder from the walk's path of folder names and creates folders as it meets them. Each
 * file goes to the parser's SaveEntry, and the visitor tallies files handled and writes that
 * failed.
 */
#include "fs/hfsplus/HfsSave.h"

#include "core/OutputFiles.h"
#include "core/Text.h"
#include "fs/hfsplus/HfsWorker.h"

namespace tarnwick {

// Only file records add to the count, and the visitor always returns true so the walk covers the
// whole subtree. This is the same filter the save walk uses, so the progress position there never
// passes this range.
std::int64_t CountHfsFiles(const HFSP& parser, std::uint32_t start) {
    std::int64_t count = 0;
    WalkHfsSubtree(parser, start, [&](const HfsRecord& record, const std::vector<std::u16string>&) {
        if (record.IsFile()) ++count;
        return true;
    });
    return count;
}

HfsSaveCounts SaveHfsSubtree(HFSP& parser, std::uint32_t start,
                             const std::filesystem::path& outputFolder, Reporter* reporter,
                             const std::atomic<bool>* stop) {
    HfsSaveCounts counts;
    if (reporter) reporter->SetProgressRange(0, CountHfsFiles(parser, start));
    WalkHfsSubtree(parser, start,
                   [&](const HfsRecord& record, const std::vector<std::u16string>& path) {
                       // This is checked before each record, so a raised stop ends the walk
                       // between files, never in the middle of one.
                       if (stop && stop->load()) return false;
                       // A folder without a name is merged into its parent's output folder.
                       std::filesystem::path folder = outputFolder;
                       // Each non-empty part is joined through SafeChild, the same way the
                       // record's own name is joined below.
                       for (const std::u16string& part : path)
                           if (!part.empty()) folder = SafeChild(folder, Utf16ToUtf8(part));
                       std::error_code ec;
                       // A folder is created even when it has no children, so empty folders appear
                       // in the output; errors are left in ec and not reported.
                       if (record.IsFolder()) {
                           if (!record.name.empty())
                               std::filesystem::create_directories(
                                   SafeChild(folder, Utf16ToUtf8(record.name)), ec);
                           return true;
                       }
                       // Records that are neither folder nor file are passed over and not counted.
                       if (!record.IsFile()) return true;
                       ++counts.files;
                       if (reporter) reporter->SetProgressPos(counts.files);
                       // Creating the file's folder here also covers outputFolder itself for files
                       // at the top of the subtree, and covers folders whose unnamed parts were
                       // merged.
                       std::filesystem::create_directories(folder, ec);
                       std::string name = Utf16ToUtf8(record.name);
                       if (reporter)
                           reporter->SetStatus("saving File  " + (folder / "").string() + name);
                       // A failed write is counted, and the walk goes on to the next file.
                       if (!parser.SaveEntry(SafeChild(folder, name), record)) ++counts.failed;
                       return true;
                   });
    return counts;
}

}  // namespace tarnwick
