// Short and long FAT names, and the file-list texts of FAT entries.
#include "fs/fat/FatNames.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>

#include "core/Text.h"
#include "fs/fat/FatColumns.h"

namespace tarnwick {
namespace {

// Builds a 32-byte short directory entry. The 11 name bytes go first, with their blank padding
// kept as given, and byte 12 holds the case flags; every other byte stays zero.
std::array<std::uint8_t, 32> ShortSlot(const char* eleven, std::uint8_t caseFlags = 0) {
    std::array<std::uint8_t, 32> slot{};
    std::memcpy(slot.data(), eleven, 11);
    slot[12] = caseFlags;
    return slot;
}

// One short-name case. The raw 11 bytes and the flags go in; the dotted file name and the
// untouched folder name come out, both compared as UTF-8.
struct ShortCase {
    const char* raw;
    std::uint8_t caseFlags;
    const char* file;    // UTF-8 file name
    const char* folder;  // UTF-8 folder name (raw characters)
};

class ShortNames : public ::testing::TestWithParam<ShortCase> {};

// The same raw name is checked two ways. ShapeShortFileName drops the padding and inserts the dot,
// while the raw UTF-16 string, as folders show it, keeps all eleven characters with their blanks.
TEST_P(ShortNames, ShapesFileAndKeepsFolderRaw) {
    auto slot = ShortSlot(GetParam().raw, GetParam().caseFlags);
    std::u16string raw = ShortRawName(slot.data());
    EXPECT_EQ(Utf16ToUtf8(ShapeShortFileName(raw)), GetParam().file) << GetParam().raw;
    EXPECT_EQ(Utf16ToUtf8(raw), GetParam().folder) << GetParam().raw;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ShortNames,
    ::testing::Values(ShortCase{"FOO     TXT", 0, "FOO.TXT", "FOO     TXT"},
                      ShortCase{"README  MD ", 0, "README.MD", "README  MD "},
                      ShortCase{"MAKEFILE   ", 0, "MAKEFILE", "MAKEFILE   "},
                      ShortCase{"DOCS       ", 0, "DOCS", "DOCS       "},
                      // A deleted entry's first byte shows as U+FFE5.
                      ShortCase{"\xE5OO     TXT", 0, "\xEF\xBF\xA5OO.TXT",
                                "\xEF\xBF\xA5OO     TXT"},
                      // 0x05 stands for a real 0xE5 (a in Windows-1252).
                      ShortCase{"\x05"
                                "BC     TXT",
                                0,
                                "\xC3\xA5"
                                "BC.TXT",
                                "\xC3\xA5"
                                "BC     TXT"},
                      // Windows-1252 bytes after the first: 0xC9 is E with acute.
                      ShortCase{"CAF\xC9    TXT", 0, "CAF\xC3\x89.TXT", "CAF\xC3\x89    TXT"},
                      // Lower-case marks for base (0x08) and extension (0x10).
                      ShortCase{"README  TXT", 0x08, "readme.TXT", "readme  TXT"},
                      ShortCase{"README  TXT", 0x18, "readme.txt", "readme  txt"}),
    [](const auto& param) { return "Case" + std::to_string(param.index); });

// Builds one long-name slot holding up to 13 UTF-16 units of part. Byte 0 is first (a sequence
// number or the deleted mark), 0x0F is the attribute and the checksum sits at byte 13. Bytes not
// written stay 0xFF.
std::array<std::uint8_t, 32> LongSlot(const std::u16string& part, std::uint8_t first,
                                      std::uint8_t checksum) {
    std::array<std::uint8_t, 32> slot{};
    slot.fill(0xFF);
    slot[0] = first;
    slot[11] = 0x0F;
    slot[12] = 0;
    slot[13] = checksum;
    slot[26] = slot[27] = 0;
    // Positions of the 13 name units, split around the attribute, type, checksum and cluster
    // fields; each unit is stored low byte first.
    static constexpr int kOffsets[] = {1, 3, 5, 7, 9, 14, 16, 18, 20, 22, 24, 28, 30};
    for (std::size_t i = 0; i < 13; ++i) {
        char16_t unit = i < part.size() ? part[i] : (i == part.size() ? 0 : 0xFFFF);
        slot[kOffsets[i]] = static_cast<std::uint8_t>(unit);
        slot[kOffsets[i] + 1] = static_cast<std::uint8_t>(unit >> 8);
    }
    return slot;
}

TEST(LongNames, JoinsSlotsLastPartFirstAndKeepsTheDeletedMark) {
    LongNameCollector names;
    // Slots are fed in directory order, last part of the name first. Both carry 0xE5 instead of a
    // sequence number, so they can be joined only by the order they arrive in.
    names.AddSlot(LongSlot(u"h \u00e9.txt", 0xE5, 7).data());
    names.AddSlot(LongSlot(u"Long name wit", 0xE5, 7).data());
    EXPECT_TRUE(names.PendingDeleted());
    EXPECT_EQ(names.Checksum(), 7);
    // Take yields the first part followed by the last, without terminator or padding, and leaves
    // nothing pending.
    EXPECT_EQ(Utf16ToUtf8(names.Take()), "Long name with \xC3\xA9.txt");
    EXPECT_FALSE(names.Pending());
}

TEST(LongNames, KeepsAllTwentySlotsOfA255CharacterName) {
    std::u16string full;
    for (int i = 0; i < 255; ++i) full.push_back(static_cast<char16_t>(u'a' + i % 26));
    LongNameCollector names;
    // 255 units need 20 slots: parts 0 to 18 hold 13 units each and part 19 holds the last 8 (255
    // - 19*13). Each first byte is the part's 1-based number, fed from 20 down to 1 as on disk.
    for (int part = 19; part >= 0; --part)
        names.AddSlot(
            LongSlot(full.substr(part * 13, 13), static_cast<std::uint8_t>(part + 1), 0).data());
    EXPECT_EQ(names.Take(), full);
}

TEST(FatColumns, SizeTexts) {
    struct Case {
        std::uint64_t size;
        const char* text;
    } cases[] = {{0, "0 Bytes"},         {1023, "1023 Bytes"}, {1024, "1.00 KB"},
                 {1536, "1.50 KB"},      {1048576, "1.00 MB"}, {1073741824, "1.00 GB"},
                 {4294967295, "4.00 GB"}};
    // Below 1024 the size prints as whole bytes. From 1024 on it is shown in the largest fitting
    // unit with two decimals, so 1536 gives 1.50 KB, and 4294967295, just under 4 GiB, rounds up
    // to 4.00 GB.
    for (const auto& c : cases) EXPECT_EQ(FormatEntrySize(c.size), c.text) << c.size;
}

TEST(FatColumns, DatesTimesAndAttributes) {
    auto date = [](int y, int m, int d) {
        // Packs years since 1980 into bits 9 to 15, the month into bits 5 to 8 and the day into
        // bits 0 to 4. The year 2107 is 1980 + 127, the largest year seven bits hold.
        return static_cast<std::uint16_t>(((y - 1980) << 9) | (m << 5) | d);
    };
    // Packs the hour into bits 11 to 15 and the minute into bits 5 to 10; the seconds field,
    // counted in two-second steps, stays zero.
    auto time = [](int h, int m) { return static_cast<std::uint16_t>((h << 11) | (m << 5)); };
    struct Case {
        std::uint16_t date, time;
        const char* text;
    } cases[] = {{date(2021, 3, 4), time(0, 15), "03/04/2021  00:15 AM"},
                 {date(2021, 3, 4), time(12, 30), "03/04/2021  12:30 AM"},
                 {date(1999, 12, 31), time(13, 5), "12/31/1999  01:05 PM"},
                 {date(2107, 1, 1), time(23, 59), "01/01/2107  11:59 PM"}};
    for (const auto& c : cases) EXPECT_EQ(FormatDosDateTime(c.date, c.time), c.text) << c.text;

    FatEntry entry;
    entry.accessDate = date(2020, 2, 29);
    // 0x27 sets read-only (0x01), hidden (0x02), system (0x04) and archive (0x20), shown as dash
    // and letter in R, H, S, A order.
    entry.attributes = 0x27;
    // Column 1 is the access date alone, with a trailing blank and no time.
    EXPECT_EQ(FormatEntryDates(entry)[1], "02/29/2020 ");
    EXPECT_EQ(FormatEntryDates(entry)[3], "-R-H-S-A");
    // The directory bit 0x10 alone gives empty attribute text.
    entry.attributes = 0x10;
    EXPECT_EQ(FormatEntryDates(entry)[3], "");
}

TEST(FatColumns, DosTimesReadAsLocalTime) {
    // With TZ set to UTC, local time equals UTC, so the stamp can be compared with a fixed Unix
    // time. TZ is removed and tzset called again afterwards, so later tests use the default zone.
    setenv("TZ", "UTC", 1);
    tzset();
    // Seconds field 20 counts two-second steps, giving the 40 seconds of 12:26:40.
    EXPECT_EQ(DosTimeToUnix(((2020 - 1980) << 9) | (9 << 5) | 13, (12 << 11) | (26 << 5) | 20),
              1600000000);  // 2020-09-13 12:26:40
    // An all-zero stamp has month 0 and day 0, which is no real date, so no time comes back.
    EXPECT_EQ(DosTimeToUnix(0, 0), std::nullopt);
    EXPECT_EQ(DosTimeToUnix((40 << 9) | (13 << 5) | 1, 0), std::nullopt);  // month 13
    unsetenv("TZ");
    tzset();
}

}  // namespace
}  // namespace tarnwick
