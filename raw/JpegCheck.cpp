// JPEG: the markers and the entropy-coded data of every scan are decoded
// (JpegDecoder) up to the end-of-image marker.
#include "raw/FormatChecks.h"
#include "raw/JpegDecoder.h"

namespace tarnwick {

CheckResult CheckJpeg(CandidateBytes& b) {
    if (!b.Matches(0, "\xFF\xD8\xFF")) return NotThisFormat();
    JpegDecoder decoder(b);
    const JpegDecoder::Result r = decoder.Run();
    if (r.outcome == JpegDecoder::Outcome::Ended) return Complete(r.position);
    return Partial(r.position);
}

}  // namespace tarnwick
