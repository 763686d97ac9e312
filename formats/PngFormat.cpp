// PNG: chunks with their CRCs up to IEND. A file whose chunk fails goes on
// at the cluster that makes the chunk's CRC match.
#include <cstring>
#include <optional>
#include <vector>

#include "core/Bytes.h"
#include "formats/FormatDescriptor.h"
#include "formats/FragmentSearch.h"

namespace tarnwick {
namespace {

bool IsChunkLetter(std::uint8_t c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

// The chunk at `pos`: where the next one starts, or nullopt when its length,
// type or CRC is wrong (or it runs past the bytes).
std::optional<std::int64_t> PngChunkEnd(CandidateBytes& b, std::int64_t pos, bool& isEnd) {
    std::uint8_t head[8];
    if (!b.Get(pos, head, 8)) return std::nullopt;
    const std::int64_t length = Be32(head);
    if (length > 0x7FFFFFFF) return std::nullopt;
    for (int i = 4; i < 8; ++i)
        if (!IsChunkLetter(head[i])) return std::nullopt;
    auto stored = b.Be32At(pos + 8 + length);
    if (!stored) return std::nullopt;
    if (Crc32Of(b, pos + 4, 4 + length) != *stored) return std::nullopt;
    isEnd = std::memcmp(head + 4, "IEND", 4) == 0;
    return pos + 12 + length;
}

CheckResult CheckPng(CandidateBytes& b) {
    if (!b.Matches(0, "\x89PNG\r\n\x1A\n")) return NotThisFormat();
    std::int64_t pos = 8;
    bool first = true;
    for (;;) {
        if (first && !b.Matches(pos + 4, "IHDR")) return Partial(pos);
        first = false;
        bool isEnd = false;
        auto next = PngChunkEnd(b, pos, isEnd);
        if (!next) return Partial(pos);
        pos = *next;
        if (isEnd) return Complete(pos);
    }
}

CheckResult ReassemblePng(CandidateBytes& b, const CheckResult& first, const FragmentGeometry& g) {
    ClusterSearch search(b, g);
    CheckResult current = first;
    for (int round = 1; round < g.maxPieces && current.status == CheckStatus::Partial; ++round) {
        const std::int64_t chunk = current.length;
        if (chunk < 8) break;
        const std::vector<Extent> layout = b.Pieces(b.size());
        // Where the break may be: inside the failing chunk (or its header).
        std::int64_t chunkEnd = chunk + 12;
        if (auto length = b.Be32At(chunk); length && *length <= (1u << 26)) chunkEnd += *length;
        std::int64_t nextHeader = chunkEnd;
        bool found = false;
        int breaks = 0;
        for (std::int64_t breakAt = search.BoundaryAtOrAfter(chunk);
             breakAt < chunkEnd && !found && breaks++ < 2 * kMaxFragmentBreaks;
             breakAt = search.BoundaryAtOrAfter(breakAt + 1)) {
            search.Continuations(breakAt, [&](std::int64_t s, const std::uint8_t*) {
                // The chunk after this one must start with a sound header in
                // the continuation (when it lies there): a cheap test first.
                if (breakAt >= chunk + 8 && nextHeader > breakAt) {
                    std::uint8_t h[8];
                    b.Reader()(s + (nextHeader - breakAt), h, 8);
                    for (int i = 4; i < 8; ++i)
                        if (!IsChunkLetter(h[i])) return true;
                }
                b.Continue(breakAt, s);
                bool isEnd = false;
                if (PngChunkEnd(b, chunk, isEnd)) {
                    found = true;
                    return false;
                }
                b.Restore(layout, b.limit());
                return true;
            });
        }
        if (!found) break;
        const CheckResult next = CheckPng(b);
        if (next.status == CheckStatus::Complete) return next;
        if (next.length <= chunk) {
            b.Restore(layout, b.limit());
            break;
        }
        current = next;
    }
    return current;
}

constexpr std::string_view kExtensions[] = {"png"};
constexpr DefaultSignature kSignatures[] = {
    {.extension = "png", .header = "89,50,4E,47,0D,0A,1A,0A", .maxSize = 20971520},
};
constexpr Magic kMagics[] = {{0, "\x89PNG\r\n\x1A\n"}};

}  // namespace

extern constinit const FormatDescriptor kPngFormat{
    .name = "PNG",
    .category = "Images (PNG)",
    .extensions = kExtensions,
    .signatures = kSignatures,
    .magics = kMagics,
    .check = CheckPng,
    .reassemble = ReassemblePng,
    .choosesDeletedLayouts = true,
};

}  // namespace tarnwick
