// AVI: a RIFF file of form AVI (the RIFF check).
#include "formats/FormatDescriptor.h"
#include "formats/Riff.h"

namespace tarnwick {
namespace {

constexpr std::string_view kExtensions[] = {"avi"};
constexpr DefaultSignature kSignatures[] = {
    {.extension = "avi",
     .header = "52,49,46,46,2A,2A,2A,2A,41,56",
     .headerSize = 8,
     .maxSize = 2147483647},
};
constexpr Magic kMagics[] = {{0, "RIFF"}};

}  // namespace

extern constinit const FormatDescriptor kAviFormat{
    .name = "AVI",
    .category = "Video (AVI)",
    .extensions = kExtensions,
    .signatures = kSignatures,
    .magics = kMagics,
    .check = CheckRiff,
    .choosesDeletedLayouts = true,
};

}  // namespace tarnwick
