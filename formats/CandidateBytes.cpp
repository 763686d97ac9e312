/*
 * Maps a candidate's logical bytes onto pieces of the volume and reads them through one reused
 * block. Reset, Continue and Restore set the list of pieces, then call Recompute. Recompute lets
 * only the last piece grow, up to the limit or the volume's end, and drops the cached block. Every
 * reader works through At or View, which call Load whenever a position falls outside the cached
 * block. Load reads no further than the end of one piece. It starts with small reads and doubles
 * the size with each load.
 */
#include "formats/CandidateBytes.h"

#include <algorithm>
#include <cstring>

#include "core/Bytes.h"

namespace tarnwick {

// A negative volume size is clamped to 0. The block buffer is allocated once, at kBlock bytes.
CandidateBytes::CandidateBytes(ReadBytesAt read, std::int64_t volumeSize)
    : read_(std::move(read)), volumeSize_(std::max<std::int64_t>(volumeSize, 0)), block_(kBlock) {}

void CandidateBytes::Reset(std::int64_t start, std::int64_t limit) {
    pieces_.assign(1, Extent{start, 0});
    limit_ = std::max<std::int64_t>(limit, 0);
    Recompute();
}

// Example: pieces {100,50} and {900,?}, limit 200, volume 1000. Here fixed is 50 and room is 100,
// so the last piece gets clamp(150,0,100) = 100 and size_ becomes 150.
void CandidateBytes::Recompute() {
    std::int64_t fixed = 0;
    for (std::size_t i = 0; i + 1 < pieces_.size(); ++i) fixed += pieces_[i].length;
    Extent& last = pieces_.back();
    const std::int64_t room = std::max<std::int64_t>(volumeSize_ - last.start, 0);
    last.length = std::clamp<std::int64_t>(limit_ - fixed, 0, room);
    // A piece that starts before the volume reads nothing.
    if (last.start < 0) last.length = 0;
    size_ = fixed + last.length;
    // The cached block may hold bytes from the old layout, so it is dropped. The read sizes start
    // small again.
    blockAt_ = 0;
    blockLength_ = 0;
    loads_ = 0;
}

// Example: Continue(30, 5000) keeps the pieces that cover the first 30 logical bytes. It then
// appends a piece at volume offset 5000, which Recompute lengthens to fill the rest of the limit.
void CandidateBytes::Continue(std::int64_t logical, std::int64_t next) {
    std::vector<Extent> kept = Pieces(logical);
    kept.push_back(Extent{next, 0});
    pieces_ = std::move(kept);
    Recompute();
}

void CandidateBytes::Restore(const std::vector<Extent>& pieces, std::int64_t limit) {
    pieces_ = pieces;
    if (pieces_.empty()) pieces_.push_back(Extent{0, 0});
    limit_ = std::max<std::int64_t>(limit, 0);
    // The last restored piece may grow again up to the limit.
    Recompute();
}

// Cuts the pieces at `length` logical bytes and skips any piece of zero length.
std::vector<Extent> CandidateBytes::Pieces(std::int64_t length) const {
    std::vector<Extent> out;
    for (const Extent& piece : pieces_) {
        if (length <= 0) break;
        const std::int64_t n = std::min(piece.length, length);
        if (n > 0) out.push_back(Extent{piece.start, n});
        length -= n;
    }
    return out;
}

std::int64_t CandidateBytes::Physical(std::int64_t pos) const {
    for (const Extent& piece : pieces_) {
        if (pos < piece.length) return piece.start + pos;
        pos -= piece.length;
    }
    // A position past every piece is taken as running on from the end of the last piece.
    return pieces_.back().start + pieces_.back().length + pos;
}

void CandidateBytes::Load(std::int64_t pos) {
    // A block never spans two pieces, so one read fills it.
    std::int64_t inPiece = pos;
    const Extent* piece = &pieces_.back();
    // If pos lies beyond every piece, the last piece is kept with inPiece past its length. The
    // block length then clamps to 0 and the outside case below applies.
    for (const Extent& p : pieces_) {
        if (inPiece < p.length) {
            piece = &p;
            break;
        }
        inPiece -= p.length;
    }
    blockAt_ = pos;
    // Small reads first: a fragment search tries many layouts and reads only a
    // little of each; a walk through a whole file soon reads whole blocks.
    const std::int64_t want = std::min<std::int64_t>(kBlock, std::int64_t{1024} << loads_);
    loads_ = std::min(loads_ + 1, 8);
    blockLength_ = std::clamp<std::int64_t>(std::min(want, piece->length - inPiece), 0,
                                            std::max<std::int64_t>(size_ - pos, 0));
    if (blockLength_ <= 0) {
        blockLength_ = 1;  // outside: reads as zero; callers test Has() first
        block_[0] = 0;
        return;
    }
    read_(piece->start + inPiece, block_.data(), blockLength_);
}

bool CandidateBytes::Get(std::int64_t pos, std::uint8_t* out, std::int64_t count) {
    // Has has already passed, so each View lands inside the file and yields at least one byte, and
    // the loop ends.
    if (!Has(pos, count)) return false;
    while (count > 0) {
        std::int64_t available = 0;
        const std::uint8_t* p = View(pos, available);
        const std::int64_t n = std::min(available, count);
        std::memcpy(out, p, static_cast<std::size_t>(n));
        out += n, pos += n, count -= n;
    }
    return true;
}

const std::uint8_t* CandidateBytes::View(std::int64_t pos, std::int64_t& available) {
    if (pos < blockAt_ || pos >= blockAt_ + blockLength_) Load(pos);
    available = blockAt_ + blockLength_ - pos;
    return block_.data() + (pos - blockAt_);
}

std::optional<std::uint16_t> CandidateBytes::Be16At(std::int64_t pos) {
    std::uint8_t b[2];
    if (!Get(pos, b, 2)) return std::nullopt;
    return Be16(b);
}
std::optional<std::uint32_t> CandidateBytes::Be32At(std::int64_t pos) {
    std::uint8_t b[4];
    if (!Get(pos, b, 4)) return std::nullopt;
    return Be32(b);
}
std::optional<std::uint16_t> CandidateBytes::Le16At(std::int64_t pos) {
    std::uint8_t b[2];
    if (!Get(pos, b, 2)) return std::nullopt;
    return Le16(b);
}
std::optional<std::uint32_t> CandidateBytes::Le32At(std::int64_t pos) {
    std::uint8_t b[4];
    if (!Get(pos, b, 4)) return std::nullopt;
    return Le32(b);
}
std::optional<std::uint64_t> CandidateBytes::Le64At(std::int64_t pos) {
    std::uint8_t b[8];
    if (!Get(pos, b, 8)) return std::nullopt;
    return Le64(b);
}

// Searches each cached block with memmem and then checks the starts that cross into the next
// block. A match is reported only when it ends at or before `end`.
std::int64_t CandidateBytes::Find(std::string_view text, std::int64_t from, std::int64_t to) {
    const auto n = static_cast<std::int64_t>(text.size());
    const std::int64_t end = to < 0 ? size_ : std::min(to, size_);
    for (std::int64_t pos = std::max<std::int64_t>(from, 0); pos + n <= end;) {
        std::int64_t available = 0;
        const std::uint8_t* p = View(pos, available);
        available = std::min(available, end - pos);
        if (available >= n) {
            const void* hit =
                memmem(p, static_cast<std::size_t>(available), text.data(), text.size());
            if (hit) return pos + (static_cast<const std::uint8_t*>(hit) - p);
        }
        if (pos + available >= end) break;
        // A match may straddle two blocks: test the seam byte by byte.
        const std::int64_t seam = pos + std::max<std::int64_t>(available - (n - 1), 0);
        for (std::int64_t s = seam; s < pos + available && s + n <= end; ++s)
            if (Matches(s, text)) return s;
        pos += available;
    }
    return -1;
}

std::int64_t CandidateBytes::FindByte(std::uint8_t value, std::int64_t from) {
    // Scans block by block with memchr, so each block is loaded once.
    for (std::int64_t pos = std::max<std::int64_t>(from, 0); pos < size_;) {
        std::int64_t available = 0;
        const std::uint8_t* p = View(pos, available);
        const void* hit = std::memchr(p, value, static_cast<std::size_t>(available));
        if (hit) return pos + (static_cast<const std::uint8_t*>(hit) - p);
        pos += available;
    }
    return -1;
}

bool CandidateBytes::Matches(std::int64_t pos, std::string_view text) {
    // Returns false rather than reading zeros when the text would run past size().
    if (!Has(pos, static_cast<std::int64_t>(text.size()))) return false;
    for (std::size_t i = 0; i < text.size(); ++i)
        if (At(pos + static_cast<std::int64_t>(i)) != static_cast<std::uint8_t>(text[i]))
            return false;
    return true;
}

}  // namespace tarnwick
