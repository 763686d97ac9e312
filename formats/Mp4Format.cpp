// MP4 and MOV (and M4A, 3GP): ISO base media files (the ISO media check,
// which names mov, m4a or 3gp by the brand). QuickTime's brand is matched
// before any other brand.
#include "formats/FormatDescriptor.h"
#include "formats/IsoMedia.h"

namespace tarnwick {
namespace {

constexpr std::string_view kExtensions[] = {"mp4", "mov", "m4a", "3gp"};
constexpr DefaultSignature kSignatures[] = {
    {.extension = "mov", .header = "2A,2A,2A,2A,66,74,79,70,71,74", .maxSize = 2147483647},
    {.extension = "mp4", .header = "2A,2A,2A,2A,66,74,79,70", .maxSize = 2147483647},
};
constexpr Magic kMagics[] = {{4, "ftyp"}};

}  // namespace

extern constinit const FormatDescriptor kMp4Format{
    .name = "MP4",
    .category = "Video (MP4, MOV)",
    .extensions = kExtensions,
    .signatures = kSignatures,
    .magics = kMagics,
    .check = CheckIsoMedia,
    .choosesDeletedLayouts = true,
};

}  // namespace tarnwick
