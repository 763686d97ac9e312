// The NTFS on-disk structures one by one: boot sectors, fix-ups, runlists
// and LZNT1, each as a table of cases.
#include <gtest/gtest.h>

#include <cstring>

#include "core/Bytes.h"
#include "fs/ntfs/Lznt1.h"
#include "fs/ntfs/NtfsBootSector.h"
#include "fs/ntfs/NtfsFixups.h"
#include "fs/ntfs/NtfsRunlist.h"

namespace tarnwick {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Builds a boot sector that the parser accepts. It has 512-byte sectors and 8 sectors per cluster,
// giving 4096-byte clusters. The MFT is at cluster 4 and the mirror at cluster 2. The bytes 0xF6
// and 0xF4 are negative shifts: records of 2^10 = 1024 bytes and index blocks of 2^12 = 4096
// bytes. The sector ends with the 0x55AA signature.
Bytes SoundBootSector() {
    Bytes s(512, 0);
    s[0] = 0xEB;
    s[1] = 0x52;
    s[2] = 0x90;
    std::memcpy(&s[3], "NTFS    ", 8);
    PutLe16(&s[11], 512);
    s[13] = 8;
    PutLe64(&s[40], 2097151);  // 1 GiB less the backup's sector
    PutLe64(&s[48], 4);
    PutLe64(&s[56], 2);
    s[64] = 0xF6;
    s[68] = 0xF4;
    s[510] = 0x55;
    s[511] = 0xAA;
    return s;
}

// Each case writes `bytes` over the sound sector starting at `offset`. A size field of 0 means
// that size is not checked.
struct BootCase {
    const char* name;
    std::size_t offset;
    std::vector<std::uint8_t> bytes;
    bool sound;
    std::uint64_t clusterSize = 0;
    std::uint32_t recordSize = 0;
    std::uint32_t indexSize = 0;
};

class BootSectors : public ::testing::TestWithParam<BootCase> {};

// A refused case ends after the has_value check, so the geometry is compared only for accepted
// sectors.
TEST_P(BootSectors, GeometryOrRefusal) {
    const BootCase& c = GetParam();
    Bytes s = SoundBootSector();
    for (std::size_t i = 0; i < c.bytes.size(); ++i) s[c.offset + i] = c.bytes[i];
    auto g = ParseNtfsBootSector(s.data());
    ASSERT_EQ(g.has_value(), c.sound) << c.name;
    if (!g) return;
    if (c.clusterSize) {
        EXPECT_EQ(g->clusterSize, c.clusterSize) << c.name;
    }
    if (c.recordSize) {
        EXPECT_EQ(g->recordSize, c.recordSize) << c.name;
    }
    if (c.indexSize) {
        EXPECT_EQ(g->indexBlockSize, c.indexSize) << c.name;
    }
}

// Sizes are little-endian. For example, {0x00,0x01} at offset 11 means 256-byte sectors, and 256 ×
// 8 gives 2048-byte clusters. For sectors per cluster, 0xF8 is a shift of 8: 256 sectors × 512 =
// 131072 bytes. 0xF4 gives 2^12 × 512 = 2 MiB, and 0xF3 (4 MiB) is refused. A positive record
// value counts clusters, so 1 means 4096 bytes. A negative value is a shift: 0xE0 (2^32) and 0xF8
// (256) are refused. A single 1 at byte 51 of offset 48 puts the MFT at cluster 2^24, far past the
// volume's 2097151 sectors.
INSTANTIATE_TEST_SUITE_P(
    Table, BootSectors,
    ::testing::Values(BootCase{"sound", 0, {}, true, 4096, 1024, 4096},
                      BootCase{"256-byte sectors", 11, {0x00, 0x01}, true, 2048},
                      BootCase{"4096-byte sectors", 11, {0x00, 0x10}, true, 32768},
                      BootCase{"8192-byte sectors", 11, {0x00, 0x20}, false},
                      BootCase{"sector size not a power of two", 11, {0xF4, 0x01}, false},
                      BootCase{"one sector per cluster", 13, {1}, true, 512, 1024, 4096},
                      BootCase{"128 sectors per cluster", 13, {0x80}, true, 65536, 1024, 4096},
                      // Clusters above 64 KiB: 2^(256 - value) sectors.
                      BootCase{"negative shift, 256 sectors", 13, {0xF8}, true, 131072, 1024},
                      BootCase{"negative shift, 2 MiB clusters", 13, {0xF4}, true, 2u << 20, 1024},
                      BootCase{"negative shift past 2 MiB", 13, {0xF3}, false},
                      BootCase{"sectors per cluster not a power of two", 13, {3}, false},
                      BootCase{"no sectors per cluster", 13, {0}, false},
                      BootCase{"records of one cluster", 64, {1}, true, 4096, 4096},
                      BootCase{"records of 4096 bytes by shift", 64, {0xF4}, true, 4096, 4096},
                      BootCase{"index blocks of one cluster", 68, {1}, true, 4096, 1024, 4096},
                      BootCase{"records of 2^32 bytes", 64, {0xE0}, false},
                      BootCase{"records of 256 bytes", 64, {0xF8}, false},
                      BootCase{
                          "index blocks of 64 KiB by shift", 68, {0xF0}, true, 4096, 1024, 65536},
                      BootCase{"index blocks of zero", 68, {0}, false},
                      BootCase{"MFT past the volume", 48, {0, 0, 0, 1}, false},
                      BootCase{"mirror past the volume", 56, {0, 0, 0, 0, 1}, false},
                      BootCase{"no sectors", 40, {0, 0, 0, 0, 0, 0, 0, 0}, false},
                      BootCase{"2^63 sectors", 40, {0, 0, 0, 0, 0, 0, 0, 0x80}, false},
                      BootCase{"no 0x55AA", 510, {0, 0}, false},
                      BootCase{"another name", 3, {'M', 'S', 'D', 'O'}, false}),
    [](const auto& p) {
        // Test names from gtest may hold only letters, digits and underscores, so every other
        // character becomes '_'.
        std::string n = p.param.name;
        for (char& c : n)
            if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
        return n;
    });

// A 1024-byte structure with its update sequence applied.
Bytes FixedUpBlock(std::uint16_t usn) {
    // The array at offset 48 holds 3 words: the sequence number, then the saved last word of each
    // of the 1024/512 = 2 strides.
    Bytes b(1024, 0);
    std::memcpy(b.data(), "FILE", 4);
    PutLe16(&b[4], 48);
    PutLe16(&b[6], 3);
    PutLe16(&b[48], usn);
    PutLe16(&b[50], 0x1111);  // what belongs at 510
    PutLe16(&b[52], 0x2222);  // and at 1022
    PutLe16(&b[510], usn);
    PutLe16(&b[1022], usn);
    return b;
}

// The call checks that each stride ends with the sequence number (9), then writes the saved words
// back in its place.
TEST(NtfsFixups, RestoreTheStridesEnds) {
    Bytes b = FixedUpBlock(9);
    ASSERT_TRUE(ApplyNtfsFixups(b.data(), b.size()));
    EXPECT_EQ(Le16(&b[510]), 0x1111);
    EXPECT_EQ(Le16(&b[1022]), 0x2222);
}

// Each case changes one word. Writing 8 at a stride end no longer matches the sequence number 9. A
// count of 2 or 4 disagrees with the two strides. An array at 1020 needs 6 bytes and so runs past
// 1024. Offset 47 is odd, and offset 2 overlaps the header's first fields.
TEST(NtfsFixups, RefuseTornWritesAndLyingArrays) {
    struct Case {
        const char* name;
        std::size_t at;
        std::uint16_t value;
    } cases[] = {{"second stride not written", 1022, 8}, {"first stride not written", 510, 8},
                 {"array count one short", 6, 2},        {"array count one long", 6, 4},
                 {"array past the block", 4, 1020},      {"odd array offset", 4, 47},
                 {"array inside the header", 4, 2}};
    for (const Case& c : cases) {
        Bytes b = FixedUpBlock(9);
        PutLe16(&b[c.at], c.value);
        EXPECT_FALSE(ApplyNtfsFixups(b.data(), b.size())) << c.name;
    }
    Bytes b = FixedUpBlock(9);
    // A length of 1000 is not a multiple of 512.
    EXPECT_FALSE(ApplyNtfsFixups(b.data(), 1000)) << "not a whole number of strides";
}

// `runs` lists what the decoder must output even when `sound` is false, because runs decoded
// before the bad pair stay in the vector.
struct RunCase {
    const char* name;
    Bytes pairs;
    bool sound;
    std::vector<NtfsRun> runs;
};

class Runlists : public ::testing::TestWithParam<RunCase> {};

TEST_P(Runlists, DecodeOrStopAtTheFault) {
    const RunCase& c = GetParam();
    std::vector<NtfsRun> runs;
    // The runlist starts at VCN 0 on a volume of 1000 clusters. A real run that ends past cluster
    // 1000 is refused.
    EXPECT_EQ(DecodeNtfsRunlist(c.pairs.data(), c.pairs.size(), 0, 1000, runs), c.sound);
    ASSERT_EQ(runs.size(), c.runs.size()) << c.name;
    for (std::size_t i = 0; i < runs.size(); ++i) {
        EXPECT_EQ(runs[i].vcn, c.runs[i].vcn) << c.name << " run " << i;
        EXPECT_EQ(runs[i].length, c.runs[i].length) << c.name << " run " << i;
        EXPECT_EQ(runs[i].lcn, c.runs[i].lcn) << c.name << " run " << i;
    }
}

// In each header byte, the low nibble gives the number of length bytes and the high nibble the
// number of signed offset bytes. Each offset is relative to the previous real run. For example,
// 0x21,0x10,0x00,0x01 means length 16 at LCN 0x0100 = 256. Then 0xF0 = -16 takes 64 back to 48. A
// header with no offset bytes (0x01, 0x03) marks a sparse run. The run after it counts from the
// last real LCN, so 32 + 16 = 48. An offset of 0x03E0 gives 64 + 992 = 1056, past 1000. An offset
// of 0x80 = -128 gives a cluster below 0. "cut short" promises three bytes after its header but
// supplies two.
INSTANTIATE_TEST_SUITE_P(
    Table, Runlists,
    ::testing::Values(RunCase{"one run", {0x21, 0x10, 0x00, 0x01, 0x00}, true, {{0, 16, 256}}},
                      RunCase{"backwards offset",
                              {0x11, 0x08, 0x40, 0x11, 0x04, 0xF0, 0x00},
                              true,
                              {{0, 8, 64}, {8, 4, 48}}},
                      RunCase{"sparse run between",
                              {0x11, 0x10, 0x20, 0x01, 0x20, 0x11, 0x08, 0x10, 0x00},
                              true,
                              {{0, 16, 32}, {16, 32, kSparseLcn}, {48, 8, 48}}},
                      // A sparse run may be far longer than the volume (a large sparse file).
                      RunCase{"sparse run past the volume",
                              {0x03, 0x00, 0x00, 0x10, 0x00},
                              true,
                              {{0, 0x100000, kSparseLcn}}},
                      RunCase{"no end marker", {0x11, 0x08, 0x40}, true, {{0, 8, 64}}},
                      RunCase{"run past the volume",
                              {0x11, 0x08, 0x40, 0x21, 0x08, 0xE0, 0x03, 0x00},
                              false,
                              {{0, 8, 64}}},
                      RunCase{"run before cluster 0",
                              {0x11, 0x08, 0x40, 0x11, 0x04, 0x80, 0x00},
                              false,
                              {{0, 8, 64}}},
                      RunCase{"zero length", {0x11, 0x00, 0x40, 0x00}, false, {}},
                      RunCase{
                          "nine-byte length", {0x19, 1, 1, 1, 1, 1, 1, 1, 1, 1, 0x00}, false, {}},
                      RunCase{"cut short", {0x21, 0x10, 0x00}, false, {}}),
    [](const auto& p) {
        std::string n = p.param.name;
        for (char& c : n)
            if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
        return n;
    });

// The runs are VCN 0 at LCN 3, VCN 1 sparse, and VCN 2 at LCN 1. EndVcn is the first VCN past the
// last run. Find returns null there. AllocatedClusters skips the sparse run, so it returns 2.
TEST(NtfsRunMap, ReadsAcrossRunsWithHolesAsZeros) {
    NtfsRunMap map({{0, 1, 3}, {1, 1, kSparseLcn}, {2, 1, 1}});
    EXPECT_EQ(map.EndVcn(), 3u);
    EXPECT_EQ(map.Find(1)->lcn, kSparseLcn);
    EXPECT_EQ(map.Find(3), nullptr);
    EXPECT_EQ(map.AllocatedClusters(), 2u);
}

// When `out` is nullopt, Lznt1Decompress must return nullopt for this input.
struct Lznt1Case {
    const char* name;
    Bytes in;
    std::optional<std::string> out;  // nullopt: not LZNT1
};

class Lznt1 : public ::testing::TestWithParam<Lznt1Case> {};

TEST_P(Lznt1, Decompresses) {
    const Lznt1Case& c = GetParam();
    // The buffer is filled with 0xCC so that the zero check below notices any byte the
    // decompressor never wrote.
    Bytes out(8192, 0xCC);
    auto n = Lznt1Decompress(c.in.data(), c.in.size(), out.data(), out.size());
    ASSERT_EQ(n.has_value(), c.out.has_value()) << c.name;
    if (!n) return;
    const std::string& expected = *c.out;
    EXPECT_EQ(*n, expected.size()) << c.name;
    EXPECT_EQ(std::string(out.begin(), out.begin() + static_cast<std::ptrdiff_t>(*n)), expected)
        << c.name;
    // What the chunks did not fill is zeros.
    for (std::size_t i = expected.size(); i < out.size(); ++i)
        if (out[i] != 0) {
            ADD_FAILURE() << c.name << ": byte " << i << " is not zero";
            break;
        }
}

// The little-endian chunk header's low 12 bits hold the data length minus one: 0x3002 means 3
// stored bytes, and 0xB0 in the high byte marks a compressed chunk. In "run of one byte", the flag
// byte 0x02 makes the second token a reference. At position 1 there are 4 offset bits, so 0x0006
// means offset 1 and length 6 + 3 = 9. In the failing cases, 0x0001 at position 0 has nothing
// before it to copy. 0x1000 at position 1 asks for offset 2. 0x63 promises 100 bytes when 2
// follow.
INSTANTIATE_TEST_SUITE_P(
    Table, Lznt1,
    ::testing::Values(
        Lznt1Case{"stored chunk", {0x02, 0x30, 'a', 'b', 'c'}, "abc"},
        Lznt1Case{"literals only",
                  {0x08, 0xB0, 0x00, 'a', 'b', 'c', 'd', 'e', 'f', 'g', 'h'},
                  "abcdefgh"},
        // A reference overlapping what it writes: one 'a' repeated nine times.
        Lznt1Case{"run of one byte", {0x03, 0xB0, 0x02, 'a', 0x06, 0x00}, "aaaaaaaaaa"},
        // At position 17 the offset takes 5 bits: 0x8000 is offset 17, length 3.
        Lznt1Case{"offset bits grow past 16 bytes",
                  {0x15, 0xB0, 0x00, '0', '1', '2', '3', '4', '5',  '6', '7',  0x00,
                   '8',  '9',  'A',  'B', 'C', 'D', 'E', 'F', 0x02, 'G', 0x00, 0x80},
                  "0123456789ABCDEFG012"},
        Lznt1Case{"end marker", {0x00, 0x00, 0x02, 0x30, 'x', 'y', 'z'}, ""},
        Lznt1Case{"reference before the chunk", {0x02, 0xB0, 0x01, 0x00, 0x00}, std::nullopt},
        Lznt1Case{
            "reference past what was written", {0x03, 0xB0, 0x02, 'a', 0x00, 0x10}, std::nullopt},
        Lznt1Case{"chunk past the input", {0x63, 0xB0, 0x00, 'a'}, std::nullopt}),
    [](const auto& p) {
        std::string n = p.param.name;
        for (char& c : n)
            if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
        return n;
    });

// The first chunk decodes to 3 bytes but is zero-filled to 4096. The stored chunk adds "xyz", so
// the result is 4096 + 3 = 4099.
TEST(Lznt1, ChunksFillTheirFourKilobytes) {
    // A short compressed chunk, then a stored one: the second starts at 4096.
    Bytes in = {0x03, 0xB0, 0x00, 'a', 'b', 'c', 0x02, 0x30, 'x', 'y', 'z'};
    Bytes out(8192, 0xCC);
    auto n = Lznt1Decompress(in.data(), in.size(), out.data(), out.size());
    ASSERT_EQ(n, 4099u);
    EXPECT_EQ(std::string(out.begin(), out.begin() + 3), "abc");
    EXPECT_EQ(out[3], 0);
    EXPECT_EQ(out[4095], 0);
    EXPECT_EQ(std::string(out.begin() + 4096, out.begin() + 4099), "xyz");
}

}  // namespace
}  // namespace tarnwick
