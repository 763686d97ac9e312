// ISO 8601 texts keep the zone a volume recorded; body-file modes and XML
// text are what their readers accept.
#include <gtest/gtest.h>

#include <cstdlib>

#include "report/BodyFile.h"
#include "report/DfxmlSaveReport.h"
#include "report/IsoTime.h"

namespace tarnwick {
namespace {

TEST(IsoTime, KeepsTheZoneTheVolumeRecorded) {
    using Zone = EntryTime::Zone;
    struct Case {
        std::optional<EntryTime> time;
        const char* iso;
    };
    // Fractions drop trailing zeros (250000000 ns is .25), offsets print as signed hours and
    // minutes (-570 minutes is -09:30), and a local time has no designator.
    const Case cases[] = {
        {WallClockTime(2024, 3, 5, 10, 20, 30, 0, Zone::Utc), "2024-03-05T10:20:30Z"},
        {WallClockTime(2024, 3, 5, 10, 20, 30, 0, Zone::Local), "2024-03-05T10:20:30"},
        {WallClockTime(2024, 3, 5, 10, 20, 30, 0, Zone::Offset, 60), "2024-03-05T10:20:30+01:00"},
        {WallClockTime(2024, 3, 5, 0, 5, 0, 0, Zone::Offset, -570), "2024-03-05T00:05:00-09:30"},
        {WallClockTime(1980, 1, 1, 0, 0, 0, 250000000, Zone::Utc), "1980-01-01T00:00:00.25Z"},
        {WallClockTime(1901, 12, 13, 20, 45, 52, 0, Zone::Utc), "1901-12-13T20:45:52Z"},
        {WallClockTime(2400, 2, 29, 23, 59, 59, 1, Zone::Utc), "2400-02-29T23:59:59.000000001Z"},
        {DosTime(0x5865, 0x5A8F, 0), "2024-03-05T11:20:30"},
        {DosTime(0x5865, 0x5A8F, 150), "2024-03-05T11:20:31.5"},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(c.time) << c.iso;
        EXPECT_EQ(IsoTime(*c.time), c.iso);
    }
    // An offset time is the instant of its UTC reading.
    EXPECT_EQ(WallClockTime(2024, 3, 5, 10, 20, 30, 0, Zone::Offset, 60)->seconds, 1709630430);
    // Invalid dates and times yield no value instead of being wrapped into range.
    EXPECT_FALSE(DosTime(0, 0));       // no date recorded
    EXPECT_FALSE(DosTime(0x585E, 0));  // 30 February
    EXPECT_FALSE(WallClockTime(2023, 2, 29, 0, 0, 0, 0, Zone::Utc));
    EXPECT_FALSE(DosTime(0x5865, 0xC000));  // hour 24
}

TEST(IsoTime, LocalTimesBecomeInstantsInThisMachinesZone) {
    // TZ is saved and restored afterwards so later tests see the zone they started with. tzset is
    // called after each change so the C library rereads it.
    const char* old = std::getenv("TZ");
    const std::string saved = old ? old : "";
    setenv("TZ", "Europe/Berlin", 1);
    tzset();
    auto local = WallClockTime(2024, 3, 5, 10, 20, 30, 0, EntryTime::Zone::Local);
    auto utc = WallClockTime(2024, 3, 5, 10, 20, 30, 0, EntryTime::Zone::Utc);
    // In a zone one hour ahead, the local reading is 3600 seconds earlier than the same wall clock
    // read as UTC: 1709634030 - 3600.
    EXPECT_EQ(UnixSeconds(*local), 1709630430);  // 09:20:30Z
    EXPECT_EQ(UnixSeconds(*utc), 1709634030);
    if (old)
        setenv("TZ", saved.c_str(), 1);
    else
        unsetenv("TZ");
    tzset();
}

TEST(BodyFile, ModeTexts) {
    // FAT entries carry only DOS attribute bits. With only 0x20 set every permission shows as rwx,
    // and adding the low bit (0x21) removes write from all three groups.
    EntryAttributeBits fat;
    fat.dos = 0x20;
    EntryAttributeBits readOnly;
    readOnly.dos = 0x21;
    EntryAttributeBits ext;
    // ext entries carry a Unix mode, whose permission bits print directly. The prefix is r/r for a
    // file and d/d for a folder.
    ext.mode = 0100644;
    EntryAttributeBits extFolder;
    extFolder.mode = 040750;
    EXPECT_EQ(BodyMode(false, fat), "r/rrwxrwxrwx");
    EXPECT_EQ(BodyMode(false, readOnly), "r/rr-xr-xr-x");
    EXPECT_EQ(BodyMode(true, fat), "d/drwxrwxrwx");
    EXPECT_EQ(BodyMode(false, ext), "r/rrw-r--r--");
    EXPECT_EQ(BodyMode(true, extFolder), "d/drwxr-x---");
}

TEST(DfxmlText, EscapesMarkupAndReplacesWhatXmlForbids) {
    EXPECT_EQ(XmlText("a&b<c>\"d\""), "a&amp;b&lt;c&gt;&quot;d&quot;");
    EXPECT_EQ(XmlText("caf\xC3\xA9"), "caf\xC3\xA9");
    // The explicit length makes all 8 bytes part of the string. The control byte, the invalid byte
    // and each of the three bytes of the invalid sequence are each replaced by one U+FFFD.
    EXPECT_EQ(XmlText(std::string("x\x01y\xFFz\xED\xA0\x80", 8)),
              "x\xEF\xBF\xBDy\xEF\xBF\xBDz\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD");
}

}  // namespace
}  // namespace tarnwick
