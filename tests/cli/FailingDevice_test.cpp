// The command line on a device that really fails: nbdkit's ddrescue filter
// answers EIO for the areas its mapfile has not rescued, and nbdfuse serves
// the result as a file, so every read goes through the kernel as on a dying
// disk. What comes back must equal what a copy with those sectors zeroed
// gives, with the touched files named incomplete.
#include "tests/support/FailingDevice.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>

#include "core/Bytes.h"
#include "tests/support/TestSupport.h"

namespace tarnwick {
namespace {

namespace fs = std::filesystem;
using test::CliPath;
using test::Quote;
using test::TempDir;

using test::BadArea;
using test::FailingDevice;
using test::kFailBlock;

struct FatFixture {
    TempDir dir;
    fs::path image = dir / "fat.img";
    static constexpr int kManyFiles = 400;
    std::int64_t bigStart = 0;
    std::int64_t badOffset = 0;      // one 4 KiB block inside big.bin's data
    std::int64_t rootBadOffset = 0;  // one 4 KiB block inside the root folder
    std::vector<std::vector<std::uint8_t>> contents;

    FatFixture() {
        test::MustRun("truncate -s 16M " + Quote(image.string()) + " && mkfs.vfat -F 16 -s 4 " +
                      Quote(image.string()) + " >/dev/null");
        const char* names[] = {"small.txt", "big.bin", "after.bin"};
        const std::size_t sizes[] = {3000, 131072, 20000};
        for (int i = 0; i < 3; ++i) {
            contents.push_back(test::PatternBytes(sizes[i], 7u + static_cast<std::uint32_t>(i)));
            test::WriteFileBytes(dir / names[i], contents.back());
            test::MustRun("mcopy -i " + Quote(image.string()) + " " +
                          Quote((dir / names[i]).string()) + " ::/" + names[i]);
        }
        // Enough small files (one 32-byte entry each) that the root folder spans
        // more than three 4 KiB blocks.
        std::string many;
        for (int i = 0; i < kManyFiles; ++i) {
            fs::path name = dir / ("note" + std::to_string(1000 + i) + ".txt");
            test::WriteFileBytes(name,
                                 test::PatternBytes(100, 100u + static_cast<std::uint32_t>(i)));
            many += " " + Quote(name.string());
        }
        test::MustRun("mcopy -i " + Quote(image.string()) + many + " ::/");
        // big.bin lies in consecutive clusters on a fresh volume: find it.
        std::vector<std::uint8_t> bytes = test::ReadFileBytes(image);
        const auto& big = contents[1];
        auto at = std::search(bytes.begin(), bytes.end(), big.begin(), big.begin() + 64);
        EXPECT_NE(at, bytes.end());
        bigStart = at - bytes.begin();
        badOffset = test::BlockAtOrAfter(bigStart + 16384);
        // The FAT16 root folder follows the reserved sectors and the FATs;
        // its second whole 4 KiB block lies well inside its used entries.
        const std::int64_t root = (Le16(bytes.data() + 14) + bytes[16] * Le16(bytes.data() + 22)) *
                                  static_cast<std::int64_t>(Le16(bytes.data() + 11));
        rootBadOffset = test::BlockAtOrAfter(root) + kFailBlock;
    }

    // A ddrescue mapfile with the blocks at `bad` not rescued, everything else rescued.
    fs::path Mapfile(std::vector<std::int64_t> bad) const {
        fs::path path = dir / "rescue.map";
        test::WriteRescueMap(path, static_cast<std::int64_t>(fs::file_size(image)), Areas(bad));
        return path;
    }
    fs::path Mapfile(std::int64_t bad) const { return Mapfile(std::vector<std::int64_t>{bad}); }

    // A copy of the image with those blocks zeroed: what the failing device must equal.
    fs::path ZeroedCopy(std::vector<std::int64_t> bad) const {
        fs::path path = dir / "zeroed.img";
        test::WriteZeroedCopy(image, path, Areas(bad));
        return path;
    }
    fs::path ZeroedCopy(std::int64_t bad) const {
        return ZeroedCopy(std::vector<std::int64_t>{bad});
    }

    static std::vector<BadArea> Areas(const std::vector<std::int64_t>& blocks) {
        std::vector<BadArea> areas;
        for (std::int64_t at : blocks) areas.push_back({at, kFailBlock});
        return areas;
    }
};

std::string Recover(const fs::path& image, const fs::path& out, int& exitCode,
                    const std::string& options = "") {
    auto r = test::Run("timeout 60 " + Quote(CliPath()) + " recover " + Quote(image.string()) +
                       " --out " + Quote(out.string()) + options);
    exitCode = r.exitCode;
    return r.output;
}

TEST(FailingDevice, RecoverEqualsTheZeroedCopyAndNamesTheIncompleteFile) {
    FatFixture fat;
    FailingDevice device(fat.image, fat.Mapfile(fat.badOffset), fat.dir.path());
    ASSERT_TRUE(device.Ready())
        << test::Run("cat " + Quote((fat.dir / "nbdfuse.log").string())).output;
    // The device really fails there.
    EXPECT_NE(test::Run("dd if=" + Quote(device.Device().string()) +
                        " of=/dev/null bs=4096 count=1 skip=" +
                        std::to_string(fat.badOffset / kFailBlock) + " 2>/dev/null")
                  .exitCode,
              0);

    int failingExit = 0, zeroedExit = 0;
    const auto started = std::chrono::steady_clock::now();
    std::string failing = Recover(device.Device(), fat.dir / "from-device", failingExit);
    const auto took = std::chrono::steady_clock::now() - started;
    std::string zeroed = Recover(fat.ZeroedCopy(fat.badOffset), fat.dir / "from-copy", zeroedExit);

    EXPECT_EQ(failingExit, 3) << failing;
    EXPECT_EQ(zeroedExit, 0) << zeroed;
    EXPECT_NE(failing.find("files written: 403"), std::string::npos) << failing;
    EXPECT_NE(failing.find("incomplete: 1"), std::string::npos) << failing;
    EXPECT_NE(failing.find("big.bin"), std::string::npos) << failing;
    EXPECT_EQ(failing.find("small.txt"), std::string::npos) << failing;
    EXPECT_NE(failing.find("unreadable sector"), std::string::npos) << failing;
    // The same bytes as the zeroed copy, file for file.
    auto diff = test::Run("diff -r " + Quote((fat.dir / "from-device").string()) + " " +
                          Quote((fat.dir / "from-copy").string()));
    EXPECT_EQ(diff.exitCode, 0) << diff.output;
    // Files away from the bad block are whole, the bad block is zeros in place.
    EXPECT_EQ(test::ReadFileBytes(fat.dir / "from-device" / "small.txt"), fat.contents[0]);
    EXPECT_EQ(test::ReadFileBytes(fat.dir / "from-device" / "after.bin"), fat.contents[2]);
    std::vector<std::uint8_t> big = test::ReadFileBytes(fat.dir / "from-device" / "big.bin");
    std::vector<std::uint8_t> expected = fat.contents[1];
    std::fill_n(expected.begin() + (fat.badOffset - fat.bigStart), kFailBlock, 0);
    EXPECT_EQ(big, expected);
    EXPECT_LT(took, std::chrono::seconds(30));
}

TEST(FailingDevice, RootFolderBlockUnreadableKeepsTheEntriesOfTheRest) {
    FatFixture fat;
    FailingDevice device(fat.image, fat.Mapfile(fat.rootBadOffset), fat.dir.path());
    ASSERT_TRUE(device.Ready());

    auto ls =
        test::Run("timeout 60 " + Quote(CliPath()) + " ls " + Quote(device.Device().string()));
    EXPECT_EQ(ls.exitCode, 3) << ls.output;
    EXPECT_NE(ls.output.find("big.bin"), std::string::npos) << ls.output;
    EXPECT_NE(ls.output.find("unreadable sector"), std::string::npos) << ls.output;

    int failingExit = 0, zeroedExit = 0;
    std::string failing = Recover(device.Device(), fat.dir / "from-device", failingExit);
    std::string zeroed =
        Recover(fat.ZeroedCopy(fat.rootBadOffset), fat.dir / "from-copy", zeroedExit);
    EXPECT_EQ(failingExit, 3) << failing;
    EXPECT_EQ(zeroedExit, 0) << zeroed;
    auto diff = test::Run("diff -r " + Quote((fat.dir / "from-device").string()) + " " +
                          Quote((fat.dir / "from-copy").string()));
    EXPECT_EQ(diff.exitCode, 0) << diff.output;
    // The entries of the unreadable block are gone, those before and after it stay.
    std::size_t count = 0;
    for (const auto& e : fs::directory_iterator(fat.dir / "from-device"))
        count += e.is_regular_file();
    EXPECT_GT(count, 200u);
    EXPECT_LT(count, 3u + FatFixture::kManyFiles);
    EXPECT_TRUE(fs::exists(fat.dir / "from-device" / "note1399.txt"));
    EXPECT_EQ(test::ReadFileBytes(fat.dir / "from-device" / "big.bin"), fat.contents[1]);
}

TEST(FailingDevice, VolumesOnADeviceThatFailsInItsPartitionTable) {
    FatFixture fat;
    // Sector 0 (the boot record) unreadable: no crash, no success.
    FailingDevice device(fat.image, fat.Mapfile(0), fat.dir.path());
    ASSERT_TRUE(device.Ready());
    auto r =
        test::Run("timeout 60 " + Quote(CliPath()) + " volumes " + Quote(device.Device().string()));
    EXPECT_NE(r.exitCode, 0) << r.output;
    EXPECT_NE(r.exitCode, 2) << r.output;
    EXPECT_NE(r.output.find("unreadable"), std::string::npos) << r.output;
}

TEST(FailingDevice, RetrySkippedReadsTheGoodSectorsCrossedInADyingRegion) {
    FatFixture fat;
    // Two bad blocks in big.bin with good sectors between them. The first
    // block is a run of bad sectors long enough to start skipping; the skip
    // lands past the second, and reading back from there stops at it, so
    // the good sectors before it stay skipped until they are asked for again.
    const std::int64_t first = fat.badOffset;
    const std::int64_t second = first + 5 * kFailBlock;
    ASSERT_LT(second + kFailBlock,
              fat.bigStart + static_cast<std::int64_t>(fat.contents[1].size()));
    FailingDevice device(fat.image, fat.Mapfile({first, second}), fat.dir.path());
    ASSERT_TRUE(device.Ready()) << device.Log();
    ASSERT_TRUE(device.Fails(first) && device.Fails(second) && !device.Fails(first + kFailBlock));

    int plainExit = 0, retryExit = 0, zeroedExit = 0;
    std::string plain = Recover(device.Device(), fat.dir / "plain", plainExit, " big.bin");
    std::string retried =
        Recover(device.Device(), fat.dir / "retried", retryExit, " big.bin --retry-skipped");
    Recover(fat.ZeroedCopy({first, second}), fat.dir / "from-copy", zeroedExit, " big.bin");
    EXPECT_EQ(plainExit, 3) << plain;
    EXPECT_EQ(retryExit, 3) << retried;  // the bad blocks themselves stay unreadable
    // The run reports what stays unreadable: the skipped stretch before the
    // retry, only the two bad blocks after it.
    const std::string met = "unreadable sectors met: ";
    EXPECT_NE(retried.find(met + std::to_string(2 * kFailBlock) + " bytes"), std::string::npos)
        << retried;
    EXPECT_NE(plain.find(met + std::to_string(second + kFailBlock - first) + " bytes"),
              std::string::npos)
        << plain;
    EXPECT_EQ(zeroedExit, 0);
    for (const std::string* out : {&plain, &retried}) {
        EXPECT_NE(out->find("incomplete: 1\n"), std::string::npos) << *out;
        EXPECT_NE(out->find("/big.bin ("), std::string::npos) << *out;
    }

    const auto& original = fat.contents[1];
    const auto good = [&](const std::vector<std::uint8_t>& bytes) {
        return std::equal(original.begin() + (first + kFailBlock - fat.bigStart),
                          original.begin() + (second - fat.bigStart),
                          bytes.begin() + (first + kFailBlock - fat.bigStart));
    };
    const std::vector<std::uint8_t> plainBytes = test::ReadFileBytes(fat.dir / "plain" / "big.bin");
    const std::vector<std::uint8_t> retriedBytes =
        test::ReadFileBytes(fat.dir / "retried" / "big.bin");
    ASSERT_EQ(plainBytes.size(), original.size());
    ASSERT_EQ(retriedBytes.size(), original.size());
    // Without the option the good sectors between the bad blocks come back as zeros...
    EXPECT_FALSE(good(plainBytes));
    // ...with it they come back, and only the bad blocks are zeros, as in the copy.
    EXPECT_TRUE(good(retriedBytes));
    EXPECT_EQ(retriedBytes, test::ReadFileBytes(fat.dir / "from-copy" / "big.bin"));
}

}  // namespace
}  // namespace tarnwick
