// GUID partition tables built byte by byte: sector sizes, the backup header,
// and entries a crafted table can hold.
#include <gtest/gtest.h>

#include <cstring>
#include <limits>

#include "core/Bytes.h"
#include "disk/GptHeader.h"
#include "disk/Partition.h"
#include "tests/support/MemoryDisk.h"
#include "tests/support/TestSupport.h"

namespace tarnwick {
namespace {

// The array always has 128 entries of 128 bytes, 16384 bytes in all. That is 32 sectors at 512
// bytes and 4 at 4096, so the array fills whole sectors at both sizes the tests use.
constexpr std::uint32_t kEntries = 128;
constexpr std::uint32_t kEntrySize = 128;

// One entry as GptDisk writes it. The first and last LBA are in the disk's own sectors and are
// written without any check, so hostile values reach the scanner as given.
struct GptEntrySpec {
    std::uint64_t first;
    std::uint64_t last;
    const char* name;
};

// A disk of `sectors` sectors of `sectorSize` bytes: protective MBR, primary
// header at LBA 1 with its array at LBA 2, backup array and header at the end.
std::vector<std::uint8_t> GptDisk(std::int64_t sectorSize, std::int64_t sectors,
                                  const std::vector<GptEntrySpec>& entries) {
    // The image starts zero-filled, so reserved fields, attributes, unused entries and the header
    // CRC field stay zero unless they are written below.
    std::vector<std::uint8_t> disk(static_cast<std::size_t>(sectorSize * sectors), 0);
    std::uint8_t* mbr = disk.data();
    // The protective MBR entry is the first slot at offset 446: type 0xEE at byte 4, start LBA 1
    // at byte 8, and a count that covers every sector after the MBR. Bytes 510 and 511 hold the
    // boot signature.
    mbr[446 + 4] = 0xEE;
    PutLe32(mbr + 446 + 8, 1);
    PutLe32(mbr + 446 + 12, static_cast<std::uint32_t>(sectors - 1));
    mbr[510] = 0x55;
    mbr[511] = 0xAA;

    std::vector<std::uint8_t> array(kEntries * kEntrySize, 0);
    for (std::size_t i = 0; i < entries.size(); ++i) {
        std::uint8_t* e = array.data() + i * kEntrySize;
        std::memset(e, 0xA2, 16);  // a type GUID that is not "unused"
        // Each entry's unique GUID is sixteen copies of its number, counted from 1, so no two
        // entries share one.
        std::memset(e + 16, static_cast<int>(i + 1), 16);
        PutLe64(e + 32, entries[i].first);
        PutLe64(e + 40, entries[i].last);
        // The name is written as UTF-16LE, one code unit per ASCII character, starting at entry
        // offset 56. The zero-filled array ends it.
        for (std::size_t c = 0; entries[i].name[c]; ++c)
            PutLe16(e + 56 + 2 * c, static_cast<std::uint16_t>(entries[i].name[c]));
    }
    // One CRC covers all 128 entries, empty ones included. Both copies of the array are identical,
    // so it is computed once and stored in both headers.
    const std::uint32_t arrayCrc = Crc32(array.data(), array.size());
    const std::int64_t arraySectors = static_cast<std::int64_t>(array.size()) / sectorSize;
    const std::int64_t lastLba = sectors - 1;

    // Writes a copy of the array at arrayLba, then a header at myLba that points to otherLba. The
    // usable range runs from just after the primary array to just before the backup array. For
    // 16384 sectors of 512 bytes that is 34 to 16350.
    auto putHeader = [&](std::int64_t myLba, std::int64_t otherLba, std::int64_t arrayLba) {
        std::memcpy(disk.data() + arrayLba * sectorSize, array.data(), array.size());
        std::uint8_t* h = disk.data() + myLba * sectorSize;
        std::memcpy(h, "EFI PART", 8);
        // Revision 1.0 and a header size of 92 bytes, as the UEFI layout defines them.
        PutLe32(h + 8, 0x00010000);
        PutLe32(h + 12, 92);
        PutLe64(h + 24, static_cast<std::uint64_t>(myLba));
        PutLe64(h + 32, static_cast<std::uint64_t>(otherLba));
        PutLe64(h + 40, static_cast<std::uint64_t>(2 + arraySectors));
        PutLe64(h + 48, static_cast<std::uint64_t>(lastLba - arraySectors - 1));
        PutLe64(h + 72, static_cast<std::uint64_t>(arrayLba));
        PutLe32(h + 80, kEntries);
        PutLe32(h + 84, kEntrySize);
        PutLe32(h + 88, arrayCrc);
        // The CRC is written last. It is taken over all 92 bytes while its own field at offset 16
        // is still zero, as the standard requires, so any later change to the header breaks it.
        PutLe32(h + 16, Crc32(h, 92));
    };
    // The primary header sits at LBA 1 with its array at LBA 2. The backup header fills the last
    // sector with its array just before it: on a 16384-sector disk the backup array starts at
    // 16351.
    putHeader(1, lastLba, 2);
    putHeader(lastLba, 1, lastLba - arraySectors);
    return disk;
}

// Holds the scanner's results, so a test can inspect them after the MemoryDisk and the Partition
// are gone.
struct Walked {
    std::vector<VolumeRecord> volumes;
    std::vector<std::string> rejected;
    std::int64_t sectorBytes = 0;
    bool backup = false;
    int rc = -1;
};

Walked Walk(const std::vector<std::uint8_t>& bytes) {
    test::MemoryDisk disk(bytes);
    Partition scanner;
    // totalSectors is given in 512-byte units whatever sector size the image was built with. The
    // scanner must find a 4096-byte layout by itself, which the first test checks through
    // DiskSectorBytes.
    scanner.totalSectors = disk.MediumBytes() / 512;
    Walked out;
    out.rc = scanner.ReadPartitionTables(VolumeView(&disk, 0, disk.MediumBytes()));
    out.volumes = scanner.volumes;
    out.rejected = scanner.rejected;
    out.sectorBytes = scanner.DiskSectorBytes();
    out.backup = scanner.UsedBackupGpt();
    return out;
}

TEST(GptWalk, ProtectiveMbrLeadsToTheTableAtEitherSectorSize) {
    for (std::int64_t sectorSize : {512, 4096}) {
        SCOPED_TRACE(sectorSize);
        // 8 MiB of disk, two partitions of 1 MiB in the disk's own sectors.
        const std::int64_t sectors = 8 * 1048576 / sectorSize;
        // Sectors per MiB: 2048 at 512 bytes and 256 at 4096. At 4096 bytes the first entry covers
        // 256..511, 256 sectors of 4096 bytes, which is 1048576 bytes at either size.
        const std::uint64_t mib = static_cast<std::uint64_t>(1048576 / sectorSize);
        Walked w = Walk(GptDisk(sectorSize, sectors,
                                {{mib, 2 * mib - 1, "first"}, {3 * mib, 4 * mib - 1, "second"}}));
        EXPECT_EQ(w.rc, 0);
        EXPECT_EQ(w.sectorBytes, sectorSize);
        EXPECT_FALSE(w.backup);
        ASSERT_EQ(w.volumes.size(), 2u);
        EXPECT_EQ(w.volumes[0].fileSystem, "first");
        // startSector is counted in the disk's own sectors, not in 512-byte units.
        EXPECT_EQ(w.volumes[0].startSector, static_cast<std::int64_t>(mib));
        EXPECT_EQ(w.volumes[0].sectorSize, sectorSize);
        EXPECT_EQ(w.volumes[0].sizeBytes, 1048576);
        EXPECT_EQ(w.volumes[1].fileSystem, "second");
        EXPECT_EQ(w.volumes[1].startSector, static_cast<std::int64_t>(3 * mib));
    }
}

TEST(GptWalk, DamagedPrimaryHeaderGivesWayToTheBackup) {
    std::vector<std::uint8_t> disk = GptDisk(512, 16384, {{2048, 4095, "kept"}});
    // Offset 30 is the high byte of the header's My LBA field, so only the stored CRC check fails.
    disk[512 + 30] ^= 0xFF;  // the primary header's CRC no longer holds
    Walked w = Walk(disk);
    EXPECT_TRUE(w.backup);
    ASSERT_EQ(w.volumes.size(), 1u);
    EXPECT_EQ(w.volumes[0].fileSystem, "kept");
    EXPECT_EQ(w.volumes[0].startSector, 2048);
}

TEST(GptWalk, HostileEntriesAreLeftOutWithAReason) {
    constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();
    struct Case {
        const char* name;
        GptEntrySpec entry;
        const char* reason;
    };
    // The 1ull << 62 case also ends beyond the disk, yet the reason expected for it is the byte
    // count. For such an entry the byte-count reason is the one that must be reported.
    const Case cases[] = {
        {"last sector beyond the disk", {2048, 1u << 30, "far"}, "beyond the disk's end"},
        {"last sector just past the end", {2048, 16384, "off by one"}, "beyond the disk's end"},
        {"last sector past INT64_MAX", {2048, kMax, "wraps"}, "no byte count holds"},
        {"first sector past INT64_MAX", {kMax - 5, kMax, "huge"}, "no byte count holds"},
        {"size in bytes overflows", {2048, (1ull << 62), "overflow"}, "no byte count holds"},
        {"ends before it starts", {4096, 2048, "backwards"}, "before its first"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A sound entry after the hostile one is still listed.
        Walked w = Walk(GptDisk(512, 16384, {c.entry, {4096, 6143, "sound"}}));
        EXPECT_EQ(w.rc, 0);
        ASSERT_EQ(w.volumes.size(), 1u);
        EXPECT_EQ(w.volumes[0].fileSystem, "sound");
        ASSERT_EQ(w.rejected.size(), 1u);
        // The hostile entry is the first in the array, so the message counts entries from 1.
        EXPECT_NE(w.rejected[0].find("GPT entry 1: "), std::string::npos) << w.rejected[0];
        EXPECT_NE(w.rejected[0].find(c.reason), std::string::npos) << w.rejected[0];
    }
}

TEST(GptWalk, CrcThatDoesNotHoldIsNotTakenForATable) {
    // Both headers damaged: without --gpt the protective MBR's entry is listed as it is.
    std::vector<std::uint8_t> disk = GptDisk(512, 16384, {{2048, 4095, "lost"}});
    disk[512 + 30] ^= 0xFF;
    // The backup header sits in the last sector, 16383, and the same My LBA byte is flipped there.
    disk[(16384 - 1) * 512 + 30] ^= 0xFF;
    Walked w = Walk(disk);
    // Neither header's CRC holds, so the backup is not used either.
    EXPECT_FALSE(w.backup);
    ASSERT_EQ(w.volumes.size(), 1u);
    // With no GPT taken, the only volume is the protective MBR entry, which starts at LBA 1 as
    // GptDisk wrote it.
    EXPECT_EQ(w.volumes[0].startSector, 1);
}

}  // namespace
}  // namespace tarnwick
