// HEIF images (HEIC, AVIF): ISO base media files whose brand names an image
// (the ISO media check, which names heic or avif by the brand). The
// definitions match the brands heic and mif1 and avif.
#include "formats/FormatDescriptor.h"
#include "formats/IsoMedia.h"

namespace tarnwick {
namespace {

constexpr std::string_view kExtensions[] = {"heic", "avif"};
constexpr DefaultSignature kSignatures[] = {
    {.extension = "heic", .header = "2A,2A,2A,2A,66,74,79,70,68,65", .maxSize = 52428800},
    {.extension = "heic", .header = "2A,2A,2A,2A,66,74,79,70,6D,69", .maxSize = 52428800},
    {.extension = "avif", .header = "2A,2A,2A,2A,66,74,79,70,61,76", .maxSize = 52428800},
};
constexpr Magic kMagics[] = {{4, "ftyp"}};

}  // namespace

extern constinit const FormatDescriptor kHeifFormat{
    .name = "HEIF",
    .category = "Images (HEIC, AVIF)",
    .extensions = kExtensions,
    .signatures = kSignatures,
    .magics = kMagics,
    .check = CheckIsoMedia,
    .choosesDeletedLayouts = true,
};

}  // namespace tarnwick
