/*
 * Checks how Partition finds volumes, both by walking partition tables (MBR primaries, extended
 * chains, GPT) and by scanning for boot records when no table is left. Each test builds a Scan,
 * which opens a disk image through FileReadSeek and connects the scanner's reporter, stop control
 * and callbacks to recorders. It then calls ReadPartitionTables, which returns 0, or
 * ScanForVolumes, which returns 1. Results are compared with the sample images' .expected files or
 * with disks built byte by byte for layouts no tool writes. The last test hashes each sample image
 * before and after every mode, to show that reading never changes it.
 */
#include "disk/Partition.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <sstream>

#include "core/Bytes.h"
#include "disk/FileReadSeek.h"
#include "tests/support/TestSupport.h"

namespace tarnwick {
namespace {

using test::RecordingReporter;
using test::SampleDisks;
using test::TempDir;

// One line of an .expected file: the label, the size in whole MiB and the start sector.
struct Expected {
    std::string label;
    std::int64_t mib;
    std::int64_t start;
};

// FILE_SYSTEM SIZE_MIB START_SECTOR per line; the label may hold blanks.
std::vector<Expected> ReadExpected(const std::filesystem::path& path) {
    std::vector<Expected> out;
    std::ifstream in(path);
    std::string line;
    while (std::getline(in, line)) {
        // The numbers are split off from the right, so a label may hold spaces. For example,
        // "Linux filesystem 40 2048" gives label "Linux filesystem", 40 MiB and start 2048.
        auto last = line.rfind(' ');
        auto mid = line.rfind(' ', last - 1);
        out.push_back({line.substr(0, mid), std::stoll(line.substr(mid + 1, last - mid - 1)),
                       std::stoll(line.substr(last + 1))});
    }
    return out;
}

// Volumes must match the expected lines one to one and in order. Each volume's volumeName must be
// its index as a decimal string.
void ExpectVolumes(const std::vector<VolumeRecord>& found, const std::vector<Expected>& expected) {
    ASSERT_EQ(found.size(), expected.size());
    for (std::size_t i = 0; i < found.size(); ++i) {
        SCOPED_TRACE("volume " + std::to_string(i));
        EXPECT_EQ(found[i].fileSystem, expected[i].label);
        EXPECT_EQ(VolumeSizeMiB(found[i]), expected[i].mib);
        EXPECT_EQ(found[i].startSector, expected[i].start);
        EXPECT_EQ(found[i].volumeName, std::to_string(i));
    }
}

// Scan opens an image and connects the scanner to recorders. reported keeps every volume passed to
// onVolumeFound, and filterButton keeps every on/off value the scanner sends, in call order.
struct Scan {
    FileReadSeek reader;
    VolumeView disk;
    Partition scanner;
    WorkerControl control;
    RecordingReporter reporter;
    std::vector<VolumeRecord> reported;
    std::vector<bool> filterButton;

    explicit Scan(const std::filesystem::path& image) {
        EXPECT_TRUE(reader.Open(image.string()));
        disk = VolumeView(&reader, 0, reader.MediumBytes());
        scanner.reporter = &reporter;
        scanner.control = &control;
        // The scanner needs the medium's sector count before either walk or scan.
        scanner.totalSectors = reader.TotalSectors();
        scanner.onVolumeFound = [this](const VolumeRecord& v) { reported.push_back(v); };
        scanner.onFilterButtonEnabled = [this](bool on) { filterButton.push_back(on); };
    }
};

TEST(PartitionTableWalk, MbrWithExtendedChainAndTrailingPrimary) {
    Scan s(SampleDisks() / "mbr.img");
    EXPECT_EQ(s.scanner.ReadPartitionTables(s.disk), 0);
    // The trailing primary comes after the chain; sfdisk wrote it as the third entry.
    ExpectVolumes(s.scanner.volumes, ReadExpected(SampleDisks() / "mbr.expected"));
    // onVolumeFound fires once for each listed volume.
    EXPECT_EQ(s.reported.size(), s.scanner.volumes.size());
    EXPECT_EQ(s.scanner.volumes[0].sizeText, "40   MB");
    // The reporter gets one "found" status per volume, in the order the volumes are listed.
    EXPECT_EQ(s.reporter.statuses,
              (std::vector<std::string>{"found FAT 32...", "found FAT 16...", "found extx...",
                                        "found FAT64...", "found FAT 16..."}));
}

TEST(PartitionTableWalk, GptSkipsMicrosoftReservedAndProbesHfsPlus) {
    Scan s(SampleDisks() / "gpt.img");
    // gptFormat makes the walk read the GUID partition table.
    s.scanner.gptFormat = true;
    EXPECT_EQ(s.scanner.ReadPartitionTables(s.disk), 0);
    ExpectVolumes(s.scanner.volumes, ReadExpected(SampleDisks() / "gpt.expected"));
    EXPECT_EQ(s.scanner.volumes[0].sizeText, "40  MB");
    for (const auto& v : s.scanner.volumes) EXPECT_NE(v.fileSystem, "Microsoft reserved partition");
}

TEST(PartitionTableWalk, GptBoxNeverConsultsTheMbr) {
    Scan s(SampleDisks() / "mbr.img");
    s.scanner.gptFormat = true;
    EXPECT_EQ(s.scanner.ReadPartitionTables(s.disk), 0);
    // With gptFormat set on an MBR-only image nothing is listed, so the GPT walk does not fall
    // back to the MBR.
    EXPECT_TRUE(s.scanner.volumes.empty());
}

TEST(SignatureScan, FindsVolumesWhoseTableIsGone) {
    Scan s(SampleDisks() / "nombr.img");
    EXPECT_EQ(s.scanner.ReadPartitionTables(s.disk), 0);
    EXPECT_TRUE(s.scanner.volumes.empty());

    // A second Scan starts with empty volume and reporter records, so the scan's results are not
    // mixed with the table walk's.
    Scan scan(SampleDisks() / "nombr.img");
    EXPECT_EQ(scan.scanner.ScanForVolumes(scan.disk), 1);
    // Every volume is found where it was built, the ext4 one by its superblock.
    std::vector<Expected> expected = ReadExpected(SampleDisks() / "mbr.expected");
    ExpectVolumes(scan.scanner.volumes, expected);
    EXPECT_EQ(scan.reported.size(), expected.size());
    // Progress is reported on a 0..1000 scale: one range is set, and the last position reaches its
    // end.
    EXPECT_EQ(scan.reporter.ranges,
              (std::vector<std::pair<std::int64_t, std::int64_t>>{{0, 1000}}));
    ASSERT_FALSE(scan.reporter.positions.empty());
    EXPECT_EQ(scan.reporter.positions.back(), 1000);
    // The filter button is turned off when the scan starts and back on when it ends.
    EXPECT_EQ(scan.filterButton, (std::vector<bool>{false, true}));
    EXPECT_EQ(scan.reporter.statuses.front(), "Scanning partition.....");
}

TEST(SignatureScan, WithoutSkippingAlsoFindsTheBackupBootSector) {
    Scan s(SampleDisks() / "nombr.img");
    // With skipVolumeSize off, the scan does not jump past a volume it has found. It therefore
    // reaches the FAT32 backup boot sector six sectors in; customEndSector keeps the scan short.
    s.scanner.skipVolumeSize = false;
    s.scanner.customEndSector = 4096;
    EXPECT_EQ(s.scanner.ScanForVolumes(s.disk), 1);
    ASSERT_GE(s.scanner.volumes.size(), 2u);
    EXPECT_EQ(s.scanner.volumes[0].startSector, 2048);
    EXPECT_EQ(s.scanner.volumes[1].startSector, 2048 + 6);  // mkfs.fat's backup boot sector
    EXPECT_EQ(s.scanner.volumes[1].fileSystem, "FAT32");
}

TEST(SignatureScan, RangeAndStop) {
    {
        Scan s(SampleDisks() / "nombr.img");
        // A start at the medium's end leaves an empty range, and the scan still returns 1 and
        // toggles the filter button off and on.
        s.scanner.customStartSector = s.reader.TotalSectors();  // nothing to scan
        EXPECT_EQ(s.scanner.ScanForVolumes(s.disk), 1);
        EXPECT_TRUE(s.scanner.volumes.empty());
        EXPECT_EQ(s.filterButton, (std::vector<bool>{false, true}));
    }
    {
        Scan s(SampleDisks() / "nombr.img");
        s.scanner.customStartSector = 80000;  // behind the FAT32 volume's boot record
        EXPECT_EQ(s.scanner.ScanForVolumes(s.disk), 1);
        ASSERT_FALSE(s.scanner.volumes.empty());
        // Starting partway in, the first volume found is the next one on the disk, at 86016.
        EXPECT_EQ(s.scanner.volumes[0].startSector, 86016);
    }
    {
        Scan s(SampleDisks() / "nombr.img");
        // Stop is requested at the first volume, so the scan lists exactly one and still ends with
        // its closing status.
        s.scanner.onVolumeFound = [&](const VolumeRecord&) { s.control.RequestStop(); };
        EXPECT_EQ(s.scanner.ScanForVolumes(s.disk), 1);
        EXPECT_EQ(s.scanner.volumes.size(), 1u);
        EXPECT_EQ(s.reporter.statuses.back(), "Scanned Partitions");
    }
}

// --- hand-made disks for what no tool writes --------------------------------

void PutEntry(std::vector<std::uint8_t>& disk, std::int64_t sector, int index, std::uint8_t type,
              std::uint32_t first, std::uint32_t count) {
    // Entry `index` of the table in `sector`: type at byte 4, first sector at 8, count at 12.
    // Every call also writes the sector's 55 AA signature. In an EBR the first sector counts from
    // the EBR's own sector: see the start of 350 in the empty-first-entry test.
    std::uint8_t* e = disk.data() + sector * 512 + 446 + 16 * index;
    e[4] = type;
    PutLe32(e + 8, first);
    PutLe32(e + 12, count);
    disk[sector * 512 + 510] = 0x55;
    disk[sector * 512 + 511] = 0xAA;
}

// A FAT boot sector with the given OEM name and FAT sizes.
void PutFatBoot(std::vector<std::uint8_t>& disk, std::int64_t sector, const char* oem,
                std::uint16_t sectorsPerFat16, std::uint32_t total32, std::uint16_t total16,
                std::uint16_t bytesPerSector = 512) {
    // Standard BPB offsets: jump, OEM name at 3, bytes per sector at 11, 8 sectors per cluster,
    // reserved sectors at 14, 2 FATs, 16-bit total at 19, 16-bit FAT size at 22, 32-bit total at
    // 32. With sectorsPerFat16 zero the layout is FAT32, with 32 reserved sectors and a 100-sector
    // FAT at 36.
    std::uint8_t* b = disk.data() + sector * 512;
    b[0] = 0xEB;
    b[1] = sectorsPerFat16 ? 0x3C : 0x58;
    b[2] = 0x90;
    std::memcpy(b + 3, oem, 8);
    PutLe16(b + 11, bytesPerSector);
    b[13] = 8;
    PutLe16(b + 14, sectorsPerFat16 ? 1 : 32);
    b[16] = 2;
    PutLe16(b + 19, total16);
    PutLe16(b + 22, sectorsPerFat16);
    PutLe32(b + 32, total32);
    if (!sectorsPerFat16) PutLe32(b + 36, 100);
    b[510] = 0x55;
    b[511] = 0xAA;
}

// The bytes go to a temporary file because Scan reads through FileReadSeek. The walk's return
// value is ignored here.
std::vector<VolumeRecord> Walk(const std::vector<std::uint8_t>& disk, bool gpt = false) {
    TempDir dir;
    test::WriteFileBytes(dir / "disk.img", disk);
    Scan s(dir / "disk.img");
    s.scanner.gptFormat = gpt;
    s.scanner.ReadPartitionTables(s.disk);
    return s.scanner.volumes;
}

std::vector<VolumeRecord> ScanDisk(const std::vector<std::uint8_t>& disk) {
    TempDir dir;
    test::WriteFileBytes(dir / "disk.img", disk);
    Scan s(dir / "disk.img");
    // ScanForVolumes returns 1 on a finished scan, as on the sample images.
    EXPECT_EQ(s.scanner.ScanForVolumes(s.disk), 1);
    return s.scanner.volumes;
}

TEST(PartitionTableWalk, EveryPrimaryEntryIsRead) {
    struct Case {
        const char* name;
        std::vector<std::uint8_t> types;  // four primary entries
        std::vector<std::string> labels;
    };
    const Case cases[] = {
        // The entries after an extended one are read after its chain.
        {"fat32, extended, ntfs", {0x0C, 0x05, 0x07, 0x00}, {"FAT32", "FAT16", "NTFS"}},
        // An empty entry is skipped, not taken as the end of the table.
        {"empty second entry", {0x0C, 0x00, 0x83, 0x00}, {"FAT32", "extX"}},
        {"fat12 and unknown types", {0x01, 0x42, 0xA5, 0x00}, {"FAT12", "NTFS", "Unknown"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Every entry has 4096 sectors and starts at 100 + 1000 * index, so a type-0x05 entry in
        // slot 1 is an extended partition at 1100.
        std::vector<std::uint8_t> disk(4096 * 512, 0);
        for (int e = 0; e < 4; ++e) {
            if (c.types[e] == 0) continue;
            PutEntry(disk, 0, e, c.types[e], 100 + 1000 * e, 4096);
        }
        // The extended partition at 1100 holds one FAT16 logical volume.
        PutEntry(disk, 1100, 0, 0x06, 50, 4096);
        auto found = Walk(disk);
        std::vector<std::string> labels;
        for (const auto& v : found) labels.push_back(v.fileSystem);
        EXPECT_EQ(labels, c.labels);
    }
}

TEST(PartitionTableWalk, ExtendedChainIsCutAfterFiftyRecords) {
    std::vector<std::uint8_t> disk(200 * 512, 0);
    // The extended partition starts at sector 1. EBR r, at sector 1 + r, holds a logical volume
    // 100 sectors past itself and a link r + 1 sectors past sector 1, which is the next EBR. That
    // makes 60 EBRs in a row.
    PutEntry(disk, 0, 0, 0x05, 1, 190);
    for (int r = 0; r < 60; ++r) {
        PutEntry(disk, 1 + r, 0, 0x83, 100, 2048);
        PutEntry(disk, 1 + r, 1, 0x05, static_cast<std::uint32_t>(r + 1), 1);
    }
    auto found = Walk(disk);
    // Only the first 50 of the 60 records are read. The fourth volume comes from the EBR at sector
    // 4, so it starts at 104.
    ASSERT_EQ(found.size(), 50u);
    EXPECT_EQ(found[3].startSector, 1 + 3 + 100);
}

TEST(PartitionTableWalk, EmptyFirstEbrEntryDoesNotEndTheChain) {
    // A deleted logical partition leaves its EBR's first entry empty; the
    // link behind it still leads to the next logical partition.
    std::vector<std::uint8_t> disk(4096 * 512, 0);
    PutEntry(disk, 0, 0, 0x05, 100, 3000);
    // The EBR at 100 has only its second entry, a link to 100 + 200 = 300. The EBR at 300 holds a
    // logical volume at 300 + 50 = 350.
    PutEntry(disk, 100, 1, 0x05, 200, 2100);
    PutEntry(disk, 300, 0, 0x83, 50, 2048);
    auto found = Walk(disk);
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].fileSystem, "extX");
    EXPECT_EQ(found[0].startSector, 350);
}

TEST(PartitionTableWalk, ChainThatPointsAtItselfEnds) {
    std::vector<std::uint8_t> disk(16 * 512, 0);
    PutEntry(disk, 0, 0, 0x05, 1, 10);
    PutEntry(disk, 1, 0, 0x83, 2, 2048);
    // The link is 0 sectors past the extended partition's start, so it points to the EBR at sector
    // 1 again. The walk goes on until the fifty-record limit, listing the same logical volume each
    // time.
    PutEntry(disk, 1, 1, 0x05, 0, 1);  // links back to the first EBR
    EXPECT_EQ(Walk(disk).size(), 50u);
}

TEST(PartitionTableWalk, Type07IsExFatWhenItsBootRecordSaysSo) {
    std::vector<std::uint8_t> disk(300 * 512, 0);
    PutEntry(disk, 0, 0, 0x07, 100, 4096);
    PutEntry(disk, 0, 1, 0x07, 200, 4096);
    // Only the partition at 100 gets a boot record with the "EXFAT   " name. The one at 200 stays
    // zero, so both have type 0x07 and only the boot record tells them apart.
    std::uint8_t* b = disk.data() + 100 * 512;
    b[0] = 0xEB;
    b[1] = 0x76;
    std::memcpy(b + 3, "EXFAT   ", 8);
    TempDir dir;
    test::WriteFileBytes(dir / "disk.img", disk);
    Scan s(dir / "disk.img");
    s.scanner.ReadPartitionTables(s.disk);
    ASSERT_EQ(s.scanner.volumes.size(), 2u);
    EXPECT_EQ(s.scanner.volumes[0].fileSystem, "FAT64");
    EXPECT_EQ(s.scanner.volumes[1].fileSystem, "NTFS");
    EXPECT_EQ(s.reporter.statuses, (std::vector<std::string>{"found FAT64...", "found NTFS 1..."}));
}

TEST(SignatureScan, ListsAFatVolumeByItsBootSectorsGeometry) {
    // The family's probe decides what a boot sector is (tests/fat); the scan
    // lists what it names at the sector it was found.
    std::vector<std::uint8_t> disk(8192 * 512, 0);
    PutFatBoot(disk, 2048, "MSDOS5.0", 0, 8192 * 9, 0);
    // 8192 * 9 = 73728 sectors of 512 bytes make the 36 MiB checked below. The boot sector at 100
    // gives 520 bytes per sector, and its volume is not listed.
    PutFatBoot(disk, 100, "MSDOS5.0", 200, 0, 40000, 520);  // unsound: said, not listed
    auto found = ScanDisk(disk);
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].fileSystem, "FAT32");
    EXPECT_EQ(VolumeSizeMiB(found[0]), 36);
    EXPECT_EQ(found[0].startSector, 2048);
}

TEST(SignatureScan, HfsPlusVolumeStartsBeforeItsHeader) {
    std::vector<std::uint8_t> disk(4096 * 512, 0);
    std::uint8_t* h = disk.data() + 1024;
    h[0] = 'H';
    h[1] = '+';
    h[3] = 4;
    // The block size is a big-endian 32-bit value at offset 40 of the header, so this byte makes
    // it 0x1000 = 4096.
    h[42] = 0x10;  // block size 4096, big-endian
    // The total block count at offset 44 becomes 0x200 = 512, and 512 blocks of 4096 bytes are 2
    // MiB.
    h[46] = 0x02;  // 512 blocks: 2 MiB
    auto found = ScanDisk(disk);
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].fileSystem, "HFS+");
    // The volume header sits 1024 bytes into its volume, so a header at byte 1024 means a volume
    // starting at sector 0.
    EXPECT_EQ(found[0].startSector, 0);
    EXPECT_EQ(VolumeSizeMiB(found[0]), 2);
}

TEST(SignatureScan, MediumThatIsNotWholeMebibytesIsScannedToItsEnd) {
    // 3000 sectors is not a whole number of MiB (2048 sectors each), and the volume sits in the
    // last partial MiB.
    std::vector<std::uint8_t> disk(3000 * 512, 0);
    PutFatBoot(disk, 2900, "mkfs.fat", 0, 8192, 0);
    auto found = ScanDisk(disk);
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].startSector, 2900);
}

TEST(SourceIsNeverWritten, TableWalksAndScansLeaveTheImagesAsTheyWere) {
    for (const char* name : {"mbr.img", "nombr.img", "gpt.img"}) {
        SCOPED_TRACE(name);
        auto path = SampleDisks() / name;
        std::string before = test::FileHash(path);
        // Mode 0 walks the MBR, mode 1 walks the GPT and mode 2 scans, each with a new Scan on the
        // same file.
        for (int mode = 0; mode < 3; ++mode) {
            Scan s(path);
            s.scanner.gptFormat = mode == 1;
            if (mode == 2)
                s.scanner.ScanForVolumes(s.disk);
            else
                s.scanner.ReadPartitionTables(s.disk);
        }
        EXPECT_EQ(test::FileHash(path), before);
    }
}

}  // namespace
}  // namespace tarnwick
