/*
 * Builds the CheckResult values returned by the structure checks. It also computes a CRC-32 over
 * candidate bytes with zlib, one cached block at a time.
 */
#include "formats/FormatCheck.h"

#include <zlib.h>

#include <algorithm>

#include "formats/CandidateBytes.h"

namespace tarnwick {

CheckResult Complete(std::int64_t length, std::string extension) {
    return CheckResult{CheckStatus::Complete, length, std::move(extension), false};
}
CheckResult Partial(std::int64_t length, std::string extension) {
    return CheckResult{CheckStatus::Partial, length, std::move(extension), false};
}
CheckResult NotThisFormat() {
    return CheckResult{};
}

std::uint32_t Crc32Of(CandidateBytes& b, std::int64_t pos, std::int64_t count, std::uint32_t crc) {
    if (!b.Has(pos, count)) return ~crc;  // never equals a stored CRC by chance of reading
    while (count > 0) {
        std::int64_t available = 0;
        const std::uint8_t* p = b.View(pos, available);
        const std::int64_t n = std::min(available, count);
        // zlib's crc32 continues from crc, so summing block by block gives the same value as one
        // call over all the bytes.
        crc = static_cast<std::uint32_t>(::crc32(crc, p, static_cast<uInt>(n)));
        pos += n, count -= n;
    }
    return crc;
}

}  // namespace tarnwick
