// Structure checks of ZIP (local headers, central directory, end record; the
// members tell Office and OpenDocument files apart), 7z (start header CRC and
// the next header), RAR 1.5-5 (blocks to the end block) and gzip (the deflate
// stream inflated to its trailer).
#include <zlib.h>

#include <cstring>
#include <string>

#include "core/Bytes.h"
#include "raw/FormatChecks.h"

namespace tarnwick {
namespace {

// Walks a candidate archive's structure through CandidateBytes to decide whether it is whole and
// where it ends. Each check returns NotThisFormat when its signature is not at offset 0, Complete
// with the end offset when the structure closes, and Partial with an offset up to which the
// structure held otherwise. ZIP walks the local headers, then the central directory, then the end
// record, while ZipKind watches member names to pick an extension. 7z checks its two CRCs, RAR
// picks the 4.x or 5 block walk by its marker, and gzip is fed to zlib until the stream ends.
bool StartsWith(const std::string& text, std::string_view prefix) {
    return text.compare(0, prefix.size(), prefix) == 0;
}

// The extension the members prove: Office Open XML by its part folders,
// OpenDocument and EPUB by the "mimetype" member's contents, JAR by its manifest.
struct ZipKind {
    // Empty until a member decides. "office" is an in-between state after [Content_Types].xml,
    // kept until a word/, xl/ or ppt/ part names the application.
    std::string extension;
    // Called once per local header, in archive order. Once an extension other than "office" is
    // set, later members change nothing, so the first proof wins.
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
        // Only a stored (method 0) mimetype under 100 bytes is read, because only then are its
        // bytes at `data` the plain type text.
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
    // An Office package whose parts never named an application gives no extension.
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
        // A header cut off by the end of the bytes leaves the file partial at this member's start,
        // keeping whatever kind earlier members proved.
        if (!b.Get(pos, h, 30)) return Partial(pos, kind.Result());
        const int flags = Le16(h + 6), method = Le16(h + 8);
        std::int64_t compressed = Le32(h + 18);
        const std::int64_t nameLength = Le16(h + 26), extraLength = Le16(h + 28);
        std::string name(static_cast<std::size_t>(nameLength), '\0');
        if (!b.Get(pos + 30, reinterpret_cast<std::uint8_t*>(name.data()), nameLength))
            return Partial(pos, kind.Result());
        std::int64_t data = pos + 30 + nameLength + extraLength;
        if (compressed == 0xFFFFFFFF) {  // ZIP64: the size is in the extra field
            // Walks the extra field's id/size records up to where the data starts. Id 1 is the
            // ZIP64 field, whose compressed size follows the 8-byte uncompressed size, hence e +
            // 12.
            for (std::int64_t e = pos + 30 + nameLength; e + 4 <= data;) {
                const auto id = b.Le16At(e), size = b.Le16At(e + 2);
                // A record header that cannot be read stops the walk and keeps the size already
                // found.
                if (!id || !size) break;
                if (*id == 1 && *size >= 16)
                    compressed = static_cast<std::int64_t>(b.Le64At(e + 12).value_or(0));
                e += 4 + *size;
            }
        }
        std::int64_t next;
        // Flag bit 3 with a zero size means the size is only in the descriptor after the data, so
        // the data's end has to be found by searching.
        if ((flags & 8) && compressed == 0) {
            // Sizes follow the data in a descriptor: the next record starts the rest.
            std::int64_t at = data;
            // The search reaches at most 64 MiB past the data start. A member with no record found
            // in that span leaves the file partial.
            const std::int64_t reach = data + (std::int64_t{64} << 20);
            for (;;) {
                at = b.Find("PK", at, reach);
                if (at < 0) return Partial(pos, kind.Result());
                // A lone "PK" inside compressed data is stepped over. Only a descriptor, local
                // header or central directory signature ends the search.
                if (b.Matches(at, "PK\x07\x08") || b.Matches(at, "PK\x03\x04") ||
                    b.Matches(at, "PK\x01\x02"))
                    break;
                ++at;
            }
            next = at;
            // A descriptor is 16 bytes (signature, CRC, two 32-bit sizes), or 24 bytes with 64-bit
            // sizes. The 24-byte form is chosen when a record signature sits 24 bytes on.
            if (b.Matches(next, "PK\x07\x08")) {
                const bool zip64 =
                    b.Matches(next + 24, "PK\x03\x04") || b.Matches(next + 24, "PK\x01\x02");
                next += zip64 ? 24 : 16;
            }
        } else {
            // A stated size running past the available bytes leaves the file partial at this
            // member.
            if (!b.Has(data, compressed)) return Partial(pos, kind.Result());
            next = data + compressed;
            // The descriptor after known-size data is skipped: 16 bytes with its optional
            // signature, 12 without.
            if (flags & 8) next += b.Matches(next, "PK\x07\x08") ? 16 : 12;
        }
        kind.Member(b, name, data, compressed, method);
        pos = next;
        ++members;
    }
    // The central directory, one entry per member.
    const std::int64_t directory = pos;
    std::int64_t entries = 0;
    // Each central entry is 46 fixed bytes plus the name, extra and comment lengths stored at
    // offsets 28, 30 and 32.
    while (b.Matches(pos, "PK\x01\x02")) {
        std::uint8_t h[46];
        if (!b.Get(pos, h, 46)) return Partial(directory, kind.Result());
        pos += 46 + Le16(h + 28) + Le16(h + 30) + Le16(h + 32);
        ++entries;
    }
    // Fewer entries than local headers means the directory is cut short or belongs to other data.
    if (entries == 0 || entries < members) return Partial(directory, kind.Result());
    if (b.Matches(pos, "PK\x06\x06")) {  // ZIP64 end record and its locator
        auto size = b.Le64At(pos + 4);
        // A ZIP64 end record claiming more than 1 MiB is taken as broken.
        if (!size || *size > (1u << 20)) return Partial(directory, kind.Result());
        // Its size field counts the bytes after the 12-byte signature and size. The 20-byte
        // locator follows it.
        pos += 12 + static_cast<std::int64_t>(*size);
        if (b.Matches(pos, "PK\x06\x07")) pos += 20;
    }
    std::uint8_t end[22];
    if (!b.Matches(pos, "PK\x05\x06") || !b.Get(pos, end, 22))
        return Partial(directory, kind.Result());
    const std::int64_t directorySize = Le32(end + 12), directoryOffset = Le32(end + 16);
    // The end record's directory offset and size must match the walk unless either holds the ZIP64
    // marker 0xFFFFFFFF or the entry count is 0xFFFF. For example, a directory walked from 1000 to
    // 1500 needs offset 1000 and size 500.
    if (directorySize != 0xFFFFFFFF && directoryOffset != 0xFFFFFFFF &&
        (directoryOffset != directory || directorySize != pos - directory) &&
        Le16(end + 10) != 0xFFFF)
        return Partial(directory, kind.Result());
    // The end record is 22 bytes plus the comment whose length sits at offset 20.
    const std::int64_t finish = pos + 22 + Le16(end + 20);
    // A comment running past the bytes still gives Partial, at the end of the bytes.
    if (finish > b.size()) return Partial(b.size(), kind.Result());
    return Complete(finish, kind.Result());
}

// The 32-byte start header holds the CRC of its last 20 bytes at offset 8, then the next header's
// offset (12) and size (20) counted from byte 32, and that header's CRC at 28.
CheckResult CheckSevenZip(CandidateBytes& b) {
    std::uint8_t h[32];
    if (!b.Matches(0, "7z\xBC\xAF\x27\x1C")) return NotThisFormat();
    if (!b.Get(0, h, 32)) return Partial(b.size());
    // A start header failing its own CRC is partial from its very start.
    if (crc32(0, h + 12, 20) != Le32(h + 8)) return Partial(0);
    const std::uint64_t offset = Le64(h + 12), size = Le64(h + 20);
    // Both values are capped at 2^50 before they are added, so the sum below cannot overflow
    // int64.
    if (offset > (1ull << 50) || size > (1ull << 50)) return Partial(32);
    // The next header is the last thing in the archive. For example, offset 1000 and size 200 end
    // it at 32 + 1200 = 1232.
    const std::int64_t end = 32 + static_cast<std::int64_t>(offset + size);
    if (end > b.size()) return Partial(b.size());
    // An empty next header has no CRC to check.
    if (size > 0 && Crc32Of(b, 32 + static_cast<std::int64_t>(offset),
                            static_cast<std::int64_t>(size)) != Le32(h + 28))
        return Partial(32 + static_cast<std::int64_t>(offset));
    return Complete(end);
}

namespace {

// RAR5's variable integer: seven bits per byte, low bits first, with the high bit set on every
// byte but the last. For example, 0x81 0x01 gives 1 + (1 << 7) = 129. It advances pos and returns
// nullopt when the bytes run out or ten bytes pass without an end.
std::optional<std::uint64_t> ReadVint(CandidateBytes& b, std::int64_t& pos) {
    std::uint64_t value = 0;
    for (int shift = 0; shift < 64 && b.Has(pos, 1); shift += 7) {
        const std::uint8_t byte = b.At(pos++);
        value |= std::uint64_t{byte & 0x7Fu} << shift;
        if (!(byte & 0x80)) return value;
    }
    return std::nullopt;
}

// Walks RAR 1.5-4 blocks from byte 7, just past the 7-byte marker. Each head holds a 16-bit CRC, a
// type, flags and a head size, and the walk ends Complete after the end-of-archive block (type
// 0x7B).
CheckResult Rar4(CandidateBytes& b) {
    std::int64_t pos = 7;
    std::uint8_t h[7];
    while (b.Get(pos, h, 7)) {
        const std::uint8_t type = h[2];
        const std::uint16_t flags = Le16(h + 3);
        const std::int64_t headSize = Le16(h + 5);
        // A type outside 0x72 to 0x7B, or a head shorter than its own 7 fixed bytes, ends the
        // walk.
        if (headSize < 7 || type < 0x72 || type > 0x7B) return Partial(pos);
        std::int64_t size = headSize;
        // Flag 0x8000 means a 32-bit data size follows the fixed head, and it is added to the
        // block's length.
        if (flags & 0x8000) {
            auto add = b.Le32At(pos + 7);
            if (!add) return Partial(pos);
            size += *add;
        }
        // The head's CRC (low 16 bits of its CRC-32) proves the block.
        if (type != 0x7B && (Crc32Of(b, pos + 2, headSize - 2) & 0xFFFF) != Le16(h))
            return Partial(pos);
        if (!b.Has(pos, size)) return Partial(pos);
        pos += size;
        if (type == 0x7B) return Complete(pos);
    }
    // Running out of bytes before the end block leaves the file partial at the last whole block,
    // clipped to the bytes at hand.
    return Partial(std::min(pos, b.size()));
}

// Walks RAR5 blocks from byte 8. Each block is a CRC-32, a vint header size, then type, flags, an
// optional extra size (flag 1) and data size (flag 2). Type 5, the end of archive, completes the
// file.
CheckResult Rar5(CandidateBytes& b) {
    std::int64_t pos = 8;
    while (b.Has(pos, 4)) {
        std::int64_t at = pos + 4;
        auto headerSize = ReadVint(b, at);
        // A header size of zero or above 2 MiB is taken as not RAR.
        if (!headerSize || *headerSize == 0 || *headerSize > (1u << 21)) return Partial(pos);
        const std::int64_t bodyStart = at;
        // The CRC covers the size vint and the header it counts, so its length is the vint's bytes
        // plus headerSize.
        if (Crc32Of(b, pos + 4, bodyStart - (pos + 4) + static_cast<std::int64_t>(*headerSize)) !=
            b.Le32At(pos).value_or(0))
            return Partial(pos);
        auto type = ReadVint(b, at);
        auto flags = ReadVint(b, at);
        if (!type || !flags || *type == 0 || *type > 5) return Partial(pos);
        if ((*flags & 1) && !ReadVint(b, at)) return Partial(pos);
        std::uint64_t dataSize = 0;
        if (*flags & 2) {
            auto size = ReadVint(b, at);
            if (!size || *size > (1ull << 50)) return Partial(pos);
            dataSize = *size;
        }
        // The next block starts headerSize past the vint, plus the data. For example, a vint
        // ending at 12 with headerSize 30 and dataSize 100 gives 142.
        const std::int64_t next = bodyStart + static_cast<std::int64_t>(*headerSize + dataSize);
        if (next > b.size()) return Partial(pos);
        pos = next;
        if (*type == 5) return Complete(pos);
    }
    return Partial(std::min(pos, b.size()));
}

}  // namespace

CheckResult CheckRar(CandidateBytes& b) {
    // The byte after "Rar!\x1A\x07" picks the layout: 0 for RAR 1.5-4, 1 then 0 for RAR5.
    if (b.Matches(0, std::string_view("Rar!\x1A\x07\x00", 7))) return Rar4(b);
    if (b.Matches(0, std::string_view("Rar!\x1A\x07\x01\x00", 8))) return Rar5(b);
    return NotThisFormat();
}

// Inflates the whole member only to learn where its trailer ends. The output is thrown away.
CheckResult CheckGzip(CandidateBytes& b) {
    if (!b.Matches(0, "\x1F\x8B\x08")) return NotThisFormat();
    z_stream z{};
    // A window of 15 plus 16 makes zlib parse and check the gzip header and trailer itself.
    if (inflateInit2(&z, 16 + 15) != Z_OK) return NotThisFormat();
    std::uint8_t out[16384];
    std::int64_t pos = 0;
    int status = Z_OK;
    // Feeds views of at most 64 KiB until the stream ends, zlib reports an error, or the bytes run
    // out.
    while (status == Z_OK && pos < b.size()) {
        std::int64_t available = 0;
        const std::uint8_t* p = b.View(pos, available);
        available = std::min<std::int64_t>(available, 65536);
        z.next_in = const_cast<Bytef*>(p);
        z.avail_in = static_cast<uInt>(available);
        while (z.avail_in > 0 && status == Z_OK) {
            z.next_out = out;
            z.avail_out = sizeof out;
            status = inflate(&z, Z_NO_FLUSH);
            // Z_BUF_ERROR only means no progress with this call, so it is not taken as failure.
            if (status == Z_BUF_ERROR) status = Z_OK;
        }
        // Only the consumed input advances pos, so after the stream ends pos is the byte after the
        // trailer.
        pos += available - z.avail_in;
    }
    inflateEnd(&z);
    if (status == Z_STREAM_END) return Complete(pos);
    return Partial(pos);
}

}  // namespace tarnwick
