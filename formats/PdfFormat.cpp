// PDF: objects (streams by their length or their "endstream"), cross-reference
// sections and trailers up to the last "%%EOF" whose startxref points into the
// file and that nothing of the file (an incremental update) follows.
#include <cctype>

#include "formats/CandidateBytes.h"
#include "formats/FormatDescriptor.h"

namespace tarnwick {
namespace {

constexpr std::int64_t kMaxDictionary = 1 << 20;
// How far a stream without a usable length is searched for its end.
constexpr std::int64_t kMaxStreamSearch = 16 << 20;

bool IsDigit(std::uint8_t c) {
    return c >= '0' && c <= '9';
}
bool IsSpace(std::uint8_t c) {
    return c == ' ' || c == '\r' || c == '\n' || c == '\t' || c == '\f' || c == 0;
}

std::int64_t SkipSpace(CandidateBytes& b, std::int64_t pos) {
    while (b.Has(pos, 1) && IsSpace(b.At(pos))) ++pos;
    return pos;
}

// A decimal number at `pos`; moves `pos` past it.
std::optional<std::int64_t> Number(CandidateBytes& b, std::int64_t& pos) {
    std::int64_t value = 0;
    int digits = 0;
    while (b.Has(pos, 1) && IsDigit(b.At(pos)) && digits < 15) {
        value = value * 10 + (b.At(pos) - '0');
        ++pos, ++digits;
    }
    if (digits == 0) return std::nullopt;
    return value;
}

// "N G obj" at `pos`: the position after "obj".
std::optional<std::int64_t> ObjectHeader(CandidateBytes& b, std::int64_t pos) {
    if (!Number(b, pos) || !b.Has(pos, 1) || !IsSpace(b.At(pos))) return std::nullopt;
    pos = SkipSpace(b, pos);
    if (!Number(b, pos)) return std::nullopt;
    pos = SkipSpace(b, pos);
    if (!b.Matches(pos, "obj")) return std::nullopt;
    return pos + 3;
}

// One indirect object from after "obj": the position after its "endobj".
std::optional<std::int64_t> SkipObject(CandidateBytes& b, std::int64_t pos) {
    const std::int64_t reach = pos + kMaxDictionary;
    const std::int64_t endobj = b.Find("endobj", pos, reach);
    const std::int64_t stream = b.Find("stream", pos, endobj < 0 ? reach : endobj);
    if (stream < 0) return endobj < 0 ? std::nullopt : std::optional(endobj + 6);
    // A stream: its direct /Length, else its "endstream".
    std::int64_t length = -1;
    const std::int64_t key = b.Find("/Length", pos, stream);
    if (key >= 0) {
        std::int64_t at = SkipSpace(b, key + 7);
        auto n = Number(b, at);
        at = SkipSpace(b, at);
        if (n && !IsDigit(b.At(at))) length = *n;  // "/Length 12 0 R" is indirect
    }
    std::int64_t data = stream + 6;
    if (b.Matches(data, "\r\n"))
        data += 2;
    else if (b.Has(data, 1) && (b.At(data) == '\n' || b.At(data) == '\r'))
        data += 1;
    std::int64_t end = -1;
    if (length >= 0 && b.Has(data, length)) {
        const std::int64_t at = SkipSpace(b, data + length);
        if (b.Matches(at, "endstream")) end = at;
    }
    if (end < 0) {
        // No usable length: the next "endstream", but never one past the
        // start of another PDF.
        end = b.Find("endstream", data, data + kMaxStreamSearch);
        const std::int64_t other = b.Find("%PDF-", data, end < 0 ? data + kMaxStreamSearch : end);
        if (other >= 0) return std::nullopt;
    }
    if (end < 0) return std::nullopt;
    const std::int64_t close = SkipSpace(b, end + 9);
    if (!b.Matches(close, "endobj")) return std::nullopt;
    return close + 6;
}

CheckResult CheckPdf(CandidateBytes& b) {
    if (!b.Matches(0, "%PDF-")) return NotThisFormat();
    // The header line ("%PDF-1.7"), then objects and sections.
    std::int64_t pos = 5;
    while (b.Has(pos, 1) && b.At(pos) != '\n' && b.At(pos) != '\r' && pos < 64) ++pos;
    std::int64_t good = pos;
    std::int64_t lastEnd = -1;  // an earlier version closed here: a PDF of its own
    std::int64_t startxref = -1;
    for (;;) {
        pos = SkipSpace(b, pos);
        if (b.Matches(pos, "%%EOF")) {
            // The end closes this file only when its startxref points at a
            // cross-reference section of it (not of a file further on).
            if (startxref <= 0 || startxref >= pos ||
                (!b.Matches(startxref, "xref") && !ObjectHeader(b, startxref)))
                return lastEnd > 0 ? Complete(lastEnd) : Partial(good);
            startxref = -1;
            pos += 5;
            if (b.Matches(pos, "\r\n"))
                pos += 2;
            else if (b.Has(pos, 1) && (b.At(pos) == '\n' || b.At(pos) == '\r'))
                pos += 1;
            good = lastEnd = pos;
            // Done unless an incremental update follows.
            const std::int64_t next = SkipSpace(b, pos);
            if (!b.Matches(next, "xref") && !ObjectHeader(b, next)) return Complete(good);
            continue;
        }
        if (b.Has(pos, 1) && b.At(pos) == '%') {  // a comment line
            while (b.Has(pos, 1) && b.At(pos) != '\n' && b.At(pos) != '\r') ++pos;
            good = pos;
            continue;
        }
        std::optional<std::int64_t> next;
        if (auto body = ObjectHeader(b, pos)) {
            next = SkipObject(b, *body);
        } else if (b.Matches(pos, "xref") || b.Matches(pos, "trailer")) {
            const std::int64_t at = b.Find("startxref", pos, pos + (std::int64_t{64} << 20));
            if (at >= 0) next = at;
        } else if (b.Matches(pos, "startxref")) {
            std::int64_t at = SkipSpace(b, pos + 9);
            if (auto value = Number(b, at)) {
                startxref = *value;
                next = at;
            }
        }
        if (!next) return lastEnd > 0 ? Complete(lastEnd) : Partial(good);
        pos = good = *next;
    }
}

constexpr std::string_view kExtensions[] = {"pdf"};
constexpr DefaultSignature kSignatures[] = {
    {.extension = "pdf", .header = "25,50,44,46,2D", .maxSize = 104857600},
};
constexpr Magic kMagics[] = {{0, "%PDF-"}};

}  // namespace

extern constinit const FormatDescriptor kPdfFormat{
    .name = "PDF",
    .category = "Documents (PDF)",
    .extensions = kExtensions,
    .signatures = kSignatures,
    .magics = kMagics,
    .check = CheckPdf,
    .choosesDeletedLayouts = true,
};

}  // namespace tarnwick
