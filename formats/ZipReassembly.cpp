// Reassembling a fragmented ZIP by its records: where the walk stops because
// a record is missing where it must start, the archive broke at a cluster
// boundary before that place and goes on at a later cluster holding a record
// at the same offset in its cluster, proved by the member's CRC-32 or by the
// end record.
#include <zlib.h>

#include <cstring>
#include <optional>
#include <vector>

#include "core/Bytes.h"
#include "formats/FragmentSearch.h"
#include "formats/Inflater.h"
#include "formats/Zip.h"

namespace tarnwick {
namespace {

// Clusters ahead holding a ZIP record where a continuation must have one (at
// a cluster start every other archive does) tried at most.
constexpr std::size_t kMaxZipHits = 64;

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
        pos += ZipDirectoryEntryLength(h);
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
    ClusterSearch search(b, g);  // its own trial budget: the search by offset keeps all of its own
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
            const std::int64_t next = ZipDirectoryEntryLength(h) - before;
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

}  // namespace

// A ZIP whose walk stops where a record must start broke at a cluster
// boundary before that place (inside the member's data, or the central
// directory) and goes on at a later cluster that holds a record at the same
// offset in its cluster. A member's continuation counts only when its data
// then gives the member's CRC-32 (inflated where deflated); a directory's
// only when the archive then ends as its end record says.
CheckResult ReassembleZip(CandidateBytes& b, const CheckResult& first, const FragmentGeometry& g) {
    ClusterSearch search(b, g);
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

}  // namespace tarnwick
