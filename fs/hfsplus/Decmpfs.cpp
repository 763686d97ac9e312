/*
 * Decodes a decmpfs-compressed file to a sink. For odd types, the payload after the 16-byte
 * attribute header is decoded as one unit. For even types, a chunk table is read from the resource
 * fork, and each chunk is decoded into one unit of at most 64 KiB. A unit that fails or falls
 * short is padded with zeros and passed on before the next chunk is read. DecodeUnit serves every
 * method, including units stored raw behind a marker byte.
 */
#include "fs/hfsplus/Decmpfs.h"

#include <zlib.h>

#include <algorithm>
#include <cstring>

#include "core/Bytes.h"
#include "fs/hfsplus/Lzfse.h"
#include "fs/hfsplus/Lzvn.h"

namespace tarnwick {
namespace {

// The uncompressed size of every unit in the resource fork but the last.
constexpr std::uint64_t kUnit = 65536;
// A unit stored uncompressed takes a marker byte more than the unit; no
// honest chunk is much larger.
constexpr std::uint64_t kMaxChunk = 2 * kUnit + 64;
// The most units a chunk table may name: a table is read whole, and a file
// of this many units is 256 GiB.
constexpr std::uint64_t kMaxUnits = 1u << 22;

enum class Method { Stored, Zlib, Lzvn, Lzfse, Other };

Method MethodOf(std::uint32_t type) {
    // Types pair up by method: 1 and 2 stored, 3 and 4 zlib, 7 and 8 LZVN, 11 and 12 LZFSE. For
    // example, type 4 gives (4+1)/2 = 2, which is zlib.
    switch ((type + 1) / 2) {
        case 1:
            return Method::Stored;
        case 2:
            return Method::Zlib;
        case 4:
            return Method::Lzvn;
        case 6:
            return Method::Lzfse;
        default:
            return Method::Other;
    }
}

// Decodes one unit (or an inline payload) into `out`, at most `limit` bytes.
// False with `why` when the data do not decode.
bool DecodeUnit(Method method, const std::uint8_t* data, std::size_t count,
                std::vector<std::uint8_t>& out, std::size_t limit, std::string& why) {
    out.clear();
    // An empty unit is right only when nothing is expected.
    if (count == 0) return limit == 0;
    // A unit that would not compress is stored after a marker byte.
    const bool stored = method == Method::Stored ||
                        (method == Method::Zlib && (data[0] & 0x0F) == 0x0F) ||
                        ((method == Method::Lzvn || method == Method::Lzfse) && data[0] == 0x06);
    // A zlib stream's first byte holds compression method 8 in its low nibble, so 0x0F cannot
    // start one. The marker is skipped and at most `limit` bytes are copied.
    if (stored) {
        const std::size_t skip = method == Method::Stored ? 0 : 1;
        out.assign(data + skip, data + skip + std::min(count - skip, limit));
        return true;
    }
    if (method == Method::Zlib) {
        z_stream z{};
        if (inflateInit(&z) != Z_OK) {
            why = "compressed (zlib), which could not be started";
            return false;
        }
        z.next_in = const_cast<Bytef*>(data);
        z.avail_in = static_cast<uInt>(count);
        std::uint8_t piece[16384];
        int status = Z_OK;
        // Inflation stops at the limit even if the stream goes on, and output past it in the last
        // piece is discarded.
        while (status == Z_OK && out.size() < limit) {
            z.next_out = piece;
            z.avail_out = sizeof piece;
            status = inflate(&z, Z_NO_FLUSH);
            const std::size_t produced = sizeof piece - z.avail_out;
            out.insert(out.end(), piece, piece + std::min(produced, limit - out.size()));
            // Z_BUF_ERROR after some output keeps the loop going; with no output it ends the loop
            // as a failure.
            if (status == Z_BUF_ERROR && produced > 0) status = Z_OK;
        }
        inflateEnd(&z);
        // A stream cut short still counts as decoded once it filled the limit; the LZVN and LZFSE
        // branches accept the same.
        if (status == Z_STREAM_END || out.size() >= limit) return true;
        why = "its zlib data are damaged";
        return false;
    }
    if (method == Method::Lzvn) {
        if (LzvnDecode(data, count, out, limit) || out.size() >= limit) return true;
        why = "its LZVN data are damaged";
        return false;
    }
    if (method == Method::Lzfse) {
        if (LzfseDecode(data, count, out, limit) == LzfseResult::Whole || out.size() >= limit)
            return true;
        why = "its LZFSE data are damaged";
        return false;
    }
    why = "compressed in a way this reader does not know";
    return false;
}

}  // namespace

std::optional<DecmpfsHeader> ReadDecmpfsHeader(const std::vector<std::uint8_t>& attribute) {
    // The magic is followed by the little-endian type at byte 4 and the size at byte 8.
    if (attribute.size() < 16 || std::memcmp(attribute.data(), "fpmc", 4) != 0) return std::nullopt;
    return DecmpfsHeader{Le32(attribute.data() + 4), Le64(attribute.data() + 8)};
}

std::string DecmpfsMethod(std::uint32_t type) {
    switch (MethodOf(type)) {
        case Method::Stored:
            return "stored";
        case Method::Zlib:
            return "zlib";
        case Method::Lzvn:
            return "LZVN";
        case Method::Lzfse:
            return "LZFSE";
        case Method::Other:
            break;
    }
    return "type " + std::to_string(type);
}

bool DecmpfsDecodes(std::uint32_t type) {
    return MethodOf(type) != Method::Other && type != 2;
}

DecmpfsResult DecodeDecmpfs(const DecmpfsHeader& header, const std::vector<std::uint8_t>& attribute,
                            const ForkRead& resource, std::uint64_t resourceSize,
                            const DecmpfsSink& sink) {
    DecmpfsResult result;
    auto fail = [&](const std::string& why) {
        // Only the first failure's reason is kept; later failures only keep `whole` false.
        if (result.whole) result.reason = why;
        result.whole = false;
    };
    const Method method = MethodOf(header.type);
    if (!DecmpfsDecodes(header.type)) {
        fail("compressed (" + DecmpfsMethod(header.type) + "), not supported");
        return result;
    }
    std::vector<std::uint8_t> out;
    std::string why;
    if (!DecmpfsInResourceFork(header.type)) {
        const std::uint8_t* payload = attribute.data() + 16;
        const std::size_t count = attribute.size() - 16;
        // The stated size never sizes a buffer: no payload this small can
        // decode to more than a few hundred times its length.
        const std::size_t limit = static_cast<std::size_t>(
            std::min<std::uint64_t>(header.size, static_cast<std::uint64_t>(count) * 272 + 64));
        // The limit caps the output: a 10-byte payload may give at most 10*272+64 = 2784 bytes,
        // whatever size the header states.
        if (!DecodeUnit(method, payload, count, out, limit, why)) fail(why);
        // Whatever decoded reaches the sink even when decoding failed, but an empty output is not
        // passed on.
        result.sinkOk = out.empty() || sink(out.data(), out.size());
        if (out.size() < header.size)
            fail(why.empty() ? "the compressed data end before the file's size" : why);
        return result;
    }

    // The chunk table: zlib keeps it behind the resource fork's header, the
    // others at the fork's start as a list of offsets.
    std::vector<std::pair<std::uint64_t, std::uint64_t>> chunks;  // fork offset, length
    // Rounds up: a 150000-byte file has 3 units, of 65536, 65536 and 18928 bytes.
    const std::uint64_t units = (header.size + kUnit - 1) / kUnit;
    std::uint8_t word[8];
    if (method == Method::Zlib) {
        if (!resource(0, word, 4)) {
            fail("its resource fork cannot be read");
            return result;
        }
        // The fork's first 4 bytes, big-endian, give the data's offset. The table follows a 4-byte
        // field there, and chunk offsets in it count from `table`.
        const std::uint64_t table = static_cast<std::uint64_t>(Be32(word)) + 4;
        if (!resource(table, word, 4)) {
            fail("its chunk table lies past the resource fork");
            return result;
        }
        // The count read from disk is capped by kMaxUnits and by the units the size needs, so it
        // cannot size a huge read.
        const std::uint64_t count = std::min<std::uint64_t>({Le32(word), kMaxUnits, units});
        std::vector<std::uint8_t> entries(static_cast<std::size_t>(count * 8));
        if (count > 0 && (table + 4 + count * 8 > resourceSize ||
                          !resource(table + 4, entries.data(), entries.size()))) {
            fail("its chunk table lies past the resource fork");
            return result;
        }
        for (std::uint64_t i = 0; i < count; ++i)
            chunks.push_back(
                {table + Le32(entries.data() + 8 * i), Le32(entries.data() + 8 * i + 4)});
    } else {
        if (!resource(0, word, 4)) {
            fail("its resource fork cannot be read");
            return result;
        }
        // The first offset also ends the offset list: 16 means four offsets, bounding three
        // chunks.
        const std::uint64_t first = Le32(word);
        if (first < 8 || first % 4 != 0 || first > resourceSize) {
            fail("its chunk table lies past the resource fork");
            return result;
        }
        const std::uint64_t count = std::min<std::uint64_t>({first / 4 - 1, kMaxUnits, units});
        // Holds count+1 offsets, since each chunk ends where the next one begins.
        std::vector<std::uint8_t> offsets(static_cast<std::size_t>((count + 1) * 4));
        if (!resource(0, offsets.data(), offsets.size())) {
            fail("its chunk table lies past the resource fork");
            return result;
        }
        for (std::uint64_t i = 0; i < count; ++i) {
            const std::uint64_t a = Le32(offsets.data() + 4 * i),
                                b = Le32(offsets.data() + 4 * i + 4);
            // A decreasing pair gets a length over kMaxChunk, so the chunk is rejected below and
            // zero-filled.
            chunks.push_back({a, b >= a ? b - a : kMaxChunk + 1});
        }
    }

    std::vector<std::uint8_t> raw;
    std::uint64_t written = 0;
    for (std::uint64_t i = 0; i < chunks.size() && written < header.size; ++i) {
        const std::uint64_t expected = std::min(kUnit, header.size - written);
        const auto [offset, length] = chunks[static_cast<std::size_t>(i)];
        bool decoded = false;
        if (length > kMaxChunk || offset + length > resourceSize) {
            fail("a chunk of its compressed data lies past the resource fork");
        } else {
            raw.resize(static_cast<std::size_t>(length));
            if (!resource(offset, raw.data(), length)) {
                fail("its resource fork cannot be read whole");
            } else if (!DecodeUnit(method, raw.data(), raw.size(), out,
                                   static_cast<std::size_t>(expected), why)) {
                fail(why);
            } else {
                decoded = true;
            }
        }
        // A failed chunk drops any partial output, so its unit is all zeros.
        if (!decoded) out.clear();
        // A unit short of its size keeps the next ones in place with zeros.
        if (out.size() < expected) {
            if (decoded) fail("a chunk of its compressed data decodes short");
            out.resize(static_cast<std::size_t>(expected), 0);
        }
        // A refusing sink ends decoding at once and leaves `whole` and `reason` as they were.
        if (!sink(out.data(), out.size())) {
            result.sinkOk = false;
            return result;
        }
        written += out.size();
    }
    // A table with too few chunks leaves the file short.
    if (written < header.size) fail("its chunk table ends before the file's size");
    return result;
}

}  // namespace tarnwick
