/*
 * Streams the save report as one JSON document, in calls that must come in order. Begin writes the
 * tool, the creation time and the source, then opens the files array. Each Add appends one file
 * object, and End closes the array, adds the summary and flushes. first_ decides whether a comma
 * goes before a row, so the array stays valid with zero files or many.
 */
#include "report/JsonSaveReport.h"

#include <nlohmann/json.hpp>

#include "report/EntryJson.h"
#include "report/IsoTime.h"

namespace tarnwick {
namespace {

// Compact output (indent -1). The replace handler writes U+FFFD where it would otherwise throw on
// invalid UTF-8.
std::string Dump(const nlohmann::json& value) {
    // Names from a damaged volume may not be valid UTF-8; the report stays valid JSON.
    return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace

void JsonSaveReport::Begin(const ReportSource& source) {
    nlohmann::json tool = {{"name", "Velmora Tarnwick"}, {"version", "1.0"}};
    nlohmann::json from = {{"image", source.image},
                           {"format", source.format},
                           {"segments", source.segments},
                           {"mediumBytes", source.mediumBytes},
                           {"volumeOffset", source.volumeOffset},
                           {"volumeBytes", source.volumeBytes},
                           {"fileSystem", source.fileSystem}};
    if (!source.commandLine.empty()) from["commandLine"] = source.commandLine;
    // The time is dumped as a JSON value, so it gets its quotes and escaping.
    out_ << "{\"tool\":" << Dump(tool) << ",\"created\":" << Dump(IsoNow())
         << ",\"source\":" << Dump(from) << ",\"files\":[";
    // Resetting here lets a second Begin on the same object start its array without a leading
    // comma.
    first_ = true;
}

void JsonSaveReport::Add(const ReportedFile& file) {
    nlohmann::json row = {{"path", file.volumePath},
                          {"output", file.output.string()},
                          {"size", file.size},
                          {"deleted", file.deleted},
                          {"status", SaveStatusText(file.result.status)},
                          {"bytes", file.result.bytes}};
    // Reason, digests, identity, times and attribute bits appear only when known; empty times or
    // bits objects are left out.
    if (!file.result.reason.empty()) row["reason"] = file.result.reason;
    // Both digests depend on md5 alone; sha256 is copied without its own check.
    if (!file.result.md5.empty()) {
        row["md5"] = file.result.md5;
        row["sha256"] = file.result.sha256;
    }
    if (file.identity) row["identity"] = IdentityJson(*file.identity);
    nlohmann::json times = TimesJson(file.times);
    if (!times.empty()) row["times"] = times;
    nlohmann::json bits = AttributeBitsJson(file.bits);
    if (!bits.empty()) row["attributeBits"] = bits;
    // Each row goes on its own line; only the first has no comma before it.
    out_ << (first_ ? "\n" : ",\n") << Dump(row);
    first_ = false;
}

void JsonSaveReport::End(const SaveSummary& summary) {
    nlohmann::json totals = {{"files", summary.files},           {"written", summary.written},
                             {"incomplete", summary.incomplete}, {"failures", summary.failures},
                             {"bytes", summary.bytes},           {"stopped", summary.stopped}};
    // With no files the array comes out as "[\n]".
    out_ << "\n],\"summary\":" << Dump(totals) << "}\n";
    out_.flush();
}

}  // namespace tarnwick
