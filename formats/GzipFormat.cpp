// gzip: the deflate stream inflated to its trailer, whose CRC-32 and size zlib
// checks. A stream that stops inflating goes on at the cluster from which it
// inflates on to its trailer.
#include <zlib.h>

#include <algorithm>
#include <vector>

#include "formats/CandidateBytes.h"
#include "formats/FormatDescriptor.h"
#include "formats/FragmentSearch.h"
#include "formats/Inflater.h"

namespace tarnwick {
namespace {

CheckResult CheckGzip(CandidateBytes& b) {
    if (!b.Matches(0, "\x1F\x8B\x08")) return NotThisFormat();
    z_stream z{};
    if (inflateInit2(&z, 16 + 15) != Z_OK) return NotThisFormat();
    std::uint8_t out[16384];
    std::int64_t pos = 0;
    int status = Z_OK;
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
            if (status == Z_BUF_ERROR) status = Z_OK;
        }
        pos += available - z.avail_in;
    }
    inflateEnd(&z);
    if (status == Z_STREAM_END) return Complete(pos);
    return Partial(pos);
}

CheckResult ReassembleGzip(CandidateBytes& b, const CheckResult& first, const FragmentGeometry& g) {
    ClusterSearch search(b, g);
    CheckResult current = first;
    for (int round = 1; round < g.maxPieces && current.status == CheckStatus::Partial; ++round) {
        const std::vector<Extent> layout = b.Pieces(b.size());
        // The stream breaks at a cluster boundary before inflation failed;
        // foreign bytes may inflate for a while (some KiB) before failing.
        std::vector<std::int64_t> breaks;
        const std::int64_t back = std::max<std::int64_t>(32768, 8 * g.clusterSize);
        for (std::int64_t at =
                 search.BoundaryAtOrAfter(std::max<std::int64_t>(current.length - back, 1));
             at <= current.length; at = search.BoundaryAtOrAfter(at + 1))
            breaks.push_back(at);
        if (breaks.size() > 16) breaks.erase(breaks.begin(), breaks.end() - 16);
        bool advanced = false;
        for (auto it = breaks.rbegin(); it != breaks.rend() && !advanced; ++it) {
            const std::int64_t breakAt = *it;
            b.Restore(layout, b.limit());
            Inflater before;
            if (before.FeedTo(b, breakAt) != Z_OK || before.position() != breakAt) continue;
            std::int64_t bestNext = -1;
            // Deflated data of another stream inflates for a while too: only a
            // continuation that reaches the trailer (whose CRC proves it) counts.
            search.Continuations(breakAt, [&](std::int64_t s, const std::uint8_t*) {
                b.Continue(breakAt, s);
                Inflater trial(before);
                const int status = trial.FeedTo(b, b.size());
                b.Restore(layout, b.limit());
                if (status == Z_STREAM_END) {
                    bestNext = s;
                    return false;
                }
                return true;
            });
            if (bestNext < 0) continue;
            b.Continue(breakAt, bestNext);
            const CheckResult next = CheckGzip(b);
            if (next.status == CheckStatus::Complete) return next;
            if (next.length > current.length) {
                current = next;
                advanced = true;
            } else {
                b.Restore(layout, b.limit());
            }
        }
        if (!advanced) break;
    }
    return current;
}

constexpr std::string_view kExtensions[] = {"gz"};
constexpr DefaultSignature kSignatures[] = {
    {.extension = "gz", .header = "1F,8B,08", .maxSize = 104857600},
};
constexpr Magic kMagics[] = {{0, "\x1F\x8B\x08"}};

}  // namespace

extern constinit const FormatDescriptor kGzipFormat{
    .name = "gzip",
    .category = "Archives (gzip)",
    .extensions = kExtensions,
    .signatures = kSignatures,
    .magics = kMagics,
    .check = CheckGzip,
    .reassemble = ReassembleGzip,
};

}  // namespace tarnwick
