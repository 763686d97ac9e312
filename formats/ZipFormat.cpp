// ZIP: local headers with their data, the central directory and the end
// record (ZIP64 too); the members tell Office Open XML, OpenDocument, EPUB and
// JAR files apart. A whole archive is proved by its members' CRC-32s; a
// fragmented one is put together again by its records (ZipReassembly.cpp).
#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "core/Bytes.h"
#include "formats/CandidateBytes.h"
#include "formats/FormatDescriptor.h"
#include "formats/Zip.h"

namespace tarnwick {
namespace {

bool StartsWith(const std::string& text, std::string_view prefix) {
    return text.compare(0, prefix.size(), prefix) == 0;
}

// The extension the members prove: Office Open XML by its part folders,
// OpenDocument and EPUB by the "mimetype" member's contents, JAR by its manifest.
struct ZipKind {
    std::string extension;
    void Member(CandidateBytes& b, const std::string& name, std::int64_t data, std::int64_t size,
                int method) {
        if (!extension.empty() && extension != "office") return;
        if (name == "[Content_Types].xml") extension = "office";
        if (extension == "office") {
            if (StartsWith(name, "word/"))
                extension = "docx";
            else if (StartsWith(name, "xl/"))
                extension = "xlsx";
            else if (StartsWith(name, "ppt/"))
                extension = "pptx";
            return;
        }
        if (name == "META-INF/MANIFEST.MF") extension = "jar";
        if (name == "mimetype" && method == 0 && size > 0 && size < 100) {
            std::string type(static_cast<std::size_t>(size), '\0');
            b.Get(data, reinterpret_cast<std::uint8_t*>(type.data()), size);
            static constexpr std::pair<std::string_view, std::string_view> kTypes[] = {
                {"application/vnd.oasis.opendocument.text", "odt"},
                {"application/vnd.oasis.opendocument.spreadsheet", "ods"},
                {"application/vnd.oasis.opendocument.presentation", "odp"},
                {"application/vnd.oasis.opendocument.graphics", "odg"},
                {"application/epub+zip", "epub"}};
            for (const auto& [mime, ext] : kTypes)
                if (type == mime) extension = ext;
        }
    }
    std::string Result() const { return extension == "office" ? "" : extension; }
};

}  // namespace

CheckResult CheckZip(CandidateBytes& b) {
    if (!b.Matches(0, "PK\x03\x04")) return NotThisFormat();
    ZipKind kind;
    std::int64_t pos = 0;
    std::int64_t members = 0;
    // Local headers with their data, back to back.
    while (b.Matches(pos, "PK\x03\x04")) {
        std::uint8_t h[30];
        if (!b.Get(pos, h, 30)) return Partial(pos, kind.Result());
        const int flags = Le16(h + 6), method = Le16(h + 8);
        std::int64_t compressed = Le32(h + 18);
        const std::int64_t nameLength = Le16(h + 26), extraLength = Le16(h + 28);
        std::string name(static_cast<std::size_t>(nameLength), '\0');
        if (!b.Get(pos + 30, reinterpret_cast<std::uint8_t*>(name.data()), nameLength))
            return Partial(pos, kind.Result());
        std::int64_t data = pos + 30 + nameLength + extraLength;
        if (compressed == 0xFFFFFFFF) {  // ZIP64: the size is in the extra field
            for (std::int64_t e = pos + 30 + nameLength; e + 4 <= data;) {
                const auto id = b.Le16At(e), size = b.Le16At(e + 2);
                if (!id || !size) break;
                if (*id == 1 && *size >= 16)
                    compressed = static_cast<std::int64_t>(b.Le64At(e + 12).value_or(0));
                e += 4 + *size;
            }
        }
        std::int64_t next;
        if ((flags & 8) && compressed == 0) {
            // Sizes follow the data in a descriptor: the next record starts the rest.
            std::int64_t at = data;
            const std::int64_t reach = data + (std::int64_t{64} << 20);
            for (;;) {
                at = b.Find("PK", at, reach);
                if (at < 0) return Partial(pos, kind.Result());
                if (b.Matches(at, "PK\x07\x08") || b.Matches(at, "PK\x03\x04") ||
                    b.Matches(at, "PK\x01\x02"))
                    break;
                ++at;
            }
            next = at;
            if (b.Matches(next, "PK\x07\x08")) {
                const bool zip64 =
                    b.Matches(next + 24, "PK\x03\x04") || b.Matches(next + 24, "PK\x01\x02");
                next += zip64 ? 24 : 16;
            }
        } else {
            if (!b.Has(data, compressed)) return Partial(pos, kind.Result());
            next = data + compressed;
            if (flags & 8) next += b.Matches(next, "PK\x07\x08") ? 16 : 12;
        }
        kind.Member(b, name, data, compressed, method);
        pos = next;
        ++members;
    }
    // The central directory, one entry per member.
    const std::int64_t directory = pos;
    std::int64_t entries = 0;
    while (b.Matches(pos, "PK\x01\x02")) {
        std::uint8_t h[46];
        if (!b.Get(pos, h, 46)) return Partial(directory, kind.Result());
        pos += ZipDirectoryEntryLength(h);
        ++entries;
    }
    if (entries == 0 || entries < members) return Partial(directory, kind.Result());
    if (b.Matches(pos, "PK\x06\x06")) {  // ZIP64 end record and its locator
        auto size = b.Le64At(pos + 4);
        if (!size || *size > (1u << 20)) return Partial(directory, kind.Result());
        pos += 12 + static_cast<std::int64_t>(*size);
        if (b.Matches(pos, "PK\x06\x07")) pos += 20;
    }
    std::uint8_t end[22];
    if (!b.Matches(pos, "PK\x05\x06") || !b.Get(pos, end, 22))
        return Partial(directory, kind.Result());
    const std::int64_t directorySize = Le32(end + 12), directoryOffset = Le32(end + 16);
    if (directorySize != 0xFFFFFFFF && directoryOffset != 0xFFFFFFFF &&
        (directoryOffset != directory || directorySize != pos - directory) &&
        Le16(end + 10) != 0xFFFF)
        return Partial(directory, kind.Result());
    const std::int64_t finish = pos + 22 + Le16(end + 20);
    if (finish > b.size()) return Partial(b.size(), kind.Result());
    return Complete(finish, kind.Result());
}

namespace {

// A member whose stored CRC-32 cannot be checked cheaply (ZIP64 sizes, a
// method other than stored or deflate, more than this inflated by one check
// of the archive with it) is taken on its headers alone.
constexpr std::uint64_t kMaxInflatedBytes = 256ull << 20;

// The member's data, stored or inflated, gives the CRC-32 its central
// directory entry holds: someone else's cluster inside the data fails here,
// where the headers at both ends of the file pass.
bool ZipMemberCrcHolds(const ReadFileAt& read, std::uint64_t size, const std::uint8_t* central,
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
        if (!read(static_cast<std::int64_t>(dataStart + done), in.data(),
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
bool ZipMembersSound(const ReadFileAt& read, std::uint64_t size, std::uint64_t& inflated) {
    if (size < 22) return false;
    // The end record's comment is at most 65535 bytes; find the record.
    const std::uint64_t window = std::min<std::uint64_t>(size, 22 + 65535);
    std::vector<std::uint8_t> tail(static_cast<std::size_t>(window));
    if (!read(static_cast<std::int64_t>(size - window), tail.data(),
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
        if (pos + 46 > dirOffset + dirSize || !read(static_cast<std::int64_t>(pos), central, 46) ||
            std::memcmp(central, "PK\x01\x02", 4) != 0)
            return false;
        const std::uint64_t local = Le32(central + 42);
        std::uint8_t header[30];
        if (local + 30 > size || !read(static_cast<std::int64_t>(local), header, 30) ||
            std::memcmp(header, "PK\x03\x04", 4) != 0 || Le16(header + 26) != Le16(central + 28))
            return false;
        if (!ZipMemberCrcHolds(read, size, central,
                               local + 30 + Le16(header + 26) + Le16(header + 28), inflated))
            return false;
        pos += ZipDirectoryEntryLength(central);
    }
    return true;
}

constexpr std::string_view kExtensions[] = {"zip", "docx", "xlsx", "pptx",
                                            "odt", "ods",  "odp",  "jar"};
constexpr DefaultSignature kSignatures[] = {
    {.extension = "zip", .header = "50,4B,03,04", .maxSize = 209715200},
};
constexpr Magic kMagics[] = {{0, "PK\x03\x04"}};

}  // namespace

extern constinit const FormatDescriptor kZipFormat{
    .name = "ZIP",
    .category = "Archives (ZIP, Office, ODF, JAR)",
    .extensions = kExtensions,
    .signatures = kSignatures,
    .magics = kMagics,
    .check = CheckZip,
    .reassemble = ReassembleZip,
    .provesWhole = ZipMembersSound,
    .choosesDeletedLayouts = true,
};

}  // namespace tarnwick
