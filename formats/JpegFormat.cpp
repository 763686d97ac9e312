// JPEG: the markers and the entropy-coded data of every scan are decoded
// (JpegDecoder) up to the end-of-image marker. A file that stops decoding
// goes on at the cluster whose bytes the decoder's saved state decodes on.
#include <algorithm>
#include <vector>

#include "formats/FormatDescriptor.h"
#include "formats/FragmentSearch.h"
#include "formats/JpegDecoder.h"

namespace tarnwick {
namespace {

// Only data that starts with FF D8 FF is decoded, from the start of the file; a decode that
// reaches the end-of-image marker is Complete at that position, and a Broken or Stopped decode is
// Partial where it stood.
CheckResult CheckJpeg(CandidateBytes& b) {
    if (!b.Matches(0, "\xFF\xD8\xFF")) return NotThisFormat();
    JpegDecoder decoder(b);
    const JpegDecoder::Result r = decoder.Run();
    if (r.outcome == JpegDecoder::Outcome::Ended) return Complete(r.position);
    return Partial(r.position);
}

// Continuations that decode past the probe, kept per round for the longer run.
constexpr int kMaxSurvivors = 8;

// Each round decodes from the start while recording states at cluster crossings, tries other
// clusters at boundaries near the latest states, keeps up to kMaxSurvivors continuations that
// decode past the probe, then commits the one that decodes furthest if it beats the best length so
// far.
CheckResult ReassembleJpeg(CandidateBytes& b, const CheckResult& first, const FragmentGeometry& g) {
    ClusterSearch search(b, g);
    JpegDecoder decoder(b);
    CheckResult best = first;
    std::vector<Extent> bestLayout = b.Pieces(b.size());
    // A continuation must hold up for at least two clusters, and for at least 4096 bytes; for
    // example, 512-byte clusters give a probe of 4096 and 4096-byte clusters give 8192.
    const std::int64_t probe = std::max<std::int64_t>(2 * g.clusterSize, 4096);
    // Each round commits at most one new break, so the layout never has more than g.maxPieces
    // pieces.
    for (int round = 1; round < g.maxPieces; ++round) {
        const JpegDecoder::Result run = decoder.Run(g.clusterSize, g.origin);
        if (run.outcome == JpegDecoder::Outcome::Ended) return Complete(run.position);
        const std::vector<JpegDecoder::State> states = decoder.Snapshots();
        // Without a saved state there is nothing to resume from, so the search ends.
        if (states.empty()) break;
        const std::vector<Extent> layout = b.Pieces(b.size());
        struct Survivor {
            std::int64_t breakAt, next, reached;
            JpegDecoder::State state;
        };
        std::vector<Survivor> survivors;
        std::int64_t lastBreak = -1;
        int breaks = 0;
        for (auto it = states.rbegin(); it != states.rend() && breaks < kMaxFragmentBreaks; ++it) {
            const std::int64_t breakAt = search.BoundaryAtOrAfter(it->pos);
            // A boundary is skipped when an earlier state already mapped to it, when it lies
            // beyond where decoding broke, or when it is not past the scan's SOS marker, because a
            // resume only continues inside that scan.
            if (breakAt == lastBreak || breakAt > run.position || breakAt <= it->scanHeader)
                continue;
            lastBreak = breakAt;
            ++breaks;
            bool complete = false;
            search.Continuations(breakAt, [&](std::int64_t s, const std::uint8_t*) {
                b.Continue(breakAt, s);
                const JpegDecoder::Result r = decoder.Resume(*it, breakAt + probe);
                if (r.outcome == JpegDecoder::Outcome::Ended) {
                    complete = true;
                    best = Complete(r.position);
                    return false;
                }
                if (r.outcome == JpegDecoder::Outcome::Stopped ||
                    r.position > breakAt + g.clusterSize) {
                    if (survivors.size() < kMaxSurvivors)
                        survivors.push_back({breakAt, s, r.position, *it});
                }
                // The layout is put back after each candidate, so the next one is tried against
                // the same bytes.
                b.Restore(layout, b.limit());
                return true;
            });
            if (complete) return best;
        }
        // Survivors decoded past the probe: the one that decodes furthest wins.
        std::int64_t furthest = -1;
        const Survivor* chosen = nullptr;
        for (const Survivor& sv : survivors) {
            b.Restore(layout, b.limit());
            b.Continue(sv.breakAt, sv.next);
            const JpegDecoder::Result r = decoder.Resume(sv.state, -1);
            if (r.outcome == JpegDecoder::Outcome::Ended) return Complete(r.position);
            if (r.position > furthest) {
                furthest = r.position;
                chosen = &sv;
            }
        }
        b.Restore(layout, b.limit());
        // The search stops when no continuation survived or when none decodes further than the
        // best result so far.
        if (!chosen || furthest <= best.length) break;
        b.Continue(chosen->breakAt, chosen->next);
        best = Partial(furthest);
        bestLayout = b.Pieces(b.size());
    }
    // The layout of the best result is restored, so the bytes match the returned length.
    b.Restore(bestLayout, b.limit());
    return best;
}

constexpr std::string_view kExtensions[] = {"jpg", "jpeg"};
constexpr DefaultSignature kSignatures[] = {
    {.extension = "jpg", .header = "FF,D8,FF", .maxSize = 20971520},
};
constexpr Magic kMagics[] = {{0, "\xFF\xD8\xFF"}};

}  // namespace

extern constinit const FormatDescriptor kJpegFormat{
    .name = "JPEG",
    .category = "Images (JPEG)",
    .extensions = kExtensions,
    .signatures = kSignatures,
    .magics = kMagics,
    .check = CheckJpeg,
    .reassemble = ReassembleJpeg,
    .choosesDeletedLayouts = true,
};

}  // namespace tarnwick
