/*
 * Tests the image reader and volume views over small images built in a temporary directory.
 * FileReadSeek opens a path read-only and reports failures to an optional reporter. It reads by
 * absolute offset and zero-fills whatever it cannot supply. VolumeView reads through such a reader
 * relative to its own start. The size helpers return nullopt instead of overflowing.
 */
#include "disk/FileReadSeek.h"

#include <fcntl.h>
#include <gtest/gtest.h>

#include <fstream>
#include <limits>

#include "disk/VolumeView.h"
#include "tests/support/TestSupport.h"

namespace tarnwick {
namespace {

using test::RecordingReporter;
using test::TempDir;

// An image whose sector n is filled with the byte n, plus a 100-byte tail.
std::filesystem::path MakeImage(const TempDir& dir, int sectors, int tail) {
    std::vector<std::uint8_t> bytes;
    // Sector s holds the byte s, so a read shows which sector it came from.
    for (int s = 0; s < sectors; ++s) bytes.insert(bytes.end(), 512, static_cast<std::uint8_t>(s));
    bytes.insert(bytes.end(), static_cast<std::size_t>(tail), 0xEE);
    auto path = dir / "disk.img";
    test::WriteFileBytes(path, bytes);
    return path;
}

TEST(FileReadSeek, OpenSetsLengthAndTotalSectors) {
    TempDir dir;
    auto path = MakeImage(dir, 10, 100);
    RecordingReporter reporter;
    FileReadSeek reader(&reporter);
    ASSERT_TRUE(reader.Open(path.string()));
    // 10 sectors plus the 100-byte tail is 5220 bytes; TotalSectors does not count the partial
    // tail sector.
    EXPECT_EQ(reader.MediumBytes(), 10 * 512 + 100);
    EXPECT_EQ(reader.TotalSectors(), 10);  // rounded down
    EXPECT_TRUE(reporter.messages.empty());
}

TEST(FileReadSeek, MissingPathReportsInvalidHandleAndLaterReadsFail) {
    RecordingReporter reporter;
    FileReadSeek reader(&reporter);
    EXPECT_FALSE(reader.Open("/nonexistent/tarnwick/disk.img"));
    ASSERT_EQ(reporter.messages.size(), 1u);
    EXPECT_EQ(reporter.messages[0], "invalid handle ...");
    std::vector<std::uint8_t> buf(512, 0xAB);
    EXPECT_FALSE(reader.ReadAt(0, buf.data(), 512));
    // After the failed open, the buffer is zeroed rather than left at 0xAB.
    EXPECT_EQ(buf, std::vector<std::uint8_t>(512, 0));  // never stale memory
}

// Two views on one source read their own volumes: neither moves the other.
TEST(VolumeView, ReadsRelativeToItsVolumeWhateverOtherViewsRead) {
    TempDir dir;
    FileReadSeek reader;
    ASSERT_TRUE(reader.Open(MakeImage(dir, 10, 0).string()));
    // Starts at byte 3584 (sector 7) and covers two sectors.
    const VolumeView seventh(&reader, 7 * 512, 2 * 512);
    const VolumeView second = *VolumeView::AtSector(&reader, 2, 512);
    std::vector<std::uint8_t> buf(512);
    ASSERT_TRUE(seventh.Read(0, buf.data(), 512));
    EXPECT_EQ(buf, std::vector<std::uint8_t>(512, 7));
    ASSERT_TRUE(second.Read(0, buf.data(), 512));
    EXPECT_EQ(buf, std::vector<std::uint8_t>(512, 2));
    ASSERT_TRUE(seventh.Read(512, buf.data(), 512));
    // Offset 512 inside the view is sector 8 of the image, unaffected by the read through second.
    EXPECT_EQ(buf, std::vector<std::uint8_t>(512, 8));
    ASSERT_TRUE(seventh.Slice(512, 512).Read(0, buf.data(), 512));
    EXPECT_EQ(buf, std::vector<std::uint8_t>(512, 8));
    // The image has 10 sectors and the view starts at sector 7, leaving 3 sectors.
    EXPECT_EQ(seventh.BytesToMediumEnd(), 3 * 512);
    // A negative offset, and one that would wrap past 2^63, read zeros.
    std::fill(buf.begin(), buf.end(), 0xAB);
    EXPECT_FALSE(seventh.Read(-512, buf.data(), 512));
    EXPECT_EQ(buf, std::vector<std::uint8_t>(512, 0));
    EXPECT_FALSE(seventh.Read(std::numeric_limits<std::int64_t>::max(), buf.data(), 512));
}

TEST(VolumeView, SizeConversionsRefuseWhatWouldOverflow) {
    constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
    EXPECT_EQ(SectorsToBytes(3), 1536);
    EXPECT_EQ(SectorsToBytes(kMax / 512), kMax / 512 * 512);
    // One sector more than kMax / 512 no longer fits as bytes in int64_t.
    EXPECT_EQ(SectorsToBytes(kMax / 512 + 1), std::nullopt);
    EXPECT_EQ(SectorsToBytes(-1), std::nullopt);
    EXPECT_EQ(MiBToBytes(kMax / 1048576 + 1), std::nullopt);
    // A start sector whose byte offset does not fit yields nullopt.
    EXPECT_EQ(VolumeView::AtSector(nullptr, kMax / 4, 0), std::nullopt);
}

TEST(FileReadSeek, ShortReadAtEndIsFalseWithZeroTail) {
    TempDir dir;
    FileReadSeek reader;
    ASSERT_TRUE(reader.Open(MakeImage(dir, 2, 100).string()));
    std::vector<std::uint8_t> buf(512, 0xAB);
    // At byte 1024 only the 100-byte tail remains: those bytes read as 0xEE and the rest of the
    // buffer is zeroed.
    EXPECT_FALSE(reader.ReadAt(2 * 512, buf.data(), 512));
    for (int i = 0; i < 512; ++i) ASSERT_EQ(buf[i], i < 100 ? 0xEE : 0) << "byte " << i;
    // Entirely past the end: all zeros.
    std::fill(buf.begin(), buf.end(), 0xAB);
    EXPECT_FALSE(reader.ReadAt(1 << 20, buf.data(), 512));
    EXPECT_EQ(buf, std::vector<std::uint8_t>(512, 0));
}

TEST(FileReadSeek, SourceIsOpenedReadOnly) {
    TempDir dir;
    auto path = MakeImage(dir, 4, 0);
    std::string before = test::FileHash(path);
    FileReadSeek reader;
    ASSERT_TRUE(reader.Open(path.string()));
    // F_GETFL returns the descriptor's open flags; masking with O_ACCMODE isolates the access
    // mode.
    int flags = fcntl(reader.Descriptor(), F_GETFL);
    EXPECT_EQ(flags & O_ACCMODE, O_RDONLY);
    std::vector<std::uint8_t> buf(2048);
    reader.ReadAt(0, buf.data(), 2048);
    EXPECT_EQ(test::FileHash(path), before);
}

}  // namespace
}  // namespace tarnwick
