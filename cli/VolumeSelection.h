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
    // A path through the volume tree: "2", "2/1" (numbers or names); empty
    // for none.
    std::string volume;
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

// The medium in words for listings ("raw image, 104857600 bytes").
std::string MediumText(const ImageSource& reader);

}  // namespace tarnwick::cli
