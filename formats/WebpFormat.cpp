// WebP: a RIFF file of form WEBP (the RIFF check).
#include "formats/FormatDescriptor.h"
#include "formats/Riff.h"

namespace tarnwick {
namespace {

constexpr std::string_view kExtensions[] = {"webp"};
constexpr DefaultSignature kSignatures[] = {
    {.extension = "webp",
     .header = "52,49,46,46,2A,2A,2A,2A,57,45",
     .headerSize = 8,
     .maxSize = 104857600},
};
constexpr Magic kMagics[] = {{0, "RIFF"}};

}  // namespace

extern constinit const FormatDescriptor kWebpFormat{
    .name = "WebP",
    .category = "Images (WebP)",
    .extensions = kExtensions,
    .signatures = kSignatures,
    .magics = kMagics,
    .check = CheckRiff,
    .choosesDeletedLayouts = true,
};

}  // namespace tarnwick
