#include "raw/FragmentSearch.h"

#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "core/Bytes.h"
#include "raw/CandidateBytes.h"
#include "raw/FormatChecks.h"
#include "raw/JpegDecoder.h"

namespace tarnwick {
namespace {

// Bounds on the work one file may cost.
constexpr int kMaxBreaks = 4;
constexpr int kMaxSurvivors = 8;
constexpr std::int64_t kMaxTrialsPerBreak = 20000;
constexpr std::int64_t kMaxTrials = 60000;
constexpr std::int64_t kHead = 16;
constexpr std::int64_t kHeadBlock = 256 * 1024;

class Search {
  public:
    Search(CandidateBytes& b, const FragmentGeometry& g) : b_(b), g_(g) {}

    // The first cluster boundary (a logical position) at or after logical `pos`.
    std::int64_t BoundaryAtOrAfter(std::int64_t pos) const {
        if (pos <= 0) return 0;
        const std::int64_t phys = b_.Physical(pos - 1) + 1;
        const std::int64_t into =
            ((phys - g_.origin) % g_.clusterSize + g_.clusterSize) % g_.clusterSize;
        return into == 0 ? pos : pos + (g_.clusterSize - into);
    }
    // Whether volume offset `at` already belongs to the file's first `length` bytes.
    bool Used(std::int64_t at, std::int64_t length) const {
        for (const Extent& e : b_.Pieces(length))
            if (at >= e.start && at < e.start + e.length) return true;
        return false;
    }
    // The end of the occupied range that holds volume offset `at`, or -1.
    std::int64_t OccupiedUntil(std::int64_t at) const {
        if (!g_.occupied || g_.occupied->empty()) return -1;
        auto it = std::upper_bound(g_.occupied->begin(), g_.occupied->end(), at,
                                   [](std::int64_t v, const Extent& e) { return v < e.start; });
        if (it == g_.occupied->begin()) return -1;
        --it;
        return at < it->start + it->length ? it->start + it->length : -1;
    }
    // Cluster starts after the break at logical `breakAt`, nearest first.
    template <typename Try>
    void Continuations(std::int64_t breakAt, Try&& attempt) {
        const std::int64_t after = b_.Physical(breakAt - 1) + 1;
        const std::int64_t first =
            g_.origin + ((after - g_.origin) / g_.clusterSize + 1) * g_.clusterSize;
        std::int64_t tried = 0;
        const std::int64_t fileStart = b_.Physical(0);
        // The candidates' first bytes come from one read per block of the window.
        std::vector<std::uint8_t> block(static_cast<std::size_t>(kHeadBlock));
        std::int64_t blockAt = -1;
        for (std::int64_t s = first; s < after + g_.window && s < b_.volumeSize();
             s += g_.clusterSize) {
            if (const std::int64_t end = OccupiedUntil(s); end > s) {
                // Jump to the first cluster start at or after the range's end.
                s = g_.origin +
                    (end - g_.origin + g_.clusterSize - 1) / g_.clusterSize * g_.clusterSize -
                    g_.clusterSize;
                continue;
            }
            if (g_.ownedByAnother && g_.ownedByAnother(fileStart, s)) continue;
            if (++trials_ > kMaxTrials || ++tried > kMaxTrialsPerBreak) return;
            if (Used(s, breakAt)) continue;
            if (blockAt < 0 || s < blockAt || s + kHead > blockAt + kHeadBlock) {
                blockAt = s;
                b_.Reader()(s, block.data(), kHeadBlock);
            }
            const std::uint8_t* head = block.data() + (s - blockAt);
            // Never-written space (zeros) continues nothing.
            if (std::all_of(head, head + kHead, [](std::uint8_t c) { return c == 0; })) continue;
            if (!attempt(s, head)) return;
        }
    }

    CandidateBytes& b_;
    const FragmentGeometry& g_;
    std::int64_t trials_ = 0;
};

CheckResult ReassembleJpeg(CandidateBytes& b, const CheckResult& first, const FragmentGeometry& g) {
    Search search(b, g);
    JpegDecoder decoder(b);
    CheckResult best = first;
    std::vector<Extent> bestLayout = b.Pieces(b.size());
    const std::int64_t probe = std::max<std::int64_t>(2 * g.clusterSize, 4096);
    for (int round = 1; round < g.maxPieces; ++round) {
        const JpegDecoder::Result run = decoder.Run(g.clusterSize, g.origin);
        if (run.outcome == JpegDecoder::Outcome::Ended) return Complete(run.position);
        const std::vector<JpegDecoder::State> states = decoder.Snapshots();
        if (states.empty()) break;
        const std::vector<Extent> layout = b.Pieces(b.size());
        struct Survivor {
            std::int64_t breakAt, next, reached;
            JpegDecoder::State state;
        };
        std::vector<Survivor> survivors;
        std::int64_t lastBreak = -1;
        int breaks = 0;
        for (auto it = states.rbegin(); it != states.rend() && breaks < kMaxBreaks; ++it) {
            const std::int64_t breakAt = search.BoundaryAtOrAfter(it->pos);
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
        if (!chosen || furthest <= best.length) break;
        b.Continue(chosen->breakAt, chosen->next);
        best = Partial(furthest);
        bestLayout = b.Pieces(b.size());
    }
    b.Restore(bestLayout, b.limit());
    return best;
}

CheckResult ReassemblePng(CandidateBytes& b, const CheckResult& first, const FragmentGeometry& g) {
    Search search(b, g);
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
             breakAt < chunkEnd && !found && breaks++ < 2 * kMaxBreaks;
             breakAt = search.BoundaryAtOrAfter(breakAt + 1)) {
            search.Continuations(breakAt, [&](std::int64_t s, const std::uint8_t*) {
                // The chunk after this one must start with a sound header in
                // the continuation (when it lies there): a cheap test first.
                if (breakAt >= chunk + 8 && nextHeader > breakAt) {
                    std::uint8_t h[8];
                    b.Reader()(s + (nextHeader - breakAt), h, 8);
                    for (int i = 4; i < 8; ++i)
                        if (!((h[i] >= 'A' && h[i] <= 'Z') || (h[i] >= 'a' && h[i] <= 'z')))
                            return true;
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

// A gzip stream's inflater, fed the file's logical bytes from where it stands.
class Inflater {
  public:
    Inflater() { ok_ = inflateInit2(&z_, 16 + 15) == Z_OK; }
    Inflater(const Inflater& other) : pos_(other.pos_) {
        ok_ = inflateCopy(&z_, const_cast<z_stream*>(&other.z_)) == Z_OK;
    }
    Inflater& operator=(const Inflater&) = delete;
    ~Inflater() {
        if (ok_) inflateEnd(&z_);
    }
    // Inflates input up to logical position `until` (or the end of the
    // bytes). Z_OK while the stream goes on, Z_STREAM_END at its verified end,
    // else an error.
    int FeedTo(CandidateBytes& b, std::int64_t until) {
        if (!ok_) return Z_MEM_ERROR;
        std::uint8_t out[16384];
        until = std::min(until, b.size());
        while (pos_ < until) {
            std::int64_t available = 0;
            const std::uint8_t* p = b.View(pos_, available);
            available = std::min(available, until - pos_);
            z_.next_in = const_cast<Bytef*>(p);
            z_.avail_in = static_cast<uInt>(available);
            int status = Z_OK;
            while (z_.avail_in > 0 && status == Z_OK) {
                z_.next_out = out;
                z_.avail_out = sizeof out;
                status = inflate(&z_, Z_NO_FLUSH);
                if (status == Z_BUF_ERROR) status = Z_OK;
            }
            pos_ += available - z_.avail_in;
            if (status != Z_OK) return status;
        }
        return Z_OK;
    }
    std::int64_t position() const { return pos_; }

  private:
    z_stream z_{};
    bool ok_ = false;
    std::int64_t pos_ = 0;
};

CheckResult ReassembleGzip(CandidateBytes& b, const CheckResult& first, const FragmentGeometry& g) {
    Search search(b, g);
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

}  // namespace

FragmentGeometry InferGeometry(const std::vector<std::int64_t>& starts) {
    FragmentGeometry g;
    g.clusterSize = 512;
    g.origin = 0;
    if (starts.size() < 8) return g;
    // The largest unit most files start on (files begin at cluster starts),
    // with the offset its grid has.
    for (std::int64_t unit = 65536; unit > 512; unit /= 2) {
        std::vector<std::pair<std::int64_t, int>> residues;
        for (std::int64_t start : starts) {
            const std::int64_t r = start % unit;
            auto it = std::find_if(residues.begin(), residues.end(),
                                   [r](const auto& e) { return e.first == r; });
            if (it == residues.end())
                residues.emplace_back(r, 1);
            else
                ++it->second;
            if (residues.size() > starts.size() / 4 + 1) break;
        }
        auto best =
            std::max_element(residues.begin(), residues.end(),
                             [](const auto& a, const auto& b) { return a.second < b.second; });
        if (best != residues.end() && best->second * 10 >= static_cast<int>(starts.size()) * 9) {
            g.clusterSize = unit;
            g.origin = best->first;
            return g;
        }
    }
    g.window = 1 << 20;  // sector steps: a nearer bound keeps the search short
    return g;
}

CheckResult Reassemble(FormatFamily family, CandidateBytes& bytes, const CheckResult& result,
                       const FragmentGeometry& geometry) {
    if (result.status != CheckStatus::Partial || geometry.clusterSize <= 0) return result;
    const std::vector<Extent> layout = bytes.Pieces(bytes.size());
    CheckResult r = result;
    if (family == FormatFamily::Jpeg) r = ReassembleJpeg(bytes, result, geometry);
    if (family == FormatFamily::Png) r = ReassemblePng(bytes, result, geometry);
    if (family == FormatFamily::Gzip) r = ReassembleGzip(bytes, result, geometry);
    // Only a file that then reaches its end counts as reassembled: a partial
    // continuation of an orphan is as likely foreign bytes that decode.
    if (r.status == CheckStatus::Complete) {
        r.extension = result.extension;
        return r;
    }
    bytes.Restore(layout, bytes.limit());
    return result;
}

}  // namespace tarnwick
