/*
 * Serves a disk image through `nbdkit` with its ddrescue filter, exposed as a file by `nbdfuse`,
 * so that the ranges a mapfile marks as not rescued fail with real I/O errors. The constructor
 * starts `nbdfuse` in the background and polls until it serves. The destructor unmounts it and
 * waits for the device file to go. The free functions build the mapfile, the zeroed reference copy
 * and the test data, and search files for that data.
 */
#include "tests/support/FailingDevice.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <thread>

#include "tests/support/TestSupport.h"

namespace tarnwick::test {

namespace fs = std::filesystem;

FailingDevice::FailingDevice(const fs::path& image, const fs::path& mapfile, const fs::path& dir)
    : mount_(dir / "mnt"), pidFile_(dir / "nbdfuse.pid"), log_(dir / "nbdfuse.log") {
    fs::create_directories(mount_);
    // The trailing `&` backgrounds `nbdfuse`, so MustRun returns at once; all of its output goes
    // to the log.
    MustRun("nbdfuse -P " + Quote(pidFile_.string()) + " " + Quote(mount_.string()) +
            " --command nbdkit -s --filter=ddrescue file " + Quote(image.string()) +
            " ddrescue-mapfile=" + Quote(mapfile.string()) + " >" + Quote(log_.string()) +
            " 2>&1 &");
    // nbdfuse writes its pid file once it serves.
    for (int i = 0; i < 200 && !Ready(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(25));
}

FailingDevice::~FailingDevice() {
    // Uses Run, whose result is ignored here, and then waits up to 5 s for the device file to
    // disappear.
    Run("fusermount3 -u " + Quote(mount_.string()));
    for (int i = 0; i < 200 && fs::exists(Device()); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(25));
}

bool FailingDevice::Ready() const {
    std::error_code ec;
    return fs::file_size(pidFile_, ec) > 0 && fs::exists(Device(), ec);
}

std::string FailingDevice::Log() const {
    return Run("cat " + Quote(log_.string())).output;
}

bool FailingDevice::Fails(std::int64_t offset) const {
    // Reads the whole 4096-byte block that holds `offset`; for example, offset 10000 gives skip=2
    // and reads bytes 8192 to 12287.
    return Run("dd if=" + Quote(Device().string()) +
               " of=/dev/null bs=" + std::to_string(kFailBlock) +
               " count=1 skip=" + std::to_string(offset / kFailBlock) + " 2>/dev/null")
               .exitCode != 0;
}

// Writes a '+' line for each gap between bad areas and a '-' line for each area, then a '+' line
// for the rest. For example, 20480 bytes with a bad area of 4096 at 8192 give 0/0x2000 '+',
// 0x2000/0x1000 '-' and 0x3000/0x2000 '+'. A zero-length gap writes no line.
void WriteRescueMap(const fs::path& path, std::int64_t imageBytes,
                    const std::vector<BadArea>& bad) {
    std::ofstream out(path);
    out << "# Rescue Logfile\n0x00000000 +\n";
    auto line = [&](std::int64_t at, std::int64_t length, char status) {
        if (length <= 0) return;
        char text[96];
        std::snprintf(text, sizeof text, "0x%08llx 0x%08llx %c\n",
                      static_cast<unsigned long long>(at), static_cast<unsigned long long>(length),
                      status);
        out << text;
    };
    std::int64_t at = 0;
    for (const BadArea& area : bad) {
        line(at, area.offset - at, '+');
        line(area.offset, area.length, '-');
        at = area.offset + area.length;
    }
    line(at, imageBytes - at, '+');
}

// These are the bytes that the failing device's readable parts and zero-filled failures should be
// compared against.
void WriteZeroedCopy(const fs::path& image, const fs::path& copy, const std::vector<BadArea>& bad) {
    fs::copy_file(image, copy, fs::copy_options::overwrite_existing);
    for (const BadArea& area : bad)
        PatchFile(copy, area.offset,
                  std::vector<std::uint8_t>(static_cast<std::size_t>(area.length), 0));
}

// A linear congruential generator; each byte is bits 16 to 23 of the updated state.
std::vector<std::uint8_t> PatternBytes(std::size_t size, std::uint32_t seed) {
    std::vector<std::uint8_t> out(size);
    for (std::size_t i = 0; i < size; ++i) {
        seed = seed * 1103515245u + 12345u;
        out[i] = static_cast<std::uint8_t>(seed >> 16);
    }
    return out;
}

// Reads the whole file into memory. An empty needle matches at 0 unless the file is also empty, in
// which case the result is -1.
std::int64_t FindInFile(const fs::path& file, const std::vector<std::uint8_t>& needle) {
    const std::vector<std::uint8_t> bytes = ReadFileBytes(file);
    auto at = std::search(bytes.begin(), bytes.end(), needle.begin(), needle.end());
    return at == bytes.end() ? -1 : at - bytes.begin();
}

}  // namespace tarnwick::test
