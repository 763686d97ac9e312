// MP3: an ID3 tag, then a chain of MPEG audio frames (each one's length from
// its header), and an ID3v1 tag after them.
#include <algorithm>

#include "formats/CandidateBytes.h"
#include "formats/FormatDescriptor.h"

namespace tarnwick {
namespace {

// MPEG audio frame length in bytes, or 0 when `h` is not a frame header.
std::int64_t MpegFrameLength(const std::uint8_t* h) {
    if (h[0] != 0xFF || (h[1] & 0xE0) != 0xE0) return 0;
    const int version = (h[1] >> 3) & 3;  // 3: MPEG-1, 2: MPEG-2, 0: MPEG-2.5
    const int layer = (h[1] >> 1) & 3;    // 3: I, 2: II, 1: III
    const int bitrateIndex = h[2] >> 4, rateIndex = (h[2] >> 2) & 3, padding = (h[2] >> 1) & 1;
    if (version == 1 || layer == 0 || bitrateIndex == 0 || bitrateIndex == 15 || rateIndex == 3)
        return 0;
    static const int kBitrates[2][3][15] = {
        {{0, 32, 64, 96, 128, 160, 192, 224, 256, 288, 320, 352, 384, 416, 448},
         {0, 32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384},
         {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320}},
        {{0, 32, 48, 56, 64, 80, 96, 112, 128, 144, 160, 176, 192, 224, 256},
         {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160},
         {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160}}};
    static const int kRates[3][3] = {{11025, 12000, 8000}, {0, 0, 0}, {22050, 24000, 16000}};
    const bool mpeg1 = version == 3;
    const int rate = mpeg1 ? (rateIndex == 0   ? 44100
                              : rateIndex == 1 ? 48000
                                               : 32000)
                           : kRates[version][rateIndex];
    const std::int64_t bitrate = kBitrates[mpeg1 ? 0 : 1][3 - layer][bitrateIndex] * 1000;
    if (layer == 3) return (12 * bitrate / rate + padding) * 4;
    if (layer == 1 && !mpeg1) return 72 * bitrate / rate + padding;
    return 144 * bitrate / rate + padding;
}

CheckResult CheckMp3(CandidateBytes& b) {
    std::uint8_t h[10];
    if (!b.Matches(0, "ID3")) return NotThisFormat();
    if (!b.Get(0, h, 10)) return Partial(b.size());
    if ((h[6] | h[7] | h[8] | h[9]) & 0x80) return Partial(0);
    std::int64_t pos =
        10 + ((h[6] & 0x7F) << 21 | (h[7] & 0x7F) << 14 | (h[8] & 0x7F) << 7 | (h[9] & 0x7F));
    if (h[5] & 0x10) pos += 10;  // footer
    const std::int64_t tagEnd = pos;
    // Some encoders pad the tag with zeros beyond its stated size.
    while (b.Has(pos, 1) && b.At(pos) == 0 && pos < tagEnd + 65536) ++pos;
    int frames = 0;
    while (b.Get(pos, h, 4)) {
        const std::int64_t length = MpegFrameLength(h);
        if (length <= 4) break;
        if (!b.Has(pos, length)) return Partial(pos);  // a frame the limit cuts
        pos += length;
        ++frames;
    }
    if (frames < 2) return Partial(std::min(tagEnd, b.size()));
    if (b.Matches(pos, "TAG") && b.Has(pos, 128)) pos += 128;
    // A chain that runs into the limit is cut there, not ended.
    if (!b.Has(pos, 4)) return Partial(pos);
    return Complete(pos);
}

constexpr std::string_view kExtensions[] = {"mp3"};
constexpr DefaultSignature kSignatures[] = {
    {.extension = "mp3", .header = "49,44,33", .maxSize = 52428800},
};
constexpr Magic kMagics[] = {{0, "ID3"}};

}  // namespace

extern constinit const FormatDescriptor kMp3Format{
    .name = "MP3",
    .category = "Audio (MP3)",
    .extensions = kExtensions,
    .signatures = kSignatures,
    .magics = kMagics,
    .check = CheckMp3,
    .choosesDeletedLayouts = true,
};

}  // namespace tarnwick
