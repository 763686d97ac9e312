// Structure checks of RIFF (WAV, AVI, WebP: the chunks inside the size the
// header gives), MP3 (an ID3 tag and a chain of MPEG audio frames) and ISO
// base media (MP4, MOV, HEIC, AVIF: top-level boxes back to back; the brand
// names the kind).
#include <array>
#include <cstring>

#include "core/Bytes.h"
#include "raw/FormatChecks.h"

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

}  // namespace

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

namespace {

bool IsTopLevelBox(const std::uint8_t* type) {
    static constexpr std::array<std::string_view, 18> kTypes = {
        "ftyp", "moov", "mdat", "free", "skip", "wide", "udta", "uuid", "meta",
        "pnot", "pdin", "moof", "mfra", "sidx", "styp", "emsg", "prft", "idat"};
    for (auto t : kTypes)
        if (std::memcmp(type, t.data(), 4) == 0) return true;
    return false;
}

std::string BrandExtension(const std::uint8_t* brand) {
    const std::string_view b(reinterpret_cast<const char*>(brand), 4);
    if (b == "heic" || b == "heix" || b == "heim" || b == "heis" || b == "mif1" || b == "msf1")
        return "heic";
    if (b == "avif" || b == "avis") return "avif";
    if (b == "qt  ") return "mov";
    if (b == "M4A " || b == "M4B ") return "m4a";
    if (b.substr(0, 3) == "3gp" || b.substr(0, 3) == "3g2") return "3gp";
    return "";
}

}  // namespace

CheckResult CheckIsoMedia(CandidateBytes& b) {
    std::uint8_t h[16];
    if (!b.Get(0, h, 12) || std::memcmp(h + 4, "ftyp", 4) != 0) return NotThisFormat();
    std::string extension = BrandExtension(h + 8);
    // HEIF images are avif when that brand is compatible and heic is not.
    std::int64_t pos = 0;
    bool media = false;
    while (b.Get(pos, h, 8) && IsTopLevelBox(h + 4)) {
        std::int64_t size = Be32(h);
        if (size == 1) {
            if (!b.Get(pos, h, 16)) return Partial(pos, extension);
            size = static_cast<std::int64_t>(Be64(h + 8) & ((1ull << 50) - 1));
            if (size < 16) return Partial(pos, extension);
        } else if (size < 8) {
            return Partial(pos, extension);  // 0 runs to the end of a stream: no end known
        }
        if (std::memcmp(h + 4, "moov", 4) == 0 || std::memcmp(h + 4, "meta", 4) == 0 ||
            std::memcmp(h + 4, "moof", 4) == 0 || std::memcmp(h + 4, "mdat", 4) == 0)
            media = true;
        if (!b.Has(pos, size)) return Partial(b.size(), extension);
        pos += size;
    }
    if (!media) return Partial(pos, extension);
    CheckResult r = Complete(pos, extension);
    r.weak = true;  // media data boxes are sizes, not proved
    return r;
}

}  // namespace tarnwick
