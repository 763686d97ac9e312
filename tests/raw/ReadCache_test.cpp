// The block cache the structure checks read through: every read gives the
// volume's bytes (across block seams, at the volume's end, past it), and a
// block asked for again costs no second read of the volume.
#include "raw/ReadCache.h"

#include <gtest/gtest.h>

#include <numeric>

namespace tarnwick {
namespace {

TEST(ReadCache, GivesTheVolumesBytesAndReadsEachSmallBlockOnce) {
    constexpr std::int64_t kSize = 5 * ReadCache::kBlockSize + 1000;
    std::vector<std::uint8_t> volume(static_cast<std::size_t>(kSize));
    for (std::size_t i = 0; i < volume.size(); ++i)
        volume[i] = static_cast<std::uint8_t>(i * 7 + (i >> 9));
    std::int64_t calls = 0;
    // Like a volume read: what lies past the end is zeros.
    auto read = [&](std::int64_t offset, std::uint8_t* buffer, std::int64_t count) {
        ++calls;
        for (std::int64_t i = 0; i < count; ++i) {
            const std::int64_t at = offset + i;
            buffer[i] = at >= 0 && at < kSize ? volume[static_cast<std::size_t>(at)] : 0;
        }
    };
    ReadCache cache(read, kSize);
    const ReadBytesAt through = cache.Reader();
    struct Case {
        const char* label;
        std::int64_t offset, count;
    } cases[] = {
        {"inside one block", 100, 400},
        {"across a block seam", ReadCache::kBlockSize - 10, 30},
        {"a long read", 3, 2 * ReadCache::kBlockSize + 5},
        {"the volume's last bytes", kSize - 50, 50},
        {"running past the volume's end", kSize - 20, 60},
        {"wholly past the end", kSize + 100, 16},
    };
    for (const Case& c : cases) {
        std::vector<std::uint8_t> got(static_cast<std::size_t>(c.count), 0xEE);
        std::vector<std::uint8_t> want(static_cast<std::size_t>(c.count), 0xEE);
        through(c.offset, got.data(), c.count);
        read(c.offset, want.data(), c.count);
        EXPECT_EQ(got, want) << c.label;
    }
    // Small reads of a block already there read nothing more.
    std::uint8_t b[64];
    through(200, b, sizeof b);
    const std::int64_t before = calls;
    const std::int64_t misses = cache.misses();
    for (std::int64_t at = 0; at + 64 < ReadCache::kBlockSize; at += 512) through(at, b, sizeof b);
    EXPECT_EQ(calls, before);
    EXPECT_EQ(cache.misses(), misses);
    EXPECT_TRUE(std::equal(b, b + 64, volume.begin() + (ReadCache::kBlockSize - 64) / 512 * 512));
}

}  // namespace
}  // namespace tarnwick
