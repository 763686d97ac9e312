// WAV: a RIFF file of form WAVE (the RIFF check; any RIFF file's end is told
// the same way, whichever RIFF format its first bytes are taken for).
#include "formats/FormatDescriptor.h"
#include "formats/Riff.h"

namespace tarnwick {
namespace {

constexpr std::string_view kExtensions[] = {"wav"};
constexpr DefaultSignature kSignatures[] = {
    {.extension = "wav",
     .header = "52,49,46,46,2A,2A,2A,2A,57,41",
     .headerSize = 8,
     .maxSize = 1073741824},
};
constexpr Magic kMagics[] = {{0, "RIFF"}};

}  // namespace

extern constinit const FormatDescriptor kWavFormat{
    .name = "WAV",
    .category = "Audio (WAV)",
    .extensions = kExtensions,
    .signatures = kSignatures,
    .magics = kMagics,
    .check = CheckRiff,
    .choosesDeletedLayouts = true,
};

}  // namespace tarnwick
