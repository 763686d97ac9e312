// Where a file told by its first bytes ends: nowhere for data no format
// starts or whose structure breaks inside the limit; exactly after the last
// box or frame for ISO media and MP3.
#include <gtest/gtest.h>

#include "formats/Formats.h"

namespace tarnwick {
namespace {

using Bytes = std::vector<std::uint8_t>;

std::optional<std::int64_t> EndOf(const Bytes& bytes, std::int64_t limit) {
    return FileEnd(
        [&bytes](std::int64_t offset, std::uint8_t* buffer, std::int64_t count) {
            for (std::int64_t i = 0; i < count; ++i) {
                const auto at = static_cast<std::size_t>(offset + i);
                buffer[i] = at < bytes.size() ? bytes[at] : 0;
            }
        },
        0, limit);
}

TEST(FileEnd, UnknownOrBrokenDataHasNoEnd) {
    struct Case {
        const char* label;
        Bytes bytes;
    } cases[] = {
        {"unknown family", Bytes(2048, 0x41)},
        {"JPEG without markers", {0xFF, 0xD8, 0xFF, 0x00, 0x00, 0x00}},
        {"PNG chunk length beyond the item",
         {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A, 0x7F, 0xFF, 0xFF, 0xFF, 'I', 'D', 'A', 'T'}},
        {"BMP size beyond the item", {'B', 'M', 0xFF, 0xFF, 0xFF, 0x7F}},
        {"ZIP without a matching end record",
         {'P', 'K', 3, 4, 'P', 'K', 5, 6, 0, 0, 0, 0, 0, 0, 0,
          0,   9,   9, 9, 9,   0,   0, 0, 0, 0, 0, 0, 0, 0, 0}},
        {"MP4 box of size 0", {0, 0, 0, 0, 'f', 't', 'y', 'p', 'i', 's', 'o', 'm'}},
    };
    for (const auto& c : cases) {
        Bytes padded = c.bytes;
        padded.resize(4096, 0);
        EXPECT_EQ(EndOf(padded, 4096), std::nullopt) << c.label;
    }
}

TEST(FileEnd, IsoMediaBoxesAndMp3Frames) {
    // ftyp (24) + free (8) + mdat (40), then zeros.
    Bytes mp4 = {0,   0,   0,   24,  'f', 't', 'y', 'p', 'i', 's', 'o', 'm', 0, 0,
                 2,   0,   'i', 's', 'o', 'm', 'm', 'p', '4', '1', 0,   0,   0, 8,
                 'f', 'r', 'e', 'e', 0,   0,   0,   40,  'm', 'd', 'a', 't'};
    mp4.resize(24 + 8 + 40, 0x55);
    const std::int64_t mp4Size = static_cast<std::int64_t>(mp4.size());
    mp4.resize(4096, 0);
    EXPECT_EQ(EndOf(mp4, 4096), mp4Size);

    // ID3v2 tag of 20 bytes, three MPEG-1 layer III 128 kbit/s 44.1 kHz frames
    // of 417 bytes, an ID3v1 tag.
    Bytes mp3 = {'I', 'D', '3', 3, 0, 0, 0, 0, 0, 20};
    mp3.resize(30, 0);
    for (int f = 0; f < 3; ++f) {
        Bytes frame(417, 0x11);
        frame[0] = 0xFF, frame[1] = 0xFB, frame[2] = 0x90, frame[3] = 0x00;
        mp3.insert(mp3.end(), frame.begin(), frame.end());
    }
    Bytes tag(128, 0);
    tag[0] = 'T', tag[1] = 'A', tag[2] = 'G';
    mp3.insert(mp3.end(), tag.begin(), tag.end());
    const std::int64_t mp3Size = static_cast<std::int64_t>(mp3.size());
    mp3.resize(8192, 0);
    EXPECT_EQ(EndOf(mp3, 8192), mp3Size);
}

}  // namespace
}  // namespace tarnwick
