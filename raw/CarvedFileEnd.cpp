#include "raw/CarvedFileEnd.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstring>
#include <string_view>
#include <vector>

#include "core/Bytes.h"
#include "disk/VolumeView.h"

namespace tarnwick {
namespace {

// Random access to the item's bytes through one bounded cached block.
class ItemBytes {
  public:
    static constexpr std::int64_t kBlock = 256 * 1024;

    ItemBytes(const VolumeView& volume, std::int64_t start, std::int64_t size)
        : volume_(volume), start_(start), size_(size), block_(kBlock) {}

    std::int64_t size() const { return size_; }
    bool Has(std::int64_t pos, std::int64_t count) const {
        return pos >= 0 && count >= 0 && pos <= size_ && count <= size_ - pos;
    }
    std::uint8_t At(std::int64_t pos) {
        if (pos < blockAt_ || pos >= blockAt_ + blockLength_) Load(pos);
        return block_[static_cast<std::size_t>(pos - blockAt_)];
    }
    // Copies `count` (at most 16) bytes at `pos`; false when they are not all inside.
    bool Get(std::int64_t pos, std::uint8_t* out, int count) {
        if (!Has(pos, count)) return false;
        for (int i = 0; i < count; ++i) out[i] = At(pos + i);
        return true;
    }
    std::optional<std::uint32_t> Be32At(std::int64_t pos) {
        std::uint8_t b[4];
        if (!Get(pos, b, 4)) return std::nullopt;
        return Be32(b);
    }
    std::optional<std::uint32_t> Le32At(std::int64_t pos) {
        std::uint8_t b[4];
        if (!Get(pos, b, 4)) return std::nullopt;
        return Le32(b);
    }
    // The first position at or after `from` where `text` starts, or -1.
    std::int64_t Find(std::string_view text, std::int64_t from) {
        const auto n = static_cast<std::int64_t>(text.size());
        for (std::int64_t pos = std::max<std::int64_t>(from, 0); pos + n <= size_;) {
            Load(pos);
            const auto* begin = block_.data();
            const void* hit =
                memmem(begin, static_cast<std::size_t>(blockLength_), text.data(), text.size());
            if (hit) return pos + (static_cast<const std::uint8_t*>(hit) - begin);
            if (pos + blockLength_ >= size_) break;
            pos += blockLength_ - (n - 1);  // a match may straddle two blocks
        }
        return -1;
    }
    // The first byte `value` at or after `from`, or -1.
    std::int64_t FindByte(std::uint8_t value, std::int64_t from) {
        for (std::int64_t pos = from; pos < size_;) {
            if (pos < blockAt_ || pos >= blockAt_ + blockLength_) Load(pos);
            const auto offset = static_cast<std::size_t>(pos - blockAt_);
            const void* hit = std::memchr(block_.data() + offset, value,
                                          static_cast<std::size_t>(blockLength_) - offset);
            if (hit) return blockAt_ + (static_cast<const std::uint8_t*>(hit) - block_.data());
            pos = blockAt_ + blockLength_;
        }
        return -1;
    }
    bool Matches(std::int64_t pos, std::string_view text) {
        if (!Has(pos, static_cast<std::int64_t>(text.size()))) return false;
        for (std::size_t i = 0; i < text.size(); ++i)
            if (At(pos + static_cast<std::int64_t>(i)) != static_cast<std::uint8_t>(text[i]))
                return false;
        return true;
    }

  private:
    void Load(std::int64_t pos) {
        blockAt_ = pos;
        blockLength_ = std::min(kBlock, size_ - pos);
        volume_.Read(start_ + pos, block_.data(), blockLength_);
    }

    const VolumeView& volume_;
    std::int64_t start_;
    std::int64_t size_;
    std::vector<std::uint8_t> block_;
    std::int64_t blockAt_ = 0;
    std::int64_t blockLength_ = 0;
};

using End = std::optional<std::int64_t>;

End Within(ItemBytes& b, std::int64_t end) {
    if (end > 0 && end <= b.size()) return end;
    return std::nullopt;
}

End JpegEnd(ItemBytes& b) {
    std::int64_t pos = 2;
    while (b.Has(pos, 2)) {
        if (b.At(pos) != 0xFF) return std::nullopt;
        std::uint8_t marker = b.At(pos + 1);
        if (marker == 0xFF) {  // fill byte
            ++pos;
            continue;
        }
        if (marker == 0xD9) return pos + 2;
        if ((marker >= 0xD0 && marker <= 0xD7) || marker == 0x01) {
            pos += 2;
            continue;
        }
        if (marker == 0x00 || marker == 0xD8) return std::nullopt;
        if (!b.Has(pos + 2, 2)) return std::nullopt;
        // A segment's length covers itself; APP1 (with an EXIF thumbnail and
        // its own end-of-image marker) is skipped whole.
        std::int64_t length = (b.At(pos + 2) << 8) | b.At(pos + 3);
        if (length < 2) return std::nullopt;
        pos += 2 + length;
        if (marker != 0xDA) continue;
        // Entropy-coded data: runs to the next marker that is not a stuffed
        // zero or a restart marker.
        for (;;) {
            pos = b.FindByte(0xFF, pos);
            if (pos < 0 || !b.Has(pos, 2)) return std::nullopt;
            std::uint8_t next = b.At(pos + 1);
            if (next != 0x00 && !(next >= 0xD0 && next <= 0xD7) && next != 0xFF) break;
            pos += next == 0xFF ? 1 : 2;
        }
    }
    return std::nullopt;
}

End PngEnd(ItemBytes& b) {
    std::int64_t pos = 8;
    while (auto length = b.Be32At(pos)) {
        if (*length > 0x7FFFFFFFu) return std::nullopt;
        bool iend = b.Matches(pos + 4, "IEND");
        pos += 12 + static_cast<std::int64_t>(*length);
        if (iend) return Within(b, pos);
        if (pos > b.size()) return std::nullopt;
    }
    return std::nullopt;
}

// Skips GIF data sub-blocks; returns the position after the terminator.
std::optional<std::int64_t> SkipSubBlocks(ItemBytes& b, std::int64_t pos) {
    while (b.Has(pos, 1)) {
        std::uint8_t size = b.At(pos);
        pos += 1 + size;
        if (size == 0) return pos;
    }
    return std::nullopt;
}

End GifEnd(ItemBytes& b) {
    if (!b.Has(0, 13)) return std::nullopt;
    std::int64_t pos = 13;
    std::uint8_t flags = b.At(10);
    if (flags & 0x80) pos += 3 * (std::int64_t{1} << ((flags & 7) + 1));
    while (b.Has(pos, 1)) {
        std::uint8_t kind = b.At(pos);
        if (kind == 0x3B) return pos + 1;
        if (kind == 0x21) {
            auto next = SkipSubBlocks(b, pos + 2);
            if (!next) return std::nullopt;
            pos = *next;
        } else if (kind == 0x2C) {
            if (!b.Has(pos, 10)) return std::nullopt;
            std::uint8_t local = b.At(pos + 9);
            pos += 10;
            if (local & 0x80) pos += 3 * (std::int64_t{1} << ((local & 7) + 1));
            auto next = SkipSubBlocks(b, pos + 1);  // after the LZW code size
            if (!next) return std::nullopt;
            pos = *next;
        } else {
            return std::nullopt;
        }
    }
    return std::nullopt;
}

bool IsDigit(std::uint8_t c) {
    return c >= '0' && c <= '9';
}

// Whether the "%%EOF" at `eof` closes this file: "startxref" just before it
// names an offset before it where a cross-reference table ("xref") or stream
// ("N G obj") starts. "%%EOF" in unrelated data fails this.
bool ClosesThisPdf(ItemBytes& b, std::int64_t eof) {
    const std::int64_t from = std::max<std::int64_t>(0, eof - 48);
    std::int64_t at = b.Find("startxref", from);
    if (at < 0 || at >= eof) return false;
    std::int64_t pos = at + 9;
    while (pos < eof && !IsDigit(b.At(pos))) ++pos;
    std::int64_t offset = 0;
    for (int digits = 0; pos < eof && IsDigit(b.At(pos)) && digits < 15; ++pos, ++digits)
        offset = offset * 10 + (b.At(pos) - '0');
    while (pos < eof && (b.At(pos) == '\r' || b.At(pos) == '\n' || b.At(pos) == ' ')) ++pos;
    if (pos != eof || offset <= 0 || offset >= eof) return false;
    if (b.Matches(offset, "xref")) return true;
    pos = offset;
    for (int part = 0; part < 2; ++part) {  // object and generation numbers
        if (!b.Has(pos, 1) || !IsDigit(b.At(pos))) return false;
        while (b.Has(pos, 1) && IsDigit(b.At(pos))) ++pos;
        if (!b.Has(pos, 1) || b.At(pos) != ' ') return false;
        ++pos;
    }
    return b.Matches(pos, "obj");
}

// Whether more of the same PDF follows an end: an incremental update starts
// with a cross-reference table or an object ("N G obj") right after it.
bool UpdateFollows(ItemBytes& b, std::int64_t pos) {
    for (int i = 0; i < 16 && b.Has(pos, 1) && std::isspace(b.At(pos)); ++i) ++pos;
    if (b.Matches(pos, "xref")) return true;
    for (int part = 0; part < 2; ++part) {
        if (!b.Has(pos, 1) || !IsDigit(b.At(pos))) return false;
        for (int i = 0; i < 12 && b.Has(pos, 1) && IsDigit(b.At(pos)); ++i) ++pos;
        if (!b.Has(pos, 1) || !std::isspace(b.At(pos))) return false;
        ++pos;
    }
    return b.Matches(pos, "obj");
}

// The last "%%EOF" (with its line end) that closes this file: the first one
// whose startxref points into the file, then each further one as long as an
// incremental update follows. The search stops there, so it never reads
// through whatever lies behind the file up to the item's rough length.
End PdfEnd(ItemBytes& b) {
    std::int64_t last = -1;
    for (std::int64_t eof = b.Find("%%EOF", 0); eof >= 0; eof = b.Find("%%EOF", eof + 5)) {
        if (!ClosesThisPdf(b, eof)) continue;
        last = eof + 5;
        if (b.Has(last, 1) && b.At(last) == '\r') ++last;
        if (b.Has(last, 1) && b.At(last) == '\n') ++last;
        if (!UpdateFollows(b, last)) break;
    }
    if (last < 0) return std::nullopt;
    return last;
}

// The end-of-central-directory record whose directory ends right before it
// belongs to this archive; the archive ends after its comment.
End ZipEnd(ItemBytes& b) {
    for (std::int64_t pos = b.Find("PK\x05\x06", 4); pos >= 0 && b.Has(pos, 22);
         pos = b.Find("PK\x05\x06", pos + 1)) {
        std::uint32_t directorySize = *b.Le32At(pos + 12);
        std::uint32_t directoryOffset = *b.Le32At(pos + 16);
        std::int64_t comment = b.At(pos + 20) | (b.At(pos + 21) << 8);
        if (std::int64_t{directoryOffset} + directorySize != pos) continue;
        return Within(b, pos + 22 + comment);
    }
    return std::nullopt;
}

End SqliteEnd(ItemBytes& b) {
    std::uint8_t h[32];
    if (!b.Get(0, h, 32)) return std::nullopt;
    std::int64_t pageSize = Be16(h + 16) == 1 ? 65536 : Be16(h + 16);
    std::int64_t pages = Be32(h + 28);
    if (pageSize < 512 || (pageSize & (pageSize - 1)) != 0 || pages == 0) return std::nullopt;
    return Within(b, pageSize * pages);
}

End SevenZipEnd(ItemBytes& b) {
    std::uint8_t h[32];
    if (!b.Get(0, h, 32)) return std::nullopt;
    std::uint64_t offset = Le64(h + 12), size = Le64(h + 20);
    if (offset > (1ull << 50) || size > (1ull << 50)) return std::nullopt;
    return Within(b, 32 + static_cast<std::int64_t>(offset + size));
}

bool IsTopLevelBox(ItemBytes& b, std::int64_t pos) {
    static constexpr std::array<std::string_view, 17> kTypes = {
        "ftyp", "moov", "mdat", "free", "skip", "wide", "udta", "uuid", "meta",
        "pnot", "pdin", "moof", "mfra", "sidx", "styp", "emsg", "prft"};
    for (auto type : kTypes)
        if (b.Matches(pos + 4, type)) return true;
    return false;
}

// ISO media (MP4, MOV, 3GP, M4A): top-level boxes back to back.
End IsoMediaEnd(ItemBytes& b) {
    std::int64_t pos = 0;
    while (b.Has(pos, 8) && IsTopLevelBox(b, pos)) {
        std::int64_t size = *b.Be32At(pos);
        if (size == 1) {
            auto high = b.Be32At(pos + 8), low = b.Be32At(pos + 12);
            if (!high || !low || *high > (1u << 18)) return std::nullopt;
            size = (std::int64_t{*high} << 32) | *low;
            if (size < 16) return std::nullopt;
        } else if (size < 8) {
            return std::nullopt;  // 0 runs to the end of a stream: no end known
        }
        pos += size;
    }
    return pos > 0 && pos <= b.size() ? End(pos) : std::nullopt;
}

// MPEG audio frame length in bytes, or 0 when `h` is not a frame header.
std::int64_t MpegFrameLength(const std::uint8_t* h) {
    if (h[0] != 0xFF || (h[1] & 0xE0) != 0xE0) return 0;
    const int version = (h[1] >> 3) & 3;  // 3: MPEG-1, 2: MPEG-2, 0: MPEG-2.5
    const int layer = (h[1] >> 1) & 3;    // 3: I, 2: II, 1: III
    const int bitrateIndex = h[2] >> 4, rateIndex = (h[2] >> 2) & 3, padding = (h[2] >> 1) & 1;
    if (version == 1 || layer == 0 || bitrateIndex == 0 || bitrateIndex == 15 || rateIndex == 3)
        return 0;
    static const int kBitrates[2][3][15] = {
        {{0, 32, 64, 96, 128, 160, 192, 224, 256, 288, 320, 352, 384, 416, 448},
         {0, 32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384},
         {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320}},
        {{0, 32, 48, 56, 64, 80, 96, 112, 128, 144, 160, 176, 192, 224, 256},
         {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160},
         {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160}}};
    static const int kRates[3][3] = {{11025, 12000, 8000}, {0, 0, 0}, {22050, 24000, 16000}};
    const bool mpeg1 = version == 3;
    const int rate = mpeg1 ? (rateIndex == 0   ? 44100
                              : rateIndex == 1 ? 48000
                                               : 32000)
                           : kRates[version][rateIndex];
    const std::int64_t bitrate = kBitrates[mpeg1 ? 0 : 1][3 - layer][bitrateIndex] * 1000;
    if (layer == 3) return (12 * bitrate / rate + padding) * 4;
    if (layer == 1 && !mpeg1) return 72 * bitrate / rate + padding;
    return 144 * bitrate / rate + padding;
}

End Mp3End(ItemBytes& b) {
    std::uint8_t h[10];
    if (!b.Get(0, h, 10)) return std::nullopt;
    std::int64_t pos =
        10 + ((h[6] & 0x7F) << 21 | (h[7] & 0x7F) << 14 | (h[8] & 0x7F) << 7 | (h[9] & 0x7F));
    if (h[5] & 0x10) pos += 10;  // footer
    int frames = 0;
    while (b.Get(pos, h, 4)) {
        std::int64_t length = MpegFrameLength(h);
        if (length <= 4 || !b.Has(pos, length)) break;
        pos += length;
        ++frames;
    }
    if (frames < 2) return std::nullopt;
    if (b.Matches(pos, "TAG") && b.Has(pos, 128)) pos += 128;
    return pos;
}

// RAR 1.5-4.x: blocks with a 7-byte head up to the end-of-archive block.
End Rar4End(ItemBytes& b) {
    std::int64_t pos = 7;
    std::uint8_t h[11];
    while (b.Get(pos, h, 7)) {
        const std::uint8_t type = h[2];
        const std::uint16_t flags = Le16(h + 3);
        const std::int64_t headSize = Le16(h + 5);
        if (headSize < 7) return std::nullopt;
        std::int64_t size = headSize;
        if (flags & 0x8000) {
            auto add = b.Le32At(pos + 7);
            if (!add) return std::nullopt;
            size += *add;
        }
        pos += size;
        if (type == 0x7B) return Within(b, pos);
        if (type < 0x72 || type > 0x7B) return std::nullopt;
    }
    return std::nullopt;
}

std::optional<std::uint64_t> ReadVint(ItemBytes& b, std::int64_t& pos) {
    std::uint64_t value = 0;
    for (int shift = 0; shift < 64 && b.Has(pos, 1); shift += 7) {
        std::uint8_t byte = b.At(pos++);
        value |= std::uint64_t{byte & 0x7Fu} << shift;
        if (!(byte & 0x80)) return value;
    }
    return std::nullopt;
}

// RAR 5: CRC, header size and type as variable-length numbers, optional data.
End Rar5End(ItemBytes& b) {
    std::int64_t pos = 8;
    while (b.Has(pos, 4)) {
        std::int64_t at = pos + 4;
        auto headerSize = ReadVint(b, at);
        if (!headerSize || *headerSize == 0 || *headerSize > (1u << 21)) return std::nullopt;
        const std::int64_t bodyStart = at;
        auto type = ReadVint(b, at);
        auto flags = ReadVint(b, at);
        if (!type || !flags) return std::nullopt;
        if (*flags & 1 && !ReadVint(b, at)) return std::nullopt;
        std::uint64_t dataSize = 0;
        if (*flags & 2) {
            auto size = ReadVint(b, at);
            if (!size || *size > (1ull << 50)) return std::nullopt;
            dataSize = *size;
        }
        pos = bodyStart + static_cast<std::int64_t>(*headerSize + dataSize);
        if (*type == 5) return Within(b, pos);
        if (*type == 0 || *type > 5) return std::nullopt;
    }
    return std::nullopt;
}

}  // namespace

std::optional<std::int64_t> FindTrueEnd(const VolumeView& volume, std::int64_t start,
                                        std::int64_t limit) {
    if (limit <= 0) return std::nullopt;
    ItemBytes b(volume, start, limit);
    std::uint8_t h[16] = {};
    b.Get(0, h, static_cast<int>(std::min<std::int64_t>(limit, 16)));
    End end;
    if (h[0] == 0xFF && h[1] == 0xD8 && h[2] == 0xFF) {
        end = JpegEnd(b);
    } else if (std::memcmp(h, "\x89PNG\r\n\x1A\n", 8) == 0) {
        end = PngEnd(b);
    } else if (std::memcmp(h, "GIF87a", 6) == 0 || std::memcmp(h, "GIF89a", 6) == 0) {
        end = GifEnd(b);
    } else if (h[0] == 'B' && h[1] == 'M') {
        std::int64_t size = Le32(h + 2);
        end = size >= 26 ? Within(b, size) : std::nullopt;
    } else if (std::memcmp(h, "%PDF", 4) == 0) {
        end = PdfEnd(b);
    } else if (std::memcmp(h, "PK\x03\x04", 4) == 0) {
        end = ZipEnd(b);
    } else if (std::memcmp(h, "RIFF", 4) == 0) {
        end = Within(b, std::int64_t{Le32(h + 4)} + 8);
    } else if (std::memcmp(h, "SQLite format 3", 16) == 0) {
        end = SqliteEnd(b);
    } else if (std::memcmp(h, "7z\xBC\xAF\x27\x1C", 6) == 0) {
        end = SevenZipEnd(b);
    } else if (std::memcmp(h, "Rar!\x1A\x07\x00", 7) == 0) {
        end = Rar4End(b);
    } else if (std::memcmp(h, "Rar!\x1A\x07\x01\x00", 8) == 0) {
        end = Rar5End(b);
    } else if (std::memcmp(h, "ID3", 3) == 0) {
        end = Mp3End(b);
    } else if (std::memcmp(h + 4, "ftyp", 4) == 0) {
        end = IsoMediaEnd(b);
    }
    if (end && (*end <= 0 || *end > limit)) return std::nullopt;
    return end;
}

}  // namespace tarnwick
