/*
 * Picks the concrete report writer for a format, and turns a saved entry into the record a report
 * takes by asking the scanner for the facts the save result does not carry.
 */
#include "report/SaveReport.h"

#include "report/DfxmlSaveReport.h"
#include "report/JsonSaveReport.h"

namespace tarnwick {

// Any format other than Dfxml, including Json, gets the JSON writer.
std::unique_ptr<SaveReport> MakeSaveReport(ReportFormat format, std::ostream& out) {
    if (format == ReportFormat::Dfxml) return std::make_unique<DfxmlSaveReport>(out);
    return std::make_unique<JsonSaveReport>(out);
}

ReportedFile DescribeSaved(const FileSystemScanner& scanner, const SavedFile& saved) {
    ReportedFile file;
    file.volumePath = saved.volumePath;
    file.output = saved.output;
    file.identity = scanner.Identity(saved.entry);
    file.size = scanner.Size(saved.entry);
    file.deleted = scanner.IsDeleted(saved.entry);
    file.times = scanner.Times(saved.entry);
    file.bits = scanner.AttributeBits(saved.entry);
    file.result = saved.result;
    return file;
}

}  // namespace tarnwick
