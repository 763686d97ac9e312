// The FAT family's probe as the registry runs it: a sound BPB decides, not
// the OEM name, and FAT12/16 is told from FAT32 by the BPB.
#include "fs/fat/FatProbe.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "core/Bytes.h"
#include "disk/KindRegistry.h"
#include "disk/MemoryReader.h"
#include "disk/VolumeView.h"

namespace tarnwick {
namespace {

// A FAT boot sector with the given OEM name and FAT sizes.
std::vector<std::uint8_t> FatBoot(const char* oem, std::uint16_t sectorsPerFat16,
                                  std::uint32_t total32, std::uint16_t total16,
                                  std::uint16_t bytesPerSector) {
    // Only the first sector is filled; the rest of the 8192 bytes stays zero. A zero 16-bit
    // sectors-per-FAT marks FAT32: it changes the jump's second byte, reserves 32 sectors instead
    // of 1, and puts 100 sectors per FAT at offset 36.
    std::vector<std::uint8_t> volume(8192, 0);
    std::uint8_t* b = volume.data();
    b[0] = 0xEB;
    b[1] = sectorsPerFat16 ? 0x3C : 0x58;
    b[2] = 0x90;
    std::memcpy(b + 3, oem, 8);
    PutLe16(b + 11, bytesPerSector);
    // Every image has 8 sectors per cluster and, at byte 16, 2 FATs.
    b[13] = 8;
    PutLe16(b + 14, sectorsPerFat16 ? 1 : 32);
    b[16] = 2;
    PutLe16(b + 19, total16);
    PutLe16(b + 22, sectorsPerFat16);
    PutLe32(b + 32, total32);
    if (!sectorsPerFat16) PutLe32(b + 36, 100);
    // Boot sector signature at the end of the first 512 bytes.
    b[510] = 0x55;
    b[511] = 0xAA;
    return volume;
}

TEST(FatProbe, SoundBpbDecidesNotTheOemName) {
    struct Case {
        const char* name;
        const char* oem;
        std::uint16_t fat16;  // sectors per FAT (16-bit field)
        std::uint32_t total32;
        std::uint16_t total16;
        std::uint16_t bytesPerSector;
        const char* label;  // "" = not a FAT volume
        std::int64_t mib;
    };
    // The last two cases keep a FAT jump and sizes but set sector sizes of 0 and 520, which the
    // probe must refuse.
    const Case cases[] = {
        {"mkfs.fat FAT32", "mkfs.fat", 0, 8192 * 9, 0, 512, "FAT32", 36},
        {"Windows FAT32", "MSDOS5.0", 0, 8192 * 9, 0, 512, "FAT32", 36},
        {"macOS FAT16", "BSD  4.4", 64, 0, 40000, 512, "FAT16", 19},
        {"camera FAT16, 32-bit total", "EOS     ", 130, 65536, 0, 512, "FAT16", 32},
        {"FAT16 with 4 KiB sectors", "mkfs.fat", 16, 0, 4096, 4096, "FAT16", 16},
        {"bytes per sector 0", "MSDOS5.0", 200, 0, 40000, 0, "", 0},
        {"bytes per sector 520", "MSDOS5.0", 200, 0, 40000, 520, "", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<std::uint8_t> bytes =
            FatBoot(c.oem, c.fat16, c.total32, c.total16, c.bytesPerSector);
        MemoryReader reader(bytes);
        const VolumeView volume(&reader, 0, reader.MediumBytes());
        const VolumeKind* kind = FileSystemOf(volume);
        // An empty label marks a case the probe must refuse.
        if (*c.label == 0) {
            EXPECT_EQ(kind, nullptr);
            // The jump still says FAT: a weak match, which opens nothing.
            const std::vector<ProbeMatch> matches = IdentifyFileSystems(volume);
            ASSERT_EQ(matches.size(), 1u);
            EXPECT_FALSE(matches[0].Strong());
            continue;
        }
        ASSERT_NE(kind, nullptr);
        EXPECT_EQ(kind->label, c.label);
        const ProbeMatch match = IdentifyFileSystems(volume).front();
        // The size comes from the BPB, not from the 8192-byte image: total sectors times bytes per
        // sector. For example, 8192*9 * 512 = 37748736 bytes, which is 36 MiB, and 40000 * 512 =
        // 20480000 bytes, which integer division turns into 19.
        EXPECT_EQ(match.sizeBytes / 1048576, c.mib);
    }
}

// The exFAT sector has a FAT-style jump but no FAT BPB. The FAT test must reject it, leaving one
// match whose kind is labelled FAT64.
TEST(FatProbe, ExFatIsNotTakenForAnUnsoundFat) {
    std::vector<std::uint8_t> bytes(8192, 0);
    bytes[0] = 0xEB;
    bytes[1] = 0x76;
    std::memcpy(bytes.data() + 3, "EXFAT   ", 8);
    EXPECT_EQ(TestFatBootSector(bytes.data()).kind, FatBootKind::None);
    MemoryReader reader(bytes);
    const std::vector<ProbeMatch> matches =
        IdentifyFileSystems(VolumeView(&reader, 0, reader.MediumBytes()));
    ASSERT_EQ(matches.size(), 1u);
    EXPECT_EQ(matches[0].kind->label, "FAT64");
}

}  // namespace
}  // namespace tarnwick
