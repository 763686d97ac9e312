// Boot sectors are recognised by a sound BPB, whatever their OEM name.
#include "fs/fat/FatBootSector.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>

#include "core/Bytes.h"
#include "tests/support/TestSupport.h"

namespace tarnwick {
namespace {

// One boot sector per type, from mkfs.fat.
std::vector<std::uint8_t> MkfsBootSector(int fatBits) {
    // The cache is keyed by FAT width, so mkfs.fat runs at most once per width in the test
    // process. The sector is returned by value, so each test can patch its own copy without
    // touching the cached one.
    static std::map<int, std::vector<std::uint8_t>> sectors;
    auto it = sectors.find(fatBits);
    if (it != sectors.end()) return it->second;
    test::TempDir dir;
    auto image = dir / "v.img";
    // Sizes are 1 KiB blocks, which mkfs.fat -C uses to create the file. With 512-byte sectors,
    // 1024 KiB at 4 sectors per cluster gives about 500 clusters, below the FAT12 limit of 4085.
    // 16384 KiB gives about 8192 clusters, which is FAT16. 40960 KiB at 1 sector per cluster gives
    // about 81000 clusters, above the FAT32 minimum of 65525.
    int kib = fatBits == 12 ? 1024 : fatBits == 16 ? 16384 : 40960;
    test::MustRun("mkfs.fat -C -F " + std::to_string(fatBits) +
                  (fatBits == 32 ? " -s 1 " : " -s 4 ") + test::Quote(image.string()) + " " +
                  std::to_string(kib) + " >/dev/null");
    auto bytes = test::ReadFileBytes(image);
    // Only the first 512 bytes, the boot sector, are kept.
    bytes.resize(512);
    return sectors[fatBits] = bytes;
}

// Each case overwrites `patch` at `offset` in a fresh mkfs sector, and `accepted` says whether
// parsing must succeed.
struct BpbCase {
    const char* name;
    int fatBits;
    std::size_t offset;
    std::vector<std::uint8_t> patch;
    bool accepted;
};

class BootSectorCheck : public ::testing::TestWithParam<BpbCase> {};

TEST_P(BootSectorCheck, AcceptsSoundBpbOnly) {
    const BpbCase& c = GetParam();
    auto sector = MkfsBootSector(c.fatBits);
    // An empty patch leaves the sector exactly as mkfs.fat wrote it. Offset 3 is the 8-byte OEM
    // name, offsets 3 to 10.
    std::copy(c.patch.begin(), c.patch.end(), sector.begin() + static_cast<long>(c.offset));
    auto geometry = ParseFatBootSector(sector.data());
    ASSERT_EQ(geometry.has_value(), c.accepted) << c.name;
    if (geometry) {
        // A sector that is accepted must also be given the FAT type it was made with.
        FatType expected = c.fatBits == 12   ? FatType::Fat12
                           : c.fatBits == 16 ? FatType::Fat16
                                             : FatType::Fat32;
        EXPECT_EQ(geometry->type, expected) << c.name;
    }
}

// Returns the string's bytes without the terminator, so an 8-character OEM name patches exactly
// offsets 3 to 10.
std::vector<std::uint8_t> Text(const char* s) {
    return {s, s + std::strlen(s)};
}

// Offsets follow the BPB layout: 11 is bytes per sector (LE16; 0x01F4 is 500, 0x2000 is 8192,
// 0x1000 is 4096), 13 is sectors per cluster, 14 is the reserved sector count, 16 is the number of
// FATs, 17 is the root entry count, 36 is the FAT32 sectors per FAT, and 510 is the 0x55 0xAA
// signature. The lambda turns each case's name into its test name.
INSTANTIATE_TEST_SUITE_P(Cases, BootSectorCheck,
                         ::testing::Values(BpbCase{"mkfs12", 12, 3, {}, true},
                                           BpbCase{"mkfs16", 16, 3, {}, true},
                                           BpbCase{"mkfs32", 32, 3, {}, true},
                                           BpbCase{"msdos16", 16, 3, Text("MSDOS5.0"), true},
                                           BpbCase{"bsd32", 32, 3, Text("BSD  4.4"), true},
                                           BpbCase{"camera16", 16, 3, Text("CANON   "), true},
                                           BpbCase{"sector500", 16, 11, {0xF4, 0x01}, false},
                                           BpbCase{"sector8192", 32, 11, {0x00, 0x20}, false},
                                           BpbCase{"sector4096", 32, 11, {0x00, 0x10}, true},
                                           BpbCase{"cluster3", 16, 13, {3}, false},
                                           BpbCase{"cluster0", 32, 13, {0}, false},
                                           BpbCase{"reserved0", 16, 14, {0, 0}, false},
                                           BpbCase{"fats0", 32, 16, {0}, false},
                                           BpbCase{"fats3", 16, 16, {3}, false},
                                           BpbCase{"signature", 32, 510, {0x55, 0x00}, false},
                                           BpbCase{"fat32NoFatSize", 32, 36, {0, 0, 0, 0}, false},
                                           BpbCase{"fat16NoRootEntries", 16, 17, {0, 0}, false}),
                         [](const auto& param) { return std::string(param.param.name); });

// FAT32 keeps its root folder in a cluster, so the root cluster read from offset 44 must be
// reported as given.
TEST(BootSectorGeometry, Fat32RootClusterAndDataStart) {
    auto sector = MkfsBootSector(32);
    PutLe32(sector.data() + 44, 5);
    auto g = ParseFatBootSector(sector.data());
    ASSERT_TRUE(g);
    EXPECT_EQ(g->rootCluster, 5u);
    // The data area follows the reserved sectors and two FATs, with 512-byte sectors assumed from
    // mkfs. For example, 32 reserved sectors and 630 sectors per FAT would give 512 × (32 + 1260)
    // = 661504.
    EXPECT_EQ(g->dataStart, 512ull * (Le16(sector.data() + 14) + 2ull * Le32(sector.data() + 36)));
    // The 40 MiB image with one-sector clusters must land in FAT32's cluster range.
    EXPECT_GE(g->clusterCount, 65525u);
}

}  // namespace
}  // namespace tarnwick
