// RIFF: the chunks inside the size the header gives must fill it exactly.
#include "formats/Riff.h"

#include <algorithm>
#include <cstring>

#include "core/Bytes.h"
#include "formats/CandidateBytes.h"

namespace tarnwick {
namespace {

bool IsFourCc(const std::uint8_t* p) {
    for (int i = 0; i < 4; ++i)
        if (p[i] < 0x20 || p[i] > 0x7E) return false;
    return true;
}

}  // namespace

CheckResult CheckRiff(CandidateBytes& b) {
    std::uint8_t h[12];
    if (!b.Get(0, h, 12) || std::memcmp(h, "RIFF", 4) != 0) return NotThisFormat();
    const std::int64_t end = std::int64_t{Le32(h + 4)} + 8;
    if (end < 12 || !IsFourCc(h + 8)) return Partial(0);
    // The chunks inside must fill the size exactly (each padded to even length).
    std::int64_t pos = 12;
    while (pos + 8 <= end) {
        std::uint8_t c[8];
        if (!b.Get(pos, c, 8)) return Partial(std::min(pos, b.size()));
        if (!IsFourCc(c)) return Partial(pos);
        const std::int64_t size = Le32(c + 4);
        pos += 8 + size + (size & 1);
    }
    if (pos != end && pos != end + 1) return Partial(12);
    if (end > b.size()) return Partial(b.size());
    CheckResult r = Complete(end);
    r.weak = true;  // the data chunk is a size, not proved
    return r;
}

}  // namespace tarnwick
