#include "raw/FragmentSearch.h"

#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <optional>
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
// Clusters ahead holding a ZIP record where a continuation must have one (at
// a cluster start every other archive does) tried at most.
constexpr std::size_t kMaxZipHits = 64;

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

// A deflate stream's inflater, fed the file's logical bytes from where it
// stands, with the CRC-32 of what it gives: a gzip stream (`windowBits`
// 16 + 15) or a ZIP member's raw one (-15) starting at `start`.
class Inflater {
  public:
    explicit Inflater(int windowBits = 16 + 15, std::int64_t start = 0) : pos_(start) {
        ok_ = inflateInit2(&z_, windowBits) == Z_OK;
    }
    Inflater(const Inflater& other) : pos_(other.pos_), crc_(other.crc_) {
        ok_ = other.ok_ && inflateCopy(&z_, const_cast<z_stream*>(&other.z_)) == Z_OK;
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
                crc_ = crc32(crc_, out, static_cast<uInt>(sizeof out - z_.avail_out));
                if (status == Z_BUF_ERROR) status = Z_OK;
            }
            pos_ += available - z_.avail_in;
            if (status != Z_OK) return status;
        }
        return Z_OK;
    }
    std::int64_t position() const { return pos_; }
    std::uint32_t crc() const { return crc_; }

  private:
    z_stream z_{};
    bool ok_ = false;
    std::int64_t pos_ = 0;
    std::uint32_t crc_ = 0;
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

// A ZIP member's data read on from `start`: stored bytes or a raw deflate
// stream, with the CRC-32 of what they give.
class MemberReader {
  public:
    MemberReader(bool deflated, std::int64_t start)
        : deflated_(deflated), inflater_(-15, start), pos_(start) {}

    // Reads on to logical position `until`; false once the data cannot be
    // this member's (past the bytes or the budget, a deflate error, or bytes
    // after the stream's end).
    bool FeedTo(CandidateBytes& b, std::int64_t until, std::int64_t& budget) {
        if (!ok_ || until < pos_ || !b.Has(pos_, until - pos_) || (budget -= until - pos_) < 0)
            return ok_ = false;
        if (deflated_) {
            const int status = inflater_.FeedTo(b, until);
            ended_ = status == Z_STREAM_END;
            ok_ = status == Z_OK || (ended_ && inflater_.position() == until);
        } else {
            crc_ = Crc32Of(b, pos_, until - pos_, crc_);
        }
        pos_ = until;
        return ok_;
    }
    bool EndsWith(std::uint32_t crc) const {
        return ok_ && (deflated_ ? ended_ && inflater_.crc() == crc : crc_ == crc);
    }
    std::int64_t position() const { return pos_; }

  private:
    bool deflated_;
    Inflater inflater_;
    std::int64_t pos_;
    bool ok_ = true;
    bool ended_ = false;
    std::uint32_t crc_ = 0;  // of stored data
};

// Where the ZIP walk stopped: the record expected at `expected` is not
// there. `from` is where the data of the member before it start (`member`
// set, with what proves its data) or the central directory; the break may lie
// after `earliest` (for a member, inside its name and extra field too: its
// fixed header gave lengths that hold).
struct ZipBreak {
    std::int64_t from = 0;
    std::int64_t expected = 0;
    std::int64_t earliest = 0;    // the first byte after which it may break
    std::int64_t lastEntry = -1;  // in the directory: the last entry walked
    bool member = false;
    bool deflated = false;
    std::uint32_t crc = 0;
};

// A central-directory entry's length from its fixed 46-byte header.
std::int64_t DirectoryEntryLength(const std::uint8_t* h) {
    return 46 + Le16(h + 28) + Le16(h + 30) + Le16(h + 32);
}

std::optional<ZipBreak> FindZipBreak(CandidateBytes& b, std::int64_t partialAt) {
    std::int64_t pos = 0;
    while (b.Matches(pos, "PK\x03\x04")) {
        std::uint8_t h[30];
        if (!b.Get(pos, h, 30)) return std::nullopt;
        const int flags = Le16(h + 6), method = Le16(h + 8);
        const std::int64_t compressed = Le32(h + 18);
        const std::int64_t data = pos + 30 + Le16(h + 26) + Le16(h + 28);
        // Sizes or CRC only in a descriptor after the data (or ZIP64): the
        // member cannot prove a continuation.
        if ((flags & 8) || compressed == 0xFFFFFFFF || (method != 0 && method != 8))
            return std::nullopt;
        const std::int64_t next = data + compressed;
        if (next == partialAt && b.Matches(next, "PK\x01\x02")) {
            pos = next;  // the members are whole
            break;
        }
        if (next == partialAt) {
            ZipBreak out;
            out.from = data;
            out.earliest = pos + 30;
            out.expected = next;
            out.member = true;
            out.deflated = method == 8;
            out.crc = Le32(h + 14);
            return out;
        }
        if (next > partialAt) return std::nullopt;
        pos = next;
    }
    if (pos != partialAt || !b.Matches(pos, "PK\x01\x02")) return std::nullopt;
    // The central directory: the first entry that is not one.
    ZipBreak out;
    out.from = pos;
    out.earliest = pos + 1;
    while (b.Matches(pos, "PK\x01\x02")) {
        std::uint8_t h[46];
        if (!b.Get(pos, h, 46)) break;
        out.lastEntry = pos;
        pos += DirectoryEntryLength(h);
    }
    out.expected = pos;
    return out;
}

bool IsZipRecord(const std::uint8_t* p) {
    if (p[0] != 'P' || p[1] != 'K') return false;
    const int kind = p[2] << 8 | p[3];
    return kind == 0x0304 || kind == 0x0102 || kind == 0x0506 || kind == 0x0606;
}

// A break inside a directory entry's fixed header (the entry walked last,
// or the one whose signature did not match) gave lengths that are not the
// entry's, so where the next record must lie is unknown until the header is
// whole: a later cluster counts when the header's first part followed by its
// first bytes points at a record inside it, and then only when the archive
// ends as its end record says.
// The archive's check when one is found, the layout left as it was when not.
std::optional<CheckResult> ContinueSplitEntry(CandidateBytes& b, const FragmentGeometry& g,
                                              const ZipBreak& at) {
    Search search(b, g);  // its own trial budget: the search by offset keeps all of its own
    for (const std::int64_t entry : {at.lastEntry, at.expected}) {
        if (entry < at.from) continue;
        const std::int64_t breakAt = search.BoundaryAtOrAfter(entry + 1);
        const std::int64_t before = breakAt - entry;  // the header's bytes before the break
        if (before <= 0 || before >= 46) continue;
        std::uint8_t h[46];
        if (!b.Get(entry, h, before) ||
            std::memcmp(h, "PK\x01\x02", std::min<std::int64_t>(before, 4)))
            continue;
        const std::vector<Extent> layout = b.Pieces(b.size());
        std::vector<std::int64_t> hits;
        search.Continuations(breakAt, [&](std::int64_t s, const std::uint8_t*) {
            b.Reader()(s, h + before, 46 - before);
            if (std::memcmp(h, "PK\x01\x02", 4) != 0) return true;
            const std::int64_t next = DirectoryEntryLength(h) - before;
            std::uint8_t sig[4];
            b.Reader()(s + next, sig, 4);
            if (IsZipRecord(sig)) hits.push_back(s);
            return hits.size() < kMaxZipHits;
        });
        for (const std::int64_t next : hits) {
            b.Continue(breakAt, next);
            if (const CheckResult whole = CheckZip(b); whole.status == CheckStatus::Complete)
                return whole;
            b.Restore(layout, b.limit());
        }
    }
    return std::nullopt;
}

// A ZIP whose walk stops where a record must start broke at a cluster
// boundary before that place (inside the member's data, or the central
// directory) and goes on at a later cluster that holds a record at the same
// offset in its cluster. A member's continuation counts only when its data
// then gives the member's CRC-32 (inflated where deflated); a directory's
// only when the archive then ends as its end record says.
CheckResult ReassembleZip(CandidateBytes& b, const CheckResult& first, const FragmentGeometry& g) {
    Search search(b, g);
    CheckResult current = first;
    // Bytes the data checks of one file may read at most.
    std::int64_t budget = std::int64_t{256} << 20;
    for (int round = 1; round < g.maxPieces && current.status == CheckStatus::Partial; ++round) {
        const std::optional<ZipBreak> at = FindZipBreak(b, current.length);
        if (at && !at->member) {
            if (std::optional<CheckResult> whole = ContinueSplitEntry(b, g, *at)) {
                current = *whole;
                continue;
            }
        }
        if (!at || at->expected < at->earliest) break;
        const std::vector<Extent> layout = b.Pieces(b.size());
        // The record's offset inside its cluster is the same wherever the
        // rest lies; the clusters ahead holding one there are the candidates.
        const std::int64_t firstBreak = search.BoundaryAtOrAfter(at->earliest);
        if (firstBreak > at->expected) break;
        const std::int64_t offsetIn = (at->expected - firstBreak) % g.clusterSize;
        std::vector<std::int64_t> hits;
        search.Continuations(firstBreak, [&](std::int64_t s, const std::uint8_t*) {
            std::uint8_t sig[4];
            b.Reader()(s + offsetIn, sig, 4);
            if (IsZipRecord(sig)) hits.push_back(s + offsetIn);
            return hits.size() < kMaxZipHits;
        });
        if (hits.empty()) break;
        MemberReader prefix(at->deflated, at->from);
        bool advanced = false;
        for (std::int64_t breakAt = firstBreak; breakAt <= at->expected && !advanced;
             breakAt = search.BoundaryAtOrAfter(breakAt + 1)) {
            // The member's data before the break, read once for all breaks.
            if (at->member && breakAt > prefix.position() && !prefix.FeedTo(b, breakAt, budget))
                break;
            const std::int64_t brokenAt = b.Physical(breakAt - 1) + 1;
            for (const std::int64_t record : hits) {
                const std::int64_t next = record - (at->expected - breakAt);
                if (next <= brokenAt) continue;  // no break there
                b.Continue(breakAt, next);
                bool sound = true;
                if (at->member) {
                    MemberReader rest(prefix);
                    sound = rest.FeedTo(b, at->expected, budget) && rest.EndsWith(at->crc);
                }
                const CheckResult after = sound ? CheckZip(b) : CheckResult{};
                if (after.status == CheckStatus::Complete ||
                    (at->member && after.status == CheckStatus::Partial &&
                     after.length > at->expected)) {
                    current = after;
                    advanced = true;
                    break;
                }
                b.Restore(layout, b.limit());
            }
            if (budget < 0) break;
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
    if (family == FormatFamily::Zip) r = ReassembleZip(bytes, result, geometry);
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
