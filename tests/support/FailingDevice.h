// A device that really fails: nbdkit's ddrescue filter answers EIO for the
// areas its mapfile has not rescued, and nbdfuse serves the result as a
// file, so every read goes through the kernel as on a dying disk. With the
// mapfile and the zeroed copy that the failing device must read like.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace tarnwick::test {

// The page cache reads a FUSE file in pages: a bad area is whole pages.
constexpr std::int64_t kFailBlock = 4096;

struct BadArea {
    std::int64_t offset = 0;
    std::int64_t length = kFailBlock;
};

// nbdkit + ddrescue filter behind nbdfuse, mounted under `dir`; unmounted
// (which ends nbdfuse and its nbdkit) when it goes out of scope, also when
// a check failed.
class FailingDevice {
  public:
    FailingDevice(const std::filesystem::path& image, const std::filesystem::path& mapfile,
                  const std::filesystem::path& dir);
    ~FailingDevice();
    FailingDevice(const FailingDevice&) = delete;
    FailingDevice& operator=(const FailingDevice&) = delete;

    bool Ready() const;
    std::filesystem::path Device() const { return mount_ / "nbd"; }
    // What nbdfuse and nbdkit said, for a failure message.
    std::string Log() const;
    // True when reading the block at `offset` of the device fails.
    bool Fails(std::int64_t offset) const;

  private:
    std::filesystem::path mount_;
    std::filesystem::path pidFile_;
    std::filesystem::path log_;
};

// A GNU ddrescue mapfile of an image of `imageBytes` with `bad` not rescued
// (sorted, not overlapping) and everything else rescued.
void WriteRescueMap(const std::filesystem::path& path, std::int64_t imageBytes,
                    const std::vector<BadArea>& bad);

// A copy of `image` at `copy` with the `bad` areas zeroed.
void WriteZeroedCopy(const std::filesystem::path& image, const std::filesystem::path& copy,
                     const std::vector<BadArea>& bad);

// Bytes of a repeatable pseudo-random pattern (no two seeds alike).
std::vector<std::uint8_t> PatternBytes(std::size_t size, std::uint32_t seed);

// Where `needle` first occurs in the file, -1 when nowhere.
std::int64_t FindInFile(const std::filesystem::path& file, const std::vector<std::uint8_t>& needle);

// `offset` rounded up to a whole failing block.
inline std::int64_t BlockAtOrAfter(std::int64_t offset) {
    return (offset + kFailBlock - 1) / kFailBlock * kFailBlock;
}

}  // namespace tarnwick::test
