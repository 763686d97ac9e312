// Ogg: pages with their CRCs, from a page that begins a stream to the last
// page of it.
#include <array>

#include "core/Bytes.h"
#include "formats/CandidateBytes.h"
#include "formats/FormatDescriptor.h"

namespace tarnwick {
namespace {

// Finds an Ogg stream's length by walking its pages back to back from offset 0. Each page needs
// version 0, its whole segment table and body present, and a CRC that OggCrc recomputes over the
// whole page with the CRC field read as zeros. OggCrc uses a table built once on first call,
// shifts most significant bit first with polynomial 0x04C11DB7 and starts from zero. The first
// page must set the begin-of-stream flag, and the result is complete only when some page set the
// end-of-stream flag.
std::uint32_t OggCrc(CandidateBytes& b, std::int64_t pos, std::int64_t length) {
    static const std::array<std::uint32_t, 256> table = [] {
        std::array<std::uint32_t, 256> t{};
        for (std::uint32_t i = 0; i < 256; ++i) {
            std::uint32_t c = i << 24;
            for (int k = 0; k < 8; ++k) c = (c & 0x80000000u) ? (c << 1) ^ 0x04C11DB7u : c << 1;
            t[i] = c;
        }
        return t;
    }();
    std::uint32_t crc = 0;
    for (std::int64_t i = 0; i < length; ++i) {
        std::uint8_t byte = b.At(pos + i);
        if (i >= 22 && i < 26) byte = 0;  // the CRC field counts as zeros
        crc = (crc << 8) ^ table[((crc >> 24) ^ byte) & 0xFF];
    }
    return crc;
}

CheckResult CheckOgg(CandidateBytes& b) {
    if (!b.Matches(0, "OggS")) return NotThisFormat();
    std::int64_t pos = 0;
    bool ended = false;
    while (b.Matches(pos, "OggS")) {
        std::uint8_t h[27];
        if (!b.Get(pos, h, 27) || h[4] != 0) return Partial(pos);
        const int segments = h[26];
        // A page is its 27-byte header, one lacing byte per segment and the sum of those bytes:
        // lacing 255, 255, 10 makes 30 + 520 = 550 bytes.
        std::int64_t length = 27 + segments;
        if (!b.Has(pos, length)) return Partial(pos);
        for (int i = 0; i < segments; ++i) length += b.At(pos + 27 + i);
        if (!b.Has(pos, length) || OggCrc(b, pos, length) != Le32(h + 22)) return Partial(pos);
        if (pos == 0 && !(h[5] & 0x02)) return Partial(0);  // the first page begins a stream
        // Once set, this stays set, so pages after an end page still extend the length while
        // "OggS" keeps following.
        ended = ended || (h[5] & 0x04);
        pos += length;
    }
    return ended ? Complete(pos) : Partial(pos);
}

constexpr std::string_view kExtensions[] = {"ogg"};
constexpr DefaultSignature kSignatures[] = {
    {.extension = "ogg", .header = "4F,67,67,53,00,02", .maxSize = 1073741824},
};
constexpr Magic kMagics[] = {{0, "OggS"}};

}  // namespace

extern constinit const FormatDescriptor kOggFormat{
    .name = "Ogg",
    .category = "Audio (FLAC, Ogg)",
    .extensions = kExtensions,
    .signatures = kSignatures,
    .magics = kMagics,
    .check = CheckOgg,
};

}  // namespace tarnwick
