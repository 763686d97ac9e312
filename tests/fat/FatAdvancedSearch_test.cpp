// The advanced options page's side of FAT12/16 and FAT32 recovery: the texts
// of its lists, the FAT candidate search and the slot tests of the entry scan.
#include <gtest/gtest.h>

#include <cstring>

#include "core/Bytes.h"
#include "core/WorkerControl.h"
#include "disk/FileReadSeek.h"
#include "fs/AdvancedChoice.h"
#include "fs/FamilyRegistry.h"
#include "fs/FileSystemScanner.h"
#include "fs/fat/Fat16Class.h"
#include "fs/fat/Fat32Class.h"
#include "fs/fat/FatAdvancedOptions.h"
#include "fs/fat/FatBootSector.h"
#include "fs/fat/FatSlotTests.h"
#include "tests/support/MemoryDisk.h"
#include "tests/support/TestSupport.h"

namespace tarnwick::test {
namespace {

using Texts = std::vector<std::string>;

// Candidate texts number the FATs from 0, with a prefix that depends on FAT32.
TEST(FatAdvancedOptions, ListTextsAndMessages) {
    EXPECT_EQ(fat::FatCandidateTexts(false, 2), (Texts{"FAT_ENTRY:0", "FAT_ENTRY:1"}));
    EXPECT_EQ(fat::FatCandidateTexts(true, 3),
              (Texts{"FAT32_ENTRY:0", "FAT32_ENTRY:1", "FAT32_ENTRY:2"}));
    EXPECT_TRUE(fat::FatCandidateTexts(true, 0).empty());

    // For FAT12/16, a valid boot value above 1 goes in front of the fixed list even when the list
    // repeats it (64 gives "64", "4", ..., "64", "128"). A value of 0 or 1, or an invalid boot
    // sector, leaves the list alone. FAT32 does the same with its own list.
    struct Choices {
        bool fat32, bootValid;
        int boot;
        Texts expected;
    } choices[] = {
        {false, true, 8, {"8", "4", "8", "16", "2", "32", "64", "128"}},
        {false, true, 64, {"64", "4", "8", "16", "2", "32", "64", "128"}},
        {false, true, 1, {"4", "8", "16", "2", "32", "64", "128"}},
        {false, true, 0, {"4", "8", "16", "2", "32", "64", "128"}},
        {false, false, 8, {"4", "8", "16", "2", "32", "64", "128"}},
        {true, true, 8, {"8", "2", "4", "16", "32", "64", "8"}},
        {true, true, 1, {"2", "4", "16", "32", "64", "8"}},
        {true, false, 16, {"2", "4", "16", "32", "64", "8"}},
    };
    for (const Choices& c : choices)
        EXPECT_EQ(fat::SectorsPerClusterChoices(c.fat32, c.bootValid, c.boot), c.expected)
            << c.fat32 << c.bootValid << c.boot;

    // FAT12/16 reports the count even when it is zero. Only FAT32 with no candidates switches to a
    // separate text.
    EXPECT_EQ(fat::CandidatesFoundMessage(false, 3),
              "Number of FAT-ENTRY found = 3 . Please select the choice from combo box and click "
              "Next button to proceed.");
    EXPECT_EQ(fat::CandidatesFoundMessage(false, 0),
              "Number of FAT-ENTRY found = 0 . Please select the choice from combo box and click "
              "Next button to proceed.");
    EXPECT_EQ(fat::CandidatesFoundMessage(true, 2),
              "Number of FAT32-ENTRY found = 2 . Please select the choice from combo box and "
              "click Next button to proceed.");
    EXPECT_EQ(fat::CandidatesFoundMessage(true, 0), "NO FAT  FAT32-ENTRY found ..");
}

// The registered searches on healthy mkfs.fat volumes and on an empty one.
TEST(FatAdvancedOptions, RegisteredSearchesFillThePage) {
    TempDir dir;
    struct Case {
        const char* label;
        std::string mkfs;
        const char* caption;
        const char* firstChoice;  // the boot sector's sectors per cluster
    } cases[] = {
        {"FAT16", "-F 16 -s 8", "Total fat16 Entries Found:", "8"},
        {"FAT32", "-F 32 -s 2", "", "2"},
        {"fat", "-F 12 -s 32", "Total fat16 Entries Found:", "32"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        auto image = dir / "v.img";
        // Each case writes a fresh image under the same name, so the previous one is removed
        // first.
        std::filesystem::remove(image);
        MustRun("mkfs.fat -C " + c.mkfs + " " + Quote(image.string()) + " 40960 >/dev/null");
        std::vector<std::uint8_t> boot(512);
        FileReadSeek reader;
        ASSERT_TRUE(reader.Open(image.string()));
        reader.ReadAt(0, boot.data(), 512);
        FatGeometry g = *ParseFatBootSector(boot.data());
        ScanTarget target;
        // The volume's length matches the 40960 blocks of 1 KiB given to mkfs.fat.
        target.volume = VolumeView(&reader, 0, static_cast<std::int64_t>(40960 * 1024));
        target.fileSystem = c.label;
        target.driveFormatted = false;
        RecordingReporter reporter;
        WorkerControl control;
        auto lists = RunCandidateSearch(target, 3, reporter, control);
        ASSERT_TRUE(lists.has_value());
        EXPECT_EQ(lists->fatCaption, c.caption);
        // Both FAT copies. A FAT12 FAT starts F8 FF FF and then the entry of
        // cluster 2, free here: the four-byte test does not take it.
        std::vector<std::int64_t> fats;
        // FAT12/16/32 other than FAT12 expect exactly the two FAT copies, the second one FAT's
        // length after the first. FAT12 expects none.
        if (g.type != FatType::Fat12)
            fats = {static_cast<std::int64_t>(g.fatStart),
                    static_cast<std::int64_t>(g.fatStart + g.fatBytes)};
        EXPECT_EQ(lists->fats, fats);
        // The texts and the message must both follow from the number of FATs found, so a FAT12
        // volume gives an empty list and a zero count.
        EXPECT_EQ(lists->fatTexts, fat::FatCandidateTexts(g.type == FatType::Fat32, fats.size()));
        ASSERT_FALSE(lists->clusterChoices.empty());
        EXPECT_EQ(lists->clusterChoices[0], c.firstChoice);
        EXPECT_EQ(lists->message,
                  fat::CandidatesFoundMessage(g.type == FatType::Fat32, fats.size()));
        EXPECT_EQ(lists->finalStatus, "Parsing done.Click Next to continue.");
        EXPECT_FALSE(lists->hasHeap);
    }

    // No FAT anywhere: the FAT32 page says so and keeps its status.
    std::vector<std::uint8_t> zeros(3 << 20, 0);
    test::MemoryDisk reader(zeros);
    RecordingReporter reporter;
    WorkerControl control;
    ScanTarget target;
    target.volume = VolumeView(&reader, 0, static_cast<std::int64_t>(zeros.size()));
    target.fileSystem = "FAT32";
    target.driveFormatted = false;
    auto lists = RunCandidateSearch(target, 3, reporter, control);
    ASSERT_TRUE(lists.has_value());
    EXPECT_TRUE(lists->fatTexts.empty());
    EXPECT_EQ(lists->message, "NO FAT  FAT32-ENTRY found ..");
    // With nothing found, the FAT32 status stays empty and the cluster choices are the fixed FAT32
    // list with no boot value in front.
    EXPECT_EQ(lists->finalStatus, "");
    EXPECT_EQ(lists->clusterChoices, (Texts{"2", "4", "16", "32", "64", "8"}));
}

// A volume of 25 MiB with FAT-like sectors at chosen places.
class FatSearchTest : public ::testing::Test {
  protected:
    // Overwrites the zeroed volume at offset. The bytes must fit before the end of the 25 MiB.
    void Put(std::size_t offset, std::initializer_list<std::uint8_t> bytes) {
        std::copy(bytes.begin(), bytes.end(), volume.begin() + static_cast<std::ptrdiff_t>(offset));
    }
    // Each call builds a new reader and attaches the parser to the fixture's reporter and control.
    // Statuses therefore pile up across calls, and a stop request stays in force for later calls.
    std::vector<std::int64_t> Search(FatParser& parser, std::int64_t maximum) {
        test::MemoryDisk reader(volume);
        ScanContext context;
        context.reporter = &reporter;
        context.control = &control;
        parser.Attach(context);
        parser.Init(VolumeView(&reader, 0, static_cast<std::int64_t>(volume.size())));
        return parser.FindFatCandidates(maximum);
    }
    std::vector<std::uint8_t> volume = std::vector<std::uint8_t>(25 << 20, 0);
    RecordingReporter reporter;
    WorkerControl control;
};

// Taken: 512 and 4096 (second entry ending in 0xFF or 0x0F) and 12 MiB. Not taken: 8192 (ending in
// 0x00), 8704 (fourth byte 0xFF) and 9000 (not a multiple of 512).
TEST_F(FatSearchTest, Fat32TakesBothWaysOfWritingEntryOne) {
    Put(512, {0xF8, 0xFF, 0xFF, 0x0F, 0xFF, 0xFF, 0xFF, 0xFF});   // Windows
    Put(4096, {0xF8, 0xFF, 0xFF, 0x0F, 0xFF, 0xFF, 0xFF, 0x0F});  // mkfs.fat
    Put(8192, {0xF8, 0xFF, 0xFF, 0x0F, 0xFF, 0xFF, 0xFF, 0x00});
    Put(8704, {0xF8, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF});
    Put(9000, {0xF8, 0xFF, 0xFF, 0x0F, 0xFF, 0xFF, 0xFF, 0xFF});  // not at a sector start
    Put(12 << 20, {0xF8, 0xFF, 0xFF, 0x0F, 0xFF, 0xFF, 0xFF, 0x0F});
    Fat32Class fat32;
    EXPECT_EQ(Search(fat32, 10), (std::vector<std::int64_t>{512, 4096, 12 << 20}));
    // A maximum of 0 sets no limit, like a large one, while 2 stops after the second match.
    EXPECT_EQ(Search(fat32, 0), (std::vector<std::int64_t>{512, 4096, 12 << 20}));
    EXPECT_EQ(Search(fat32, 2), (std::vector<std::int64_t>{512, 4096}));
    EXPECT_EQ(reporter.statuses.back(), "found fat entry  2 ");
    EXPECT_EQ(reporter.positions.back(), 1000);
    // The FAT12/16 test looks at four bytes only.
    Fat16Class fat16;
    // The four-byte FAT12/16 test needs F8 FF FF FF. The FAT32 starts have 0x0F as their fourth
    // byte, so only 8704 matches.
    EXPECT_EQ(Search(fat16, 10), (std::vector<std::int64_t>{8704}));
}

TEST_F(FatSearchTest, StopEndsTheSearchAfterTheCurrentBlock) {
    for (std::size_t at : {1u << 20, 5u << 20, 11u << 20, 21u << 20})
        Put(at, {0xF8, 0xFF, 0xFF, 0xFF});
    Fat16Class fat16;
    EXPECT_EQ(Search(fat16, 10).size(), 4u);
    // The stop request is set before the search starts. It still returns the 1 MiB and 5 MiB
    // matches but not the 11 MiB one, because the block being read is finished first.
    control.RequestStop();
    EXPECT_EQ(Search(fat16, 10), (std::vector<std::int64_t>{1 << 20, 5 << 20}));
}

// A FAT32 file entry that passes every test, changed one field at a time.
struct SlotCase {
    // Names the case in failure output. The bytes are copied over SoundFile() at offset, and fat16
    // and fat32 are the expected results of each test.
    const char* what;
    std::size_t offset;
    std::vector<std::uint8_t> bytes;
    bool fat16, fat32;
};

// A file slot: name REPORT.TXT, the archive attribute, first cluster 100 (below the 1000 used by
// the tests) and size 5000. Each single-field change in the cases starts from this slot.
std::vector<std::uint8_t> SoundFile() {
    std::vector<std::uint8_t> s(32, 0);
    std::memcpy(s.data(), "REPORT  TXT", 11);
    s[11] = 0x20;
    s[13] = 0x64;                                 // creation tenths
    PutLe16(&s[14], (10 << 11) | (30 << 5) | 7);  // 10:30:14
    PutLe16(&s[16], (40 << 9) | (6 << 5) | 15);   // 2020-06-15
    PutLe16(&s[18], (40 << 9) | (6 << 5) | 16);
    PutLe16(&s[22], (11 << 11) | (5 << 5) | 2);
    PutLe16(&s[24], (40 << 9) | (6 << 5) | 16);
    PutLe16(&s[26], 100);
    PutLe32(&s[28], 5000);
    return s;
}

TEST(FatSlotTests, EntryScanTakesPlausibleSlots) {
    const std::uint64_t clusters = 1000;
    // FAT12/16 is looser: an empty file, first cluster 0, creation time 0 and attribute 0x26 pass
    // only there, while '_' as second character passes only for FAT32. First cluster 0x03E8 is
    // 1000, equal to the cluster count, and both tests refuse it.
    SlotCase cases[] = {
        {"sound file", 0, {}, true, true},
        {"creation tenths 0", 13, {0}, true, true},
        {"empty file", 28, {0, 0, 0, 0}, true, false},
        {"first cluster 0", 26, {0, 0}, true, false},
        {"first cluster beyond the volume", 26, {0xE8, 0x03}, false, false},
        {"creation time 0", 14, {0, 0}, true, false},
        {"month 13", 24, {0xB0, 0x51}, false, false},
        {"day 0", 16, {0xC0, 0x50}, false, false},
        {"61 minutes", 22, {0xA2, 0x5F}, false, false},
        {"60 seconds", 22, {0xBE, 0x58}, false, false},
        {"lower-case flags", 12, {0x18}, true, true},
        {"other flags", 12, {0x08}, false, false},
        {"deleted", 0, {0xE5}, true, true},
        {"'$' first", 0, {'$'}, false, false},
        {"'-' second", 1, {'-'}, false, false},
        {"'_' second", 1, {'_'}, false, true},
        {"attribute 0x26", 11, {0x26}, true, false},
        {"attribute 0x21", 11, {0x21}, false, false},
        {"folder with a size", 11, {0x10}, false, false},
        {"attribute 0x13", 11, {0x13}, false, false},
        {"volume label", 11, {0x08}, false, false},
    };
    for (const SlotCase& c : cases) {
        std::vector<std::uint8_t> slot = SoundFile();
        std::copy(c.bytes.begin(), c.bytes.end(),
                  slot.begin() + static_cast<std::ptrdiff_t>(c.offset));
        EXPECT_EQ(IsFat16EntrySlot(slot.data(), clusters), c.fat16) << c.what;
        EXPECT_EQ(IsFat32EntrySlot(slot.data(), clusters), c.fat32) << c.what;
    }
}

TEST(FatSlotTests, FoldersLongNamesAndTheRootMark) {
    const std::uint64_t clusters = 1000;
    // Builds a slot from SoundFile() with another name and attributes and with size 0.
    auto folder = [](const char* name, std::uint8_t attributes) {
        std::vector<std::uint8_t> s = SoundFile();
        std::memcpy(s.data(), name, 11);
        s[11] = attributes;
        PutLe32(&s[28], 0);
        return s;
    };
    auto live = folder("MUSIC      ", 0x10);
    EXPECT_TRUE(IsFat16EntrySlot(live.data(), clusters));
    EXPECT_TRUE(IsFat32EntrySlot(live.data(), clusters));
    auto recycle = folder("$RECYCLEBIN", 0x16);
    EXPECT_TRUE(IsFat16EntrySlot(recycle.data(), clusters));
    EXPECT_TRUE(IsFat32EntrySlot(recycle.data(), clusters));
    // A recycle-bin folder with attributes 0x16 passes both slot tests and also marks a FAT32
    // root.
    EXPECT_TRUE(MarksFat32Root(recycle.data()));
    // A deleted FAT12/16 folder is taken without its first cluster.
    auto gone = folder("\xE5OLD       ", 0x10);
    PutLe16(&gone[26], 0);
    EXPECT_TRUE(IsFat16EntrySlot(gone.data(), clusters));
    EXPECT_FALSE(IsFat32EntrySlot(gone.data(), clusters));

    // A label with first cluster 0 and size 0 marks the root but is not taken as an entry. A
    // nonzero size byte removes the mark.
    auto label = folder("TESTVOL    ", 0x08);
    PutLe16(&label[26], 0);
    EXPECT_TRUE(MarksFat32Root(label.data()));
    EXPECT_FALSE(IsFat32EntrySlot(label.data(), clusters));
    label[28] = 1;
    EXPECT_FALSE(MarksFat32Root(label.data()));
    EXPECT_FALSE(MarksFat32Root(live.data()));

    // A long-name slot has ordinal 0x41, a letter as its first character and attribute 0x0F. It
    // passes only while its cluster field is 0 and its first character is not '$'.
    std::vector<std::uint8_t> name(32, 0);
    name[0] = 0x41;
    name[1] = 'r';
    name[11] = 0x0F;
    EXPECT_TRUE(IsFat16EntrySlot(name.data(), clusters));
    EXPECT_TRUE(IsFat32EntrySlot(name.data(), clusters));
    name[26] = 7;  // a long-name slot's cluster field is 0
    EXPECT_FALSE(IsFat16EntrySlot(name.data(), clusters));
    EXPECT_FALSE(IsFat32EntrySlot(name.data(), clusters));
    name[26] = 0;
    name[1] = '$';
    EXPECT_FALSE(IsFat16EntrySlot(name.data(), clusters));
    EXPECT_FALSE(IsFat32EntrySlot(name.data(), clusters));
}

}  // namespace
}  // namespace tarnwick::test
