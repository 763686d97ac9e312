// The ISO base media file format (MP4, MOV, HEIF and AVIF images, M4A, 3GP):
// top-level boxes back to back, the first a "ftyp" whose brand names the kind.
#pragma once

#include "formats/FormatCheck.h"

namespace tarnwick {

class CandidateBytes;

// The boxes walked to the last one; the brand's extension ("heic", "mov", ...)
// when it names a narrower kind.
CheckResult CheckIsoMedia(CandidateBytes& b);

}  // namespace tarnwick
