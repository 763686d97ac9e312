// FLAC: metadata blocks, then frames proved by their CRC-8 and CRC-16 up to
// the stream's sample count.
#include <array>
#include <cstdlib>
#include <optional>
#include <utility>

#include "core/Bytes.h"
#include "formats/CandidateBytes.h"
#include "formats/FormatDescriptor.h"

namespace tarnwick {
namespace {

// CRC-8 with polynomial 0x07 and start value 0, most significant bit first. It covers the frame
// header bytes before the stored CRC byte.
std::uint8_t Crc8(const std::uint8_t* p, int n) {
    std::uint8_t crc = 0;
    for (int i = 0; i < n; ++i) {
        crc ^= p[i];
        for (int k = 0; k < 8; ++k)
            crc = static_cast<std::uint8_t>((crc & 0x80) ? (crc << 1) ^ 0x07 : crc << 1);
    }
    return crc;
}

// Built once. Entry i is the CRC-16 (polynomial 0x8005, most significant bit first) of byte i
// shifted into the high half, for the per-byte update in CheckFlac.
const std::array<std::uint16_t, 256>& Crc16Table() {
    static const std::array<std::uint16_t, 256> table = [] {
        std::array<std::uint16_t, 256> t{};
        for (int i = 0; i < 256; ++i) {
            std::uint16_t c = static_cast<std::uint16_t>(i << 8);
            for (int k = 0; k < 8; ++k)
                c = static_cast<std::uint16_t>((c & 0x8000) ? (c << 1) ^ 0x8005 : c << 1);
            t[static_cast<std::size_t>(i)] = c;
        }
        return t;
    }();
    return table;
}

// A FLAC frame header at `pos`: its length and block size in samples, or
// nullopt when the sync, the fields or the CRC-8 are wrong.
std::optional<std::pair<int, std::int64_t>> FlacFrameHeader(CandidateBytes& b, std::int64_t pos) {
    // Sixteen bytes hold the longest header: 4 fixed bytes, a coded number of up to 7 bytes, 2
    // block-size bytes, 2 rate bytes and the CRC-8 byte.
    std::uint8_t h[16];
    if (!b.Get(pos, h, 4) || h[0] != 0xFF || (h[1] & 0xFE) != 0xF8) return std::nullopt;
    const int blockCode = h[2] >> 4, rateCode = h[2] & 15;
    // Rejects the reserved values: block-size code 0, rate code 15, channel assignment above 10,
    // sample-size codes 3 and 7, and a set reserved bit.
    if (blockCode == 0 || rateCode == 15 || (h[3] >> 4) > 10 || ((h[3] >> 1) & 7) == 3 ||
        ((h[3] >> 1) & 7) == 7 || (h[3] & 1))
        return std::nullopt;
    int length = 4;
    // The frame or sample number, UTF-8 coded.
    if (!b.Get(pos + 4, h + 4, 1)) return std::nullopt;
    int extra = 0;
    if ((h[4] & 0x80) == 0)
        extra = 0;
    else if ((h[4] & 0xE0) == 0xC0)
        extra = 1;
    else if ((h[4] & 0xF0) == 0xE0)
        extra = 2;
    else if ((h[4] & 0xF8) == 0xF0)
        extra = 3;
    else if ((h[4] & 0xFC) == 0xF8)
        extra = 4;
    else if ((h[4] & 0xFE) == 0xFC)
        extra = 5;
    else if (h[4] == 0xFE)
        extra = 6;
    else
        return std::nullopt;
    length += 1 + extra;
    // Block-size codes 6 and 7 and rate codes 12 to 14 add 1 or 2 bytes after the coded number.
    const int blockBytes = blockCode == 6 ? 1 : blockCode == 7 ? 2 : 0;
    const int rateBytes = rateCode == 12 ? 1 : (rateCode == 13 || rateCode == 14) ? 2 : 0;
    length += blockBytes + rateBytes;
    // Reads the whole header again, this time with the CRC-8 byte after it.
    if (!b.Get(pos, h, length + 1)) return std::nullopt;
    if (Crc8(h, length) != h[length]) return std::nullopt;
    std::int64_t samples = 0;
    // Examples: code 1 gives 192 samples. Code 3 gives 576 << 1 = 1152. Code 6 gives the byte
    // after the number plus 1. Code 12 gives 256 << 4 = 4096.
    if (blockCode == 1)
        samples = 192;
    else if (blockCode <= 5)
        samples = 576 << (blockCode - 2);
    else if (blockCode == 6)
        samples = h[5 + extra] + 1;
    else if (blockCode == 7)
        samples = ((h[5 + extra] << 8) | h[6 + extra]) + 1;
    else
        samples = 256 << (blockCode - 8);
    // The returned length includes the CRC-8 byte.
    return std::make_pair(length + 1, samples);
}

// Walks the metadata blocks after "fLaC", requiring a 34-byte STREAMINFO block first. It takes the
// largest frame size and the total sample count from that block. It then walks the frames until
// the samples add up to the total. When the total is 0, the walk goes until a header fails.
CheckResult CheckFlac(CandidateBytes& b) {
    if (!b.Matches(0, "fLaC")) return NotThisFormat();
    std::int64_t pos = 4;
    std::int64_t totalSamples = 0, maxFrame = 0;
    for (bool last = false; !last;) {
        std::uint8_t h[4];
        if (!b.Get(pos, h, 4)) return Partial(b.size());
        last = h[0] & 0x80;
        const int type = h[0] & 0x7F;
        const std::int64_t length = (h[1] << 16) | (h[2] << 8) | h[3];
        // Type 127 is never valid. A first block that is not STREAMINFO of 34 bytes ends the check
        // at that block.
        if (type == 127 || (pos == 4 && (type != 0 || length != 34))) return Partial(pos);
        if (type == 0) {
            std::uint8_t s[34];
            if (!b.Get(pos + 4, s, 34)) return Partial(pos);
            // The largest frame size is the 24 bits at bytes 7 to 9. The total is 36 bits: the low
            // nibble of byte 13, then bytes 14 to 17.
            maxFrame = (s[7] << 16) | (s[8] << 8) | s[9];
            totalSamples = (std::int64_t{s[13] & 15} << 32) | Be32(s + 14);
        }
        if (!b.Has(pos + 4, length)) return Partial(pos);
        pos += 4 + length;
    }
    if (maxFrame == 0) maxFrame = 1 << 24;  // unknown: the format's largest
    // Frames: each one ends where the CRC-16 of its bytes is stored; the next
    // header (or the end of the stream's samples) confirms it.
    const auto& table = Crc16Table();
    std::int64_t samples = 0;
    double bytesPerSample = 0;
    while (totalSamples == 0 || samples < totalSamples) {
        auto header = FlacFrameHeader(b, pos);
        // With an unknown total, a failed header after at least one frame is taken as the stream's
        // end.
        if (!header) return totalSamples == 0 && samples > 0 ? Complete(pos) : Partial(pos);
        samples += header->second;
        const bool lastFrame = totalSamples > 0 && samples >= totalSamples;
        // The last frame has no next header to confirm its end: of the places
        // its CRC matches, the one nearest the size the frames before suggest.
        const double expected = bytesPerSample * static_cast<double>(header->second);
        std::uint16_t crc = 0;
        std::int64_t end = -1;
        // No frame end is looked for past the largest frame size plus the two CRC bytes, or past
        // the candidate's end.
        const std::int64_t reach = std::min(pos + maxFrame + 2, b.size());
        std::uint8_t window[2] = {0, 0};
        auto consider = [&](std::int64_t at) {
            if (end < 0 || std::abs(static_cast<double>(at - pos) - expected) <
                               std::abs(static_cast<double>(end - pos) - expected))
                end = at;
        };
        // window holds the last two bytes read, and crc covers every byte before them. Each `at`
        // is tried as an end once the header and two more bytes lie behind it.
        for (std::int64_t at = pos; at <= reach; ++at) {
            if (at >= pos + header->first + 2) {
                const std::uint16_t stored =
                    static_cast<std::uint16_t>((window[0] << 8) | window[1]);
                if (crc == stored) {
                    if (lastFrame && expected > 0) {
                        consider(at);
                    } else if (lastFrame || FlacFrameHeader(b, at)) {
                        end = at;
                        break;
                    }
                }
            }
            if (at == reach) break;
            // The CRC covers everything before the last two bytes seen.
            if (at >= pos + 2)
                crc =
                    static_cast<std::uint16_t>((crc << 8) ^ table[((crc >> 8) ^ window[0]) & 0xFF]);
            window[0] = window[1];
            window[1] = b.At(at);
        }
        if (end < 0) return Partial(pos);
        // This frame's rate sets the next estimate. For example, 4000 bytes for 1152 samples is
        // about 3.47 bytes per sample, so a last frame of 576 samples is expected near 2000 bytes.
        bytesPerSample = static_cast<double>(end - pos) / static_cast<double>(header->second);
        pos = end;
    }
    return Complete(pos);
}

constexpr std::string_view kExtensions[] = {"flac"};
constexpr DefaultSignature kSignatures[] = {
    {.extension = "flac", .header = "66,4C,61,43,00,00,00,22", .maxSize = 1073741824},
};
constexpr Magic kMagics[] = {{0, "fLaC"}};

}  // namespace

extern constinit const FormatDescriptor kFlacFormat{
    .name = "FLAC",
    .category = "Audio (FLAC, Ogg)",
    .extensions = kExtensions,
    .signatures = kSignatures,
    .magics = kMagics,
    .check = CheckFlac,
};

}  // namespace tarnwick
