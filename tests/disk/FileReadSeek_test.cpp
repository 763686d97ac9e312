#include "disk/FileReadSeek.h"

#include <fcntl.h>
#include <gtest/gtest.h>

#include <fstream>

#include "tests/support/TestSupport.h"

namespace tarnwick {
namespace {

using test::RecordingReporter;
using test::TempDir;

// An image whose sector n is filled with the byte n, plus a 100-byte tail.
std::filesystem::path MakeImage(const TempDir& dir, int sectors, int tail) {
    std::vector<std::uint8_t> bytes;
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
    EXPECT_EQ(reader.lengthBytes, 10 * 512 + 100);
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
    EXPECT_FALSE(reader.Read(buf.data(), 512));
    EXPECT_EQ(buf, std::vector<std::uint8_t>(512, 0));  // never stale memory
}

TEST(FileReadSeek, BaseOffsetMakesReadsVolumeRelative) {
    TempDir dir;
    FileReadSeek reader;
    ASSERT_TRUE(reader.Open(MakeImage(dir, 10, 0).string()));
    reader.baseOffset = 7 * 512;
    std::vector<std::uint8_t> buf(512);
    ASSERT_TRUE(reader.Seek(0));
    ASSERT_TRUE(reader.Read(buf.data(), 512));
    EXPECT_EQ(buf, std::vector<std::uint8_t>(512, 7));
    // Reads advance the position.
    ASSERT_TRUE(reader.Read(buf.data(), 512));
    EXPECT_EQ(buf, std::vector<std::uint8_t>(512, 8));
}

TEST(FileReadSeek, ShortReadAtEndIsFalseWithZeroTail) {
    TempDir dir;
    FileReadSeek reader;
    ASSERT_TRUE(reader.Open(MakeImage(dir, 2, 100).string()));
    std::vector<std::uint8_t> buf(512, 0xAB);
    ASSERT_TRUE(reader.Seek(2 * 512));
    EXPECT_FALSE(reader.Read(buf.data(), 512));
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
    int flags = fcntl(reader.handle, F_GETFL);
    EXPECT_EQ(flags & O_ACCMODE, O_RDONLY);
    std::vector<std::uint8_t> buf(2048);
    reader.ReadAt(0, buf.data(), 2048);
    EXPECT_EQ(test::FileHash(path), before);
}

}  // namespace
}  // namespace tarnwick
