// The options every volume command shares (IMAGE, --volume/--scan/--gpt,
// --start-sector/--size-mib, --as) and picking the volume they name.
#pragma once

#include <CLI/CLI.hpp>
#include <cstdint>
#include <optional>
#include <string>

#include "cli/SourceOptions.h"
#include "disk/VolumeRecord.h"
#include "disk/sources/ImageSource.h"

namespace tarnwick::cli {

struct VolumeOptions : SourceOptions {
    int volume = -1;
    bool scan = false;
    bool gpt = false;
    std::int64_t startSector = -1;
    std::int64_t sizeMiB = -1;
    std::string as;
};

void AddVolumeOptions(CLI::App* command, VolumeOptions& options, bool retry = false);

// Opens the image (or container) read-only into `reader` and picks the
// volume. On failure returns nullopt with a message for the user in `error`.
std::optional<VolumeRecord> SelectVolume(const VolumeOptions& options, ImageSource& reader,
                                         std::string& error);

// The label of the file system whose boot record or superblock starts at
// `startSector` (of `sectorSize` bytes): "FAT32", "FAT16", "FAT64", "NTFS",
// "extX", "HFS+", or "".
std::string DetectFileSystem(readWriteInterface& reader, std::int64_t startSector,
                             std::int64_t sectorSize = 512);

}  // namespace tarnwick::cli
