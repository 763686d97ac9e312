// Matroska and WebM: EBML elements, the header (whose DocType names a WebM),
// then the segment by its size or, when that is unknown (a live recording), by
// its children.
#include <optional>

#include "formats/CandidateBytes.h"
#include "formats/FormatDescriptor.h"

namespace tarnwick {
namespace {

// An EBML variable-length number at `pos` (an id keeps its marker bit).
std::optional<std::uint64_t> Vint(CandidateBytes& b, std::int64_t& pos, bool keepMarker,
                                  bool& unknown) {
    // The length comes from the leading zero bits of the first byte: 0x81 is one byte with value
    // 1, and 0x1A, with three zeros, makes a four-byte number.
    if (!b.Has(pos, 1)) return std::nullopt;
    const std::uint8_t first = b.At(pos);
    int length = 1;
    while (length <= 8 && !(first & (0x80 >> (length - 1)))) ++length;
    if (length > 8 || !b.Has(pos, length)) return std::nullopt;
    // For sizes the marker bit is masked away; for ids the first byte is kept whole.
    std::uint64_t value = keepMarker ? first : (first & (0xFFu >> length));
    bool allOnes = value == (0xFFu >> length);
    for (int i = 1; i < length; ++i) {
        const std::uint8_t byte = b.At(pos + i);
        value = (value << 8) | byte;
        allOnes = allOnes && byte == 0xFF;
    }
    // A size whose value bits are all ones, such as the single byte 0xFF, means the size is
    // unknown; `unknown` is set on every call, so after ReadElement it holds the flag of the size.
    unknown = !keepMarker && allOnes;
    pos += length;
    return value;
}

struct Element {
    std::uint64_t id = 0;
    std::int64_t data = 0;
    std::int64_t size = -1;  // -1: unknown
};

std::optional<Element> ReadElement(CandidateBytes& b, std::int64_t pos) {
    bool unknown = false;
    auto id = Vint(b, pos, true, unknown);
    if (!id) return std::nullopt;
    auto size = Vint(b, pos, false, unknown);
    // Sizes above 2^50 are rejected, which also keeps the cast to int64 in range.
    if (!size || *size > (1ull << 50)) return std::nullopt;
    return Element{*id, pos, unknown ? -1 : static_cast<std::int64_t>(*size)};
}

// Only the ids in this list are accepted as children of the segment; any other id ends or breaks
// the walk.
bool IsSegmentChild(std::uint64_t id) {
    switch (id) {
        case 0x114D9B74:
        case 0x1549A966:
        case 0x1F43B675:
        case 0x1654AE6B:
        case 0x1C53BB6B:
        case 0x1941A469:
        case 0x1043A770:
        case 0x1254C367:
        case 0xEC:
        case 0xBF:
            return true;
    }
    return false;
}

CheckResult CheckEbml(CandidateBytes& b) {
    if (!b.Matches(0, "\x1A\x45\xDF\xA3")) return NotThisFormat();
    auto header = ReadElement(b, 0);
    // The header needs a known size and all of its bytes before the segment can be located.
    if (!header || header->size < 0 || !b.Has(header->data, header->size)) return Partial(0);
    const std::string extension =
        b.Find("webm", header->data, header->data + header->size) >= 0 ? "webm" : "mkv";
    std::int64_t pos = header->data + header->size;
    auto segment = ReadElement(b, pos);
    // The segment must follow the header directly.
    if (!segment || segment->id != 0x18538067) return Partial(pos, extension);
    // The segment's children back to back: to its size, or (a live
    // recording, size unknown) as long as they last.
    const std::int64_t end = segment->size >= 0 ? segment->data + segment->size : -1;
    pos = segment->data;
    while (end < 0 || pos < end) {
        auto child = ReadElement(b, pos);
        if (!child || !IsSegmentChild(child->id)) {
            // With an unknown segment size, the first element that is not a child ends the
            // segment, and the file is Complete there.
            if (end < 0) break;
            return Partial(pos, extension);
        }
        // A child of unknown size cannot be skipped over.
        if (child->size < 0) return Partial(pos, extension);
        // A child that the limit cuts is Partial at the end of the available bytes.
        if (!b.Has(child->data, child->size)) return Partial(b.size(), extension);
        pos = child->data + child->size;
    }
    // Children that overrun the segment's stated end make the file Partial at the start of the
    // segment's data.
    if (end >= 0 && pos != end) return Partial(segment->data, extension);
    return Complete(pos, extension);
}

constexpr std::string_view kExtensions[] = {"mkv", "webm"};
constexpr DefaultSignature kSignatures[] = {
    {.extension = "mkv", .header = "1A,45,DF,A3", .maxSize = 2147483647},
};
constexpr Magic kMagics[] = {{0, "\x1A\x45\xDF\xA3"}};

}  // namespace

extern constinit const FormatDescriptor kMatroskaFormat{
    .name = "Matroska",
    .category = "Video (MKV, WebM)",
    .extensions = kExtensions,
    .signatures = kSignatures,
    .magics = kMagics,
    .check = CheckEbml,
};

}  // namespace tarnwick
