// The command line on a device that really fails: nbdkit's ddrescue filter
// answers EIO for the areas its mapfile has not rescued, and nbdfuse serves
// the result as a file, so every read goes through the kernel as on a dying
// disk. What comes back must equal what a copy with those sectors zeroed
// gives, with the touched files named incomplete.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <fstream>
#include <thread>

#include "core/Bytes.h"
#include "tests/support/TestSupport.h"

namespace tarnwick {
namespace {

namespace fs = std::filesystem;
using test::CliPath;
using test::Quote;
using test::TempDir;

constexpr std::int64_t kBlock = 4096;  // the page cache reads a FUSE file in pages

std::vector<std::uint8_t> Pattern(std::size_t size, std::uint32_t seed) {
    std::vector<std::uint8_t> out(size);
    for (std::size_t i = 0; i < size; ++i) {
        seed = seed * 1103515245u + 12345u;
        out[i] = static_cast<std::uint8_t>(seed >> 16);
    }
    return out;
}

// nbdkit + ddrescue filter behind nbdfuse, stopped (and unmounted) when it
// goes out of scope, also when a check failed.
class FailingDevice {
  public:
    FailingDevice(const fs::path& image, const fs::path& mapfile, const fs::path& dir)
        : mount_(dir / "mnt"), pidFile_(dir / "nbdfuse.pid") {
        fs::create_directories(mount_);
        test::MustRun("nbdfuse -P " + Quote(pidFile_.string()) + " " + Quote(mount_.string()) +
                      " --command nbdkit -s --filter=ddrescue file " + Quote(image.string()) +
                      " ddrescue-mapfile=" + Quote(mapfile.string()) + " >" +
                      Quote((dir / "nbdfuse.log").string()) + " 2>&1 &");
        // nbdfuse writes its pid file once it serves.
        for (int i = 0; i < 200 && !Ready(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(25));
    }
    ~FailingDevice() {
        test::Run("fusermount3 -u " + Quote(mount_.string()));
        for (int i = 0; i < 200 && fs::exists(Device()); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(25));
    }
    bool Ready() const {
        std::error_code ec;
        return fs::file_size(pidFile_, ec) > 0 && fs::exists(Device(), ec);
    }
    fs::path Device() const { return mount_ / "nbd"; }

  private:
    fs::path mount_;
    fs::path pidFile_;
};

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
        const std::size_t sizes[] = {3000, 65536, 20000};
        for (int i = 0; i < 3; ++i) {
            contents.push_back(Pattern(sizes[i], 7u + static_cast<std::uint32_t>(i)));
            test::WriteFileBytes(dir / names[i], contents.back());
            test::MustRun("mcopy -i " + Quote(image.string()) + " " +
                          Quote((dir / names[i]).string()) + " ::/" + names[i]);
        }
        // Enough small files (one 32-byte entry each) that the root folder spans
        // more than three 4 KiB blocks.
        std::string many;
        for (int i = 0; i < kManyFiles; ++i) {
            fs::path name = dir / ("note" + std::to_string(1000 + i) + ".txt");
            test::WriteFileBytes(name, Pattern(100, 100u + static_cast<std::uint32_t>(i)));
            many += " " + Quote(name.string());
        }
        test::MustRun("mcopy -i " + Quote(image.string()) + many + " ::/");
        // big.bin lies in consecutive clusters on a fresh volume: find it.
        std::vector<std::uint8_t> bytes = test::ReadFileBytes(image);
        const auto& big = contents[1];
        auto at = std::search(bytes.begin(), bytes.end(), big.begin(), big.begin() + 64);
        EXPECT_NE(at, bytes.end());
        bigStart = at - bytes.begin();
        badOffset = (bigStart + 16384 + kBlock - 1) / kBlock * kBlock;
        // The FAT16 root folder follows the reserved sectors and the FATs;
        // its second whole 4 KiB block lies well inside its used entries.
        const std::int64_t root = (Le16(bytes.data() + 14) + bytes[16] * Le16(bytes.data() + 22)) *
                                  static_cast<std::int64_t>(Le16(bytes.data() + 11));
        rootBadOffset = (root + kBlock - 1) / kBlock * kBlock + kBlock;
    }

    // A ddrescue mapfile with `bad` not rescued, everything else rescued.
    fs::path Mapfile(std::int64_t bad) const {
        const std::int64_t size = static_cast<std::int64_t>(fs::file_size(image));
        fs::path path = dir / "rescue.map";
        std::ofstream out(path);
        char line[128];
        out << "# Rescue Logfile\n0x00000000 +\n";
        if (bad > 0) {
            std::snprintf(line, sizeof line, "0x%08llx 0x%08llx +\n", 0ull,
                          static_cast<unsigned long long>(bad));
            out << line;
        }
        std::snprintf(line, sizeof line, "0x%08llx 0x%08llx -\n",
                      static_cast<unsigned long long>(bad),
                      static_cast<unsigned long long>(kBlock));
        out << line;
        std::snprintf(line, sizeof line, "0x%08llx 0x%08llx +\n",
                      static_cast<unsigned long long>(bad + kBlock),
                      static_cast<unsigned long long>(size - bad - kBlock));
        out << line;
        return path;
    }

    // A copy of the image with `bad` zeroed: what the failing device must equal.
    fs::path ZeroedCopy(std::int64_t bad) const {
        fs::path path = dir / "zeroed.img";
        fs::copy_file(image, path, fs::copy_options::overwrite_existing);
        test::PatchFile(path, bad, std::vector<std::uint8_t>(kBlock, 0));
        return path;
    }
};

std::string Recover(const fs::path& image, const fs::path& out, int& exitCode) {
    auto r = test::Run("timeout 60 " + Quote(CliPath()) + " recover " + Quote(image.string()) +
                       " --out " + Quote(out.string()));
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
                        std::to_string(fat.badOffset / kBlock) + " 2>/dev/null")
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
    std::fill_n(expected.begin() + (fat.badOffset - fat.bigStart), kBlock, 0);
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

}  // namespace
}  // namespace tarnwick
