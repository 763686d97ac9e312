// The format check that chooses between layouts of a deleted file, on ZIP
// archives made by zip: the headers at both ends are not enough, a cluster of
// someone else's inside a member's data must fail the check.
#include "fs/fat/FormatEndCheck.h"

#include <gtest/gtest.h>

#include "disk/VolumeView.h"
#include "tests/support/MemoryDisk.h"
#include "tests/support/TestSupport.h"

namespace tarnwick::test {
namespace {

bool Holds(const std::vector<std::uint8_t>& bytes) {
    MemoryDisk disk(bytes);
    return HasEndRule(bytes.data(), std::min<std::size_t>(bytes.size(), 16)) &&
           FormatHoldsTo(VolumeView(&disk, 0, static_cast<std::int64_t>(bytes.size())),
                         bytes.size());
}

TEST(FormatEndCheck, ZipMembersMustGiveTheirChecksums) {
    TempDir dir;
    // Random data does not compress: both archives are about 40 KiB.
    MustRun("cd " + Quote(dir.path().string()) +
            " && head -c 40000 /dev/urandom > a.bin && printf 'small text' > b.txt"
            " && zip -q -0 stored.zip a.bin b.txt && zip -q -9 deflated.zip a.bin b.txt");
    for (const char* name : {"stored.zip", "deflated.zip"}) {
        const std::vector<std::uint8_t> whole = ReadFileBytes(dir / name);
        ASSERT_GT(whole.size(), 40000u) << name;
        EXPECT_TRUE(Holds(whole)) << name;
        // Another file's 4 KiB in place of the third cluster: the headers at
        // both ends still hold.
        std::vector<std::uint8_t> foreign = whole;
        for (std::size_t i = 8192; i < 12288; ++i) foreign[i] = static_cast<std::uint8_t>(i * 7);
        EXPECT_FALSE(Holds(foreign)) << name;
        // One byte of the data changed.
        std::vector<std::uint8_t> flipped = whole;
        flipped[20000] ^= 0x01;
        EXPECT_FALSE(Holds(flipped)) << name;
    }
}

}  // namespace
}  // namespace tarnwick::test
