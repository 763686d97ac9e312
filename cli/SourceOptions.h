// What every command that reads a disk shares: the image or device, a GNU
// ddrescue mapfile of it, its sector size, and what unreadable sectors the
// command's reads met.
#pragma once

#include <CLI/CLI.hpp>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>

#include "disk/UnreadableWatch.h"
#include "disk/sources/ImageSource.h"

namespace tarnwick::cli {

struct SourceOptions {
    std::string image;
    std::string badMap;           // ddrescue mapfile: its not-rescued areas are unreadable
    std::int64_t sectorSize = 0;  // 0: the device's own, or where the GPT header lies
    bool retrySkipped = false;    // read the stretches skipped in a dying region again
};

// IMAGE and the source options; `imageHelp` describes IMAGE. --retry-skipped
// only where a command can use what comes back (`retry`).
void AddSourceOptions(CLI::App* command, SourceOptions& options, const std::string& imageHelp,
                      bool retry = false);

// Opens the image or container read-only into `reader` and loads the rescue
// map (over the medium it holds). On failure `error` says why ("cannot open
// IMAGE: No such file or directory").
bool OpenSource(const SourceOptions& options, ImageSource& reader, std::string& error);

// One line on stderr when the watch met unreadable sectors: how many, and
// where (the disk's sectors of `sectorSize` bytes). Nothing otherwise.
void PrintUnreadable(const UnreadableWatch& watch, std::int64_t sectorSize);
// The same for --json: {"bytes", "sectors", "ranges": [{"offset", "length"}...]}.
nlohmann::json UnreadableJson(const UnreadableWatch& watch, std::int64_t sectorSize);

}  // namespace tarnwick::cli
