// LZFSE streams decoded against the answers other projects published for
// them; a "bvx1" block made from a published "bvx2" one by writing its header
// out unpacked; and damaged streams, which must fail without writing past the
// caller's limit.
#include "fs/hfsplus/Lzfse.h"

#include <gtest/gtest.h>

#include <array>

#include "core/Bytes.h"
#include "core/ContentDigests.h"
#include "tests/hfsplus/LzfseVectors.h"

namespace tarnwick::test {
namespace {

using Bytes = std::vector<std::uint8_t>;

std::string Sha256(const std::uint8_t* data, std::size_t count) {
    ContentDigests digests;
    digests.Update(data, count);
    return digests.Finish().sha256;
}

struct Published {
    const char* name;
    std::string stream;  // hex
    std::size_t size;
    std::string sha256;  // of all the decoded bytes, or empty
    std::string head;    // hex of the first decoded bytes, or empty
};

void PrintTo(const Published& p, std::ostream* os) {
    *os << p.name;
}

class LzfsePublished : public ::testing::TestWithParam<Published> {};

TEST_P(LzfsePublished, DecodesToItsPublishedContents) {
    const Published& p = GetParam();
    const Bytes stream = FromHex(p.stream);
    // Bytes already in the buffer stay as they are; the stream's follow them.
    const Bytes before = {'k', 'e', 'e', 'p'};
    Bytes out = before;
    ASSERT_EQ(LzfseDecode(stream.data(), stream.size(), out, before.size() + p.size),
              LzfseResult::Whole);
    ASSERT_EQ(out.size(), before.size() + p.size);
    EXPECT_TRUE(std::equal(before.begin(), before.end(), out.begin()));
    const std::uint8_t* decoded = out.data() + before.size();
    if (!p.sha256.empty()) {
        EXPECT_EQ(Sha256(decoded, p.size), p.sha256);
    }
    const Bytes head = FromHex(p.head);
    ASSERT_LE(head.size(), p.size);
    EXPECT_TRUE(std::equal(head.begin(), head.end(), decoded));
}

INSTANTIATE_TEST_SUITE_P(Streams, LzfsePublished,
                         ::testing::Values(Published{"EntropyCodedBlock", kDissectLarge,
                                                     kDissectLargeSize, kDissectLargeSha256, ""},
                                           Published{"EntropyCodedBlockOfAnImage", kLibfmosBlock,
                                                     kLibfmosSize, "", kLibfmosHead},
                                           Published{"LzvnBlock", kDissectBasic, 300,
                                                     kDissectBasicSha256, "616263616263"}),
                         [](const auto& test) { return std::string(test.param.name); });

// The same block with its header written out in full ("bvx1"): the counts
// and states as plain fields, every frequency as 16 bits. Unpacks the
// "bvx2" header the way the format packs it.
Bytes Unpacked(const Bytes& v2) {
    const std::uint64_t v0 = Le64(v2.data() + 8), v1 = Le64(v2.data() + 16),
                        w2 = Le64(v2.data() + 24);
    auto field = [](std::uint64_t w, int at, int bits) {
        return static_cast<std::uint32_t>((w >> at) & ((std::uint64_t{1} << bits) - 1));
    };
    const std::size_t headerSize = field(w2, 0, 32);
    std::vector<std::uint16_t> freq;
    std::uint64_t accum = 0;
    int held = 0;
    std::size_t at = 32;
    while (freq.size() < 360) {
        while (at < headerSize && held <= 24) accum |= std::uint64_t{v2[at++]} << held, held += 8;
        const std::uint32_t low = accum & 31;
        int length;
        std::uint16_t value;
        if ((low & 1) == 0)
            length = 2, value = (low >> 1) & 1;
        else if ((low & 3) == 1)
            length = 3, value = 2 + ((low >> 2) & 1);
        else if ((low & 7) == 3)
            length = 5, value = 4 + ((low >> 3) & 3);
        else if ((low & 15) == 7)
            length = 8, value = static_cast<std::uint16_t>(8 + ((accum >> 4) & 15));
        else
            length = 14, value = static_cast<std::uint16_t>(24 + ((accum >> 4) & 0x3FF));
        freq.push_back(value);
        accum >>= length;
        held -= length;
    }
    Bytes v1h(772, 0);
    std::copy_n("bvx1", 4, v1h.begin());
    const std::uint32_t literalPayload = field(v0, 20, 20), lmdPayload = field(v1, 40, 20);
    const std::uint32_t fields[] = {Le32(v2.data() + 4),  literalPayload + lmdPayload,
                                    field(v0, 0, 20),     field(v0, 40, 20),
                                    literalPayload,       lmdPayload,
                                    field(v0, 60, 3) - 7u};
    for (int i = 0; i < 7; ++i) PutLe32(v1h.data() + 4 + 4 * i, fields[i]);
    for (int i = 0; i < 4; ++i)
        PutLe16(v1h.data() + 32 + 2 * i, static_cast<std::uint16_t>(field(v1, 10 * i, 10)));
    PutLe32(v1h.data() + 40, field(v1, 60, 3) - 7u);
    for (int i = 0; i < 3; ++i)
        PutLe16(v1h.data() + 44 + 2 * i, static_cast<std::uint16_t>(field(w2, 32 + 10 * i, 10)));
    for (std::size_t i = 0; i < freq.size(); ++i) PutLe16(v1h.data() + 50 + 2 * i, freq[i]);
    v1h.insert(v1h.end(), v2.begin() + static_cast<std::ptrdiff_t>(headerSize), v2.end());
    return v1h;
}

TEST(Lzfse, AnUnpackedHeaderDecodesLikeThePackedOne) {
    const Bytes v1 = Unpacked(FromHex(kDissectLarge));
    Bytes out;
    ASSERT_EQ(LzfseDecode(v1.data(), v1.size(), out, kDissectLargeSize), LzfseResult::Whole);
    ASSERT_EQ(out.size(), kDissectLargeSize);
    EXPECT_EQ(Sha256(out.data(), out.size()), kDissectLargeSha256);
}

// Damage done to a published block; each must fail and stay in bounds.
struct Damage {
    const char* name;
    bool unpacked;  // damage the "bvx1" form
    std::size_t offset;
    std::vector<std::uint8_t> bytes;  // written at offset
    std::size_t keep;                 // the stream is cut to this length (0: whole)
};

void PrintTo(const Damage& d, std::ostream* os) {
    *os << d.name;
}

class LzfseDamaged : public ::testing::TestWithParam<Damage> {};

TEST_P(LzfseDamaged, FailsWithinTheLimit) {
    const Damage& d = GetParam();
    Bytes stream = FromHex(kDissectLarge);
    if (d.unpacked) stream = Unpacked(stream);
    std::copy(d.bytes.begin(), d.bytes.end(),
              stream.begin() + static_cast<std::ptrdiff_t>(d.offset));
    if (d.keep != 0) stream.resize(d.keep);
    Bytes out;
    EXPECT_EQ(LzfseDecode(stream.data(), stream.size(), out, kDissectLargeSize),
              LzfseResult::Malformed);
    EXPECT_LE(out.size(), kDissectLargeSize);
}

INSTANTIATE_TEST_SUITE_P(
    Hostile, LzfseDamaged,
    ::testing::Values(Damage{"CutInTheFixedHeader", false, 0, {}, 20},
                      Damage{"CutInTheTables", false, 0, {}, 60},
                      Damage{"CutInThePayload", false, 0, {}, 300},
                      Damage{"NoEndMarker", false, 0, {}, 425},
                      Damage{"HeaderSizePastTheData", false, 24, {0xFF, 0xFF, 0xFF, 0x7F}, 0},
                      Damage{"HeaderSizeBelowItsFixedPart", false, 24, {0x10, 0, 0, 0}, 0},
                      Damage{"LiteralCountNotAMultipleOfFour", false, 8, {0xA5}, 0},
                      Damage{"MoreMatchesThanABlockHolds", false, 13, {0xFF, 0xFF, 0x3F}, 0},
                      Damage{"TripletStateOutsideItsTable", false, 28, {0xFF, 0x03}, 0},
                      Damage{"PayloadLengthsPastTheData", false, 21, {0xFF, 0xFF, 0x7F}, 0},
                      Damage{"DecodedSizeLies", false, 4, {0xE0, 0x36}, 0},
                      Damage{"FrequenciesSumPastTheirStates", true, 50, {0xFF, 0xFF}, 0},
                      Damage{"LiteralStateOutsideItsTable", true, 32, {0x00, 0x04}, 0},
                      Damage{"BitCountOutOfRange", true, 28, {0x05, 0, 0, 0}, 0},
                      Damage{"UnpackedHeaderCut", true, 0, {}, 700}),
    [](const auto& test) { return std::string(test.param.name); });

TEST(Lzfse, TheCallersLimitStopsDecodingAtThatByte) {
    const Bytes stream = FromHex(kDissectLarge);
    Bytes whole;
    ASSERT_EQ(LzfseDecode(stream.data(), stream.size(), whole, kDissectLargeSize),
              LzfseResult::Whole);
    ASSERT_EQ(Sha256(whole.data(), whole.size()), kDissectLargeSha256);
    for (std::size_t limit :
         {std::size_t{0}, std::size_t{1}, std::size_t{1000}, kDissectLargeSize - 1}) {
        Bytes out;
        EXPECT_EQ(LzfseDecode(stream.data(), stream.size(), out, limit), LzfseResult::Malformed);
        ASSERT_EQ(out.size(), limit);
        EXPECT_TRUE(std::equal(out.begin(), out.end(), whole.begin())) << limit;
    }
    // A buffer already past the limit gets nothing more.
    Bytes full(10, 0xAA);
    EXPECT_EQ(LzfseDecode(stream.data(), stream.size(), full, 5), LzfseResult::Malformed);
    EXPECT_EQ(full, Bytes(10, 0xAA));
}

// Every bit of a published stream flipped in turn: whatever comes out stays
// inside the limit, and the unchanged stream still decodes.
TEST(Lzfse, EveryFlippedBitStaysInBounds) {
    const Bytes original = FromHex(kLibfmosBlock);
    std::size_t failed = 0;
    for (std::size_t i = 0; i < original.size() * 8; ++i) {
        Bytes stream = original;
        stream[i / 8] ^= static_cast<std::uint8_t>(1u << (i % 8));
        Bytes out;
        if (LzfseDecode(stream.data(), stream.size(), out, kLibfmosSize) != LzfseResult::Whole)
            ++failed;
        ASSERT_LE(out.size(), kLibfmosSize) << "bit " << i;
    }
    // Most flips break a table, a state or a count and are caught.
    EXPECT_GT(failed, original.size());
    Bytes out;
    EXPECT_EQ(LzfseDecode(original.data(), original.size(), out, kLibfmosSize), LzfseResult::Whole);
}

}  // namespace
}  // namespace tarnwick::test
