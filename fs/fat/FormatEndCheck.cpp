#include "fs/fat/FormatEndCheck.h"

#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "core/Bytes.h"
#include "disk/VolumeView.h"
#include "raw/CarvedFileEnd.h"

namespace tarnwick {
namespace {

bool Starts(const std::uint8_t* head, std::size_t count, const char* magic, std::size_t length,
            std::size_t at = 0) {
    return count >= at + length && std::memcmp(head + at, magic, length) == 0;
}

// Every chunk's CRC (over its type and data) matches: a cluster of someone
// else's inside an image's data fails here, where chunk lengths alone pass.
bool PngChunksSound(const VolumeView& file, std::uint64_t size) {
    std::vector<std::uint8_t> buffer(64 * 1024);
    std::uint64_t pos = 8;
    while (pos + 12 <= size) {
        std::uint8_t head[8];
        if (!file.Read(static_cast<std::int64_t>(pos), head, 8)) return false;
        const std::uint64_t length = Be32(head);
        if (pos + 12 + length > size) return false;
        uLong crc = crc32(0L, Z_NULL, 0);
        crc = crc32(crc, head + 4, 4);
        for (std::uint64_t done = 0; done < length;) {
            const auto n =
                static_cast<std::size_t>(std::min<std::uint64_t>(length - done, buffer.size()));
            if (!file.Read(static_cast<std::int64_t>(pos + 8 + done), buffer.data(),
                           static_cast<std::int64_t>(n)))
                return false;
            crc = crc32(crc, buffer.data(), static_cast<uInt>(n));
            done += n;
        }
        std::uint8_t stored[4];
        if (!file.Read(static_cast<std::int64_t>(pos + 8 + length), stored, 4)) return false;
        if (Be32(stored) != static_cast<std::uint32_t>(crc)) return false;
        const bool end = std::memcmp(head + 4, "IEND", 4) == 0;
        pos += 12 + length;
        if (end) return pos == size;
    }
    return false;
}

// A member whose stored CRC-32 cannot be checked cheaply (ZIP64 sizes, a
// method other than stored or deflate, more than this inflated by one check
// of the archive with it) is taken on its headers alone.
constexpr std::uint64_t kMaxInflatedBytes = 256ull << 20;

// The member's data, stored or inflated, gives the CRC-32 its central
// directory entry holds: someone else's cluster inside the data fails here,
// where the headers at both ends of the file pass.
bool ZipMemberCrcHolds(const VolumeView& file, std::uint64_t size, const std::uint8_t* central,
                       std::uint64_t dataStart, std::uint64_t& inflated) {
    const std::uint16_t method = Le16(central + 10);
    const std::uint32_t expected = Le32(central + 16);
    const std::uint64_t packed = Le32(central + 20), unpacked = Le32(central + 24);
    if (packed == 0xFFFFFFFF || unpacked == 0xFFFFFFFF || inflated + unpacked > kMaxInflatedBytes ||
        (method != 0 && method != 8))
        return true;
    if (dataStart + packed > size) return false;
    std::vector<std::uint8_t> in(64 * 1024), out(method == 8 ? 64 * 1024 : 0);
    z_stream z{};
    if (method == 8 && inflateInit2(&z, -MAX_WBITS) != Z_OK) return true;
    uLong crc = crc32(0L, Z_NULL, 0);
    std::uint64_t produced = 0;
    bool sound = true, ended = method == 0;
    for (std::uint64_t done = 0; sound && done < packed;) {
        const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(packed - done, in.size()));
        if (!file.Read(static_cast<std::int64_t>(dataStart + done), in.data(),
                       static_cast<std::int64_t>(n))) {
            sound = false;
            break;
        }
        done += n;
        if (method == 0) {
            crc = crc32(crc, in.data(), static_cast<uInt>(n));
            continue;
        }
        z.next_in = in.data();
        z.avail_in = static_cast<uInt>(n);
        while (sound && z.avail_in > 0 && !ended) {
            z.next_out = out.data();
            z.avail_out = static_cast<uInt>(out.size());
            const int rc = inflate(&z, Z_NO_FLUSH);
            const std::size_t got = out.size() - z.avail_out;
            crc = crc32(crc, out.data(), static_cast<uInt>(got));
            produced += got;
            inflated += got;
            ended = rc == Z_STREAM_END;
            sound = (rc == Z_OK || ended) && produced <= unpacked;
        }
    }
    if (method == 8) inflateEnd(&z);
    return sound && ended && static_cast<std::uint32_t>(crc) == expected &&
           (method == 0 || produced == unpacked);
}

// The central directory at the end names where each member's local header
// lies: those must be there, with the same name length, and each member's
// data must give its CRC-32.
bool ZipMembersSound(const VolumeView& file, std::uint64_t size, std::uint64_t& inflated) {
    if (size < 22) return false;
    // The end record's comment is at most 65535 bytes; find the record.
    const std::uint64_t window = std::min<std::uint64_t>(size, 22 + 65535);
    std::vector<std::uint8_t> tail(static_cast<std::size_t>(window));
    if (!file.Read(static_cast<std::int64_t>(size - window), tail.data(),
                   static_cast<std::int64_t>(window)))
        return false;
    std::int64_t at = -1;
    for (std::int64_t i = static_cast<std::int64_t>(window) - 22; i >= 0; --i) {
        const std::uint8_t* e = tail.data() + i;
        if (std::memcmp(e, "PK\x05\x06", 4) == 0 &&
            static_cast<std::uint64_t>(i) + 22 + Le16(e + 20) == window) {
            at = i;
            break;
        }
    }
    if (at < 0) return false;
    const std::uint8_t* end = tail.data() + at;
    const std::uint64_t members = Le16(end + 10);
    const std::uint64_t dirSize = Le32(end + 12), dirOffset = Le32(end + 16);
    if (dirOffset + dirSize > size) return false;
    std::uint64_t pos = dirOffset;
    for (std::uint64_t m = 0; m < members; ++m) {
        std::uint8_t central[46];
        if (pos + 46 > dirOffset + dirSize ||
            !file.Read(static_cast<std::int64_t>(pos), central, 46) ||
            std::memcmp(central, "PK\x01\x02", 4) != 0)
            return false;
        const std::uint64_t local = Le32(central + 42);
        std::uint8_t header[30];
        if (local + 30 > size || !file.Read(static_cast<std::int64_t>(local), header, 30) ||
            std::memcmp(header, "PK\x03\x04", 4) != 0 || Le16(header + 26) != Le16(central + 28))
            return false;
        if (!ZipMemberCrcHolds(file, size, central,
                               local + 30 + Le16(header + 26) + Le16(header + 28), inflated))
            return false;
        pos += 46 + Le16(central + 28) + Le16(central + 30) + Le16(central + 32);
    }
    return true;
}

}  // namespace

bool HasEndRule(const std::uint8_t* h, std::size_t n) {
    return (n >= 3 && h[0] == 0xFF && h[1] == 0xD8 && h[2] == 0xFF) ||
           Starts(h, n, "\x89PNG\r\n\x1A\n", 8) || Starts(h, n, "GIF87a", 6) ||
           Starts(h, n, "GIF89a", 6) || Starts(h, n, "BM", 2) || Starts(h, n, "%PDF", 4) ||
           Starts(h, n, "PK\x03\x04", 4) || Starts(h, n, "RIFF", 4) ||
           Starts(h, n, "SQLite format 3", 16) || Starts(h, n, "7z\xBC\xAF\x27\x1C", 6) ||
           Starts(h, n, "Rar!\x1A\x07", 6) || Starts(h, n, "ID3", 3) || Starts(h, n, "ftyp", 4, 4);
}

bool FormatHoldsTo(const VolumeView& file, std::uint64_t size, std::uint64_t* inflated) {
    if (size == 0) return false;
    const auto limit = static_cast<std::int64_t>(size);
    std::optional<std::int64_t> end = FindTrueEnd(file, 0, limit);
    if (!end || *end != limit) return false;
    std::uint8_t head[8] = {};
    file.Read(0, head, 8);
    if (std::memcmp(head, "\x89PNG\r\n\x1A\n", 8) == 0) return PngChunksSound(file, size);
    std::uint64_t ignored = 0;
    if (std::memcmp(head, "PK\x03\x04", 4) == 0)
        return ZipMembersSound(file, size, inflated ? *inflated : ignored);
    return true;
}

}  // namespace tarnwick
