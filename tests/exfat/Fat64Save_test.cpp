// Extraction from hand-made exFAT volumes: contiguous and chained files,
// freed chains, formatted volumes, sizes that lie, and restored times; and the
// file-list column texts.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <ctime>

#include "disk/FileReadSeek.h"
#include "fs/exfat/ExFatTimes.h"
#include "fs/exfat/Fat64Class.h"
#include "tests/support/ExFatImage.h"
#include "tests/support/TestSupport.h"

namespace tarnwick::test {
namespace {

// Same packing as the crafted tests: years since 1980 from bit 25 up, and seconds halved in the
// low five bits.
std::uint32_t Ts(int y, int mo, int d, int h, int mi, int s) {
    return (static_cast<std::uint32_t>(y - 1980) << 25) | (static_cast<std::uint32_t>(mo) << 21) |
           (static_cast<std::uint32_t>(d) << 16) | (static_cast<std::uint32_t>(h) << 11) |
           (static_cast<std::uint32_t>(mi) << 5) | static_cast<std::uint32_t>(s / 2);
}

// timegm reads the fields as UTC whatever TZ is set to. The year counts from 1900 and the month
// from 0.
std::int64_t UtcSeconds(int y, int mo, int d, int h, int mi, int s) {
    std::tm tm{};
    tm.tm_year = y - 1900;
    tm.tm_mon = mo - 1;
    tm.tm_mday = d;
    tm.tm_hour = h;
    tm.tm_min = mi;
    tm.tm_sec = s;
    return timegm(&tm);
}

// Clusters 5..16 each filled with its own byte value, so that the output
// shows which clusters were copied and in which order.
class Fat64SaveTest : public ::testing::Test {
  protected:
    void SetUp() override {
        setenv("TZ", "UTC", 1);
        tzset();
        // Each cluster's bytes equal its own number, so cluster 9 reads as all 9s.
        for (std::uint32_t c = 5; c < 17; ++c) img.FillCluster(c, static_cast<std::uint8_t>(c));
    }
    // Called once per case. It writes the image again, reopens the reader and rechecks the boot
    // sector. An ASSERT failure leaves only this helper, not the calling test.
    void Open(bool formatted = false) {
        path = dir / "volume.img";
        img.Save(path);
        ASSERT_TRUE(reader.Open(path.string()));
        parser.SetDriveFormatted(formatted);
        parser.Init(VolumeView(&reader, 0, reader.MediumBytes()));
        ASSERT_TRUE(parser.CheckBootSector());
    }
    // The cluster numbers the saved bytes came from, one per cluster-size run.
    std::vector<int> SavedClusters(const ExFatEntry& entry, std::uint64_t* size = nullptr) {
        std::filesystem::path out = dir / "out.bin";
        SaveResult written =
            test::SaveThrough(out, [&](RecoveredFile& f) { parser.SaveEntry(f, entry); });
        EXPECT_TRUE(test::Saved(written));
        std::vector<std::uint8_t> bytes = ReadFileBytes(out);
        // The byte count the save reports must match what reached the disk.
        EXPECT_EQ(written.bytes, bytes.size());
        if (size) *size = bytes.size();
        std::vector<int> clusters;
        for (std::size_t i = 0; i < bytes.size(); i += img.ClusterSize())
            clusters.push_back(bytes[i]);
        return clusters;
    }
    // Builds a record with no directory behind it. 0x85 is a live File entry and 0x05 the same
    // with the in-use bit cleared.
    ExFatEntry File(std::uint32_t first, std::uint64_t size, std::uint8_t flags,
                    bool deleted = false) {
        ExFatEntry e;
        e.entryType = deleted ? 0x05 : 0x85;
        e.firstCluster = first;
        e.validDataLength = size;
        e.dataLength = size;
        e.streamFlags = flags;
        return e;
    }

    ExFatImage img{64};
    TempDir dir;
    std::filesystem::path path;
    FileReadSeek reader;
    Fat64Class parser;
};

TEST_F(Fat64SaveTest, CopiesTheClustersEachKindOfFileOccupies) {
    const std::uint64_t cs = img.ClusterSize();
    // Chain 5, 9, 7, 8. Cluster 8's FAT entry ends the chain.
    img.Chain({5, 9, 7, 8});
    img.SetFat(12, 12);  // a chain that points at itself
    img.SetFat(14, 0);   // a freed chain
    // The chain is read only while the no-chain bit is clear (0x01). A live file ends at a FAT
    // entry of 0 after one cluster, while a deleted file reads on through consecutive clusters. A
    // file pointing past the heap still saves, with zero bytes.
    struct Case {
        const char* what;
        ExFatEntry entry;
        bool formatted;
        std::vector<int> clusters;
        std::uint64_t size;
    } cases[] = {
        {"contiguous, exactly two clusters", File(5, 2 * cs, 0x03), false, {5, 6}, 2 * cs},
        {"contiguous, part of a cluster", File(10, cs + 7, 0x03), false, {10, 11}, cs + 7},
        {"chained and fragmented", File(5, 3 * cs + 1, 0x01), false, {5, 9, 7, 8}, 3 * cs + 1},
        {"chain shorter than the size", File(5, 10 * cs, 0x01), false, {5, 9, 7, 8}, 4 * cs},
        {"chain that loops", File(12, 1ull << 40, 0x01), false, {12}, cs},
        {"live file with a freed chain", File(14, 3 * cs, 0x01), false, {14}, cs},
        {"deleted file with a freed chain",
         File(14, 3 * cs, 0x01, true),
         false,
         {14, 15, 16},
         3 * cs},
        {"formatted volume ignores the chain", File(5, 3 * cs, 0x01), true, {5, 6, 7}, 3 * cs},
        {"empty file", File(5, 0, 0x03), false, {}, 0},
        {"first cluster outside the heap", File(900, cs, 0x03), false, {}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case reopens the volume, because the formatted flag is set before Init.
        Open(c.formatted);
        std::uint64_t size = 0;
        std::vector<int> got = SavedClusters(c.entry, &size);
        EXPECT_EQ(size, c.size);
        EXPECT_EQ(got, c.clusters);
    }
}

TEST_F(Fat64SaveTest, OversizedContiguousFileStopsAtTheVolumeEnd) {
    Open();
    std::uint64_t size = 0;
    // The file starts at cluster 60 and claims 2^62 bytes.
    SavedClusters(File(60, 1ull << 62, 0x03), &size);
    // Clusters 60..65 are the last of the 64-cluster heap.
    EXPECT_EQ(size, 6ull * img.ClusterSize());
}

TEST_F(Fat64SaveTest, FileThatCannotBeCreatedIsReported) {
    Open();
    // The folder "missing" was never made, so creating the file fails and the save is not counted.
    EXPECT_FALSE(test::Saved(test::SaveThrough(dir / "missing" / "x.bin", [&](RecoveredFile& f) {
        parser.SaveEntry(f, File(5, 10, 0x03));
    })));
}

TEST_F(Fat64SaveTest, RestoresTimesAndStopsAtTheFirstImpossibleDate) {
    Open();
    struct Case {
        const char* what;
        std::uint32_t create, access, modify;
        std::uint8_t modifyOffset;
        // The cases show the order create, access, modify. A bad creation date leaves all three
        // unset, a bad access date leaves access and modify unset, and a bad modify date leaves
        // only modify unset.
        std::int64_t atime, mtime;  // -1: left as the file system set it
    } cases[] = {
        {"all valid", Ts(2020, 1, 1, 0, 0, 0), Ts(2021, 2, 3, 4, 5, 6), Ts(2021, 6, 15, 13, 45, 58),
         0, UtcSeconds(2021, 2, 3, 4, 5, 6), UtcSeconds(2021, 6, 15, 13, 45, 58)},
        {"creation month 0 leaves all unset", Ts(2020, 0, 1, 0, 0, 0), Ts(2021, 2, 3, 4, 5, 6),
         Ts(2021, 6, 15, 13, 45, 58), 0, -1, -1},
        {"modified on 31 February", Ts(2020, 1, 1, 0, 0, 0), Ts(2021, 2, 3, 4, 5, 6),
         Ts(2021, 2, 31, 1, 0, 0), 0, UtcSeconds(2021, 2, 3, 4, 5, 6), -1},
        {"access at hour 24", Ts(2020, 1, 1, 0, 0, 0), Ts(2021, 2, 3, 24, 0, 0),
         Ts(2021, 6, 15, 13, 45, 58), 0, -1, -1},
        {"UTC offset +2:00 recorded", Ts(2020, 1, 1, 0, 0, 0), Ts(2021, 2, 3, 4, 5, 6),
         Ts(2021, 6, 15, 13, 45, 58), 0x80 | 8, UtcSeconds(2021, 2, 3, 4, 5, 6),
         UtcSeconds(2021, 6, 15, 11, 45, 58)},
        {"UTC offset -1:00 recorded", Ts(2020, 1, 1, 0, 0, 0), Ts(2021, 2, 3, 4, 5, 6),
         Ts(2021, 6, 15, 13, 45, 58), 0x80 | 0x7C, UtcSeconds(2021, 2, 3, 4, 5, 6),
         UtcSeconds(2021, 6, 15, 14, 45, 58)},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ExFatEntry e = File(5, 10, 0x03);
        e.createTimestamp = c.create;
        e.accessTimestamp = c.access;
        e.modifyTimestamp = c.modify;
        e.modifyUtcOffset = c.modifyOffset;
        std::filesystem::path out = dir / ("t" + std::to_string(n++));
        std::int64_t before = std::time(nullptr);
        ASSERT_TRUE(
            test::Saved(test::SaveThrough(out, [&](RecoveredFile& f) { parser.SaveEntry(f, e); })));
        struct stat st {};
        ASSERT_EQ(::stat(out.c_str(), &st), 0);
        if (c.atime >= 0)
            EXPECT_EQ(st.st_atime, c.atime);
        else
            EXPECT_GE(st.st_atime, before - 5);
        if (c.mtime >= 0)
            EXPECT_EQ(st.st_mtime, c.mtime);
        else
            EXPECT_GE(st.st_mtime, before - 5);
    }
}

TEST_F(Fat64SaveTest, TimesWithoutAnOffsetAreReadAsLocalTime) {
    Open();
    struct Case {
        const char* zone;
        std::uint8_t offset;
        std::int64_t mtime;
    } cases[] = {
        {"EST5", 0x00, UtcSeconds(2021, 1, 15, 17, 0, 0)},  // local 12:00 at UTC-5
        {"EST5", 0x80, UtcSeconds(2021, 1, 15, 12, 0, 0)},  // recorded as UTC
        {"UTC", 0x00, UtcSeconds(2021, 1, 15, 12, 0, 0)},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.zone);
        setenv("TZ", c.zone, 1);
        tzset();
        ExFatEntry e = File(5, 10, 0x03);
        e.createTimestamp = e.accessTimestamp = e.modifyTimestamp = Ts(2021, 1, 15, 12, 0, 0);
        e.createUtcOffset = e.accessUtcOffset = e.modifyUtcOffset = c.offset;
        std::filesystem::path out = dir / ("z" + std::to_string(n++));
        ASSERT_TRUE(
            test::Saved(test::SaveThrough(out, [&](RecoveredFile& f) { parser.SaveEntry(f, e); })));
        struct stat st {};
        ASSERT_EQ(::stat(out.c_str(), &st), 0);
        EXPECT_EQ(st.st_mtime, c.mtime);
    }
    // Restores UTC so that later tests in the same process are not affected by the last zone set.
    setenv("TZ", "UTC", 1);
    tzset();
}

TEST(ExFatColumns, SizeTexts) {
    struct Case {
        std::uint64_t size;
        const char* text;
    } cases[] = {{0, "0 Bytes"},
                 {1023, "1023 Bytes"},
                 {1024, "1.00 KB"},
                 {1536, "1.50 KB"},
                 {1048575, "1024.00 KB"},
                 {1048576, "1.00 MB"},
                 {1073741824ull * 5 / 2, "2.50 GB"},
                 {1ull << 42, "4096.00 GB"}};
    for (const Case& c : cases) EXPECT_EQ(exfat::FormatSize(c.size), c.text) << c.size;
}

TEST(ExFatColumns, DateTimeTexts) {
    struct Case {
        std::uint32_t timestamp;
        const char* text;
    } cases[] = {{Ts(2021, 6, 15, 0, 15, 0), "06/15/2021  00:15 AM"},
                 {Ts(2021, 6, 15, 12, 30, 0), "06/15/2021  12:30 AM"},
                 {Ts(2021, 6, 15, 13, 5, 0), "06/15/2021  01:05 PM"},
                 {Ts(1999, 12, 31, 23, 59, 58), "12/31/1999  11:59 PM"},
                 {0, "00/00/1980  00:00 AM"}};
    for (const Case& c : cases) EXPECT_EQ(exfat::FormatDateTime(c.timestamp), c.text);
}

TEST(ExFatColumns, DatesColumnsAndAttributes) {
    Fat64Class parser;
    ExFatEntry e;
    e.createTimestamp = Ts(2020, 1, 2, 3, 4, 0);
    e.accessTimestamp = Ts(2020, 1, 3, 14, 0, 0);
    e.modifyTimestamp = Ts(2020, 1, 4, 5, 6, 0);
    struct Case {
        std::uint16_t attributes;
        const char* text;
    } cases[] = {{0x00, ""}, {0x01, "-R"}, {0x27, "-R-H-S-A"}, {0x10, ""}, {0x0120, "-A"}};
    for (const Case& c : cases) {
        e.attributes = c.attributes;
        auto columns = parser.FormatEntryDates(e);
        EXPECT_EQ(columns[0], "01/02/2020  03:04 AM");
        EXPECT_EQ(columns[1], "01/03/2020  02:00 PM");
        EXPECT_EQ(columns[2], "01/04/2020  05:06 AM");
        EXPECT_EQ(columns[3], c.text) << c.attributes;
    }
    e.validDataLength = 2048;
    e.dataLength = 1;
    // The size column uses validDataLength, not dataLength: 2048 shows as 2.00 KB.
    EXPECT_EQ(parser.FormatEntrySize(e), "2.00 KB");
}

TEST(ExFatTimes, TwoSecondStepsAndTenMillisecondIncrement) {
    // 150 steps of 10 ms add 1.5 s, so the stored 58 s becomes 59 s and 500,000,000 ns.
    auto t = exfat::TimestampToFileTime(Ts(2021, 6, 15, 13, 45, 58), 150, 0x80);
    ASSERT_TRUE(t);
    EXPECT_EQ(t->seconds, UtcSeconds(2021, 6, 15, 13, 45, 59));
    EXPECT_EQ(t->nanoseconds, 500'000'000);
    // 29 February is refused in 2021 and accepted in the leap year 2020.
    EXPECT_FALSE(exfat::TimestampToFileTime(Ts(2021, 2, 29, 0, 0, 0), 0, 0));
    EXPECT_TRUE(exfat::TimestampToFileTime(Ts(2020, 2, 29, 0, 0, 0), 0, 0));
}

}  // namespace
}  // namespace tarnwick::test
