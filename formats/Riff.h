// RIFF (WAV, AVI, WebP): chunks back to back inside the size the header gives.
#pragma once

#include "formats/FormatCheck.h"

namespace tarnwick {

class CandidateBytes;

CheckResult CheckRiff(CandidateBytes& b);

}  // namespace tarnwick
