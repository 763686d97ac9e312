// Random access to the bytes of one carved file candidate: a logical file made
// of pieces of the volume (one piece while the file is contiguous, more once a
// fragment search has reassembled it), read by position through a callback
// into one bounded block that is reused for every read.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>
#include <vector>

#include "formats/Extent.h"

namespace tarnwick {

// Reads `count` bytes of the volume at `offset`; what cannot be read is zeros.
using ReadBytesAt =
    std::function<void(std::int64_t offset, std::uint8_t* buffer, std::int64_t count)>;

class CandidateBytes {
  public:
    static constexpr std::int64_t kBlock = 256 * 1024;

    // `volumeSize` bounds every piece: nothing past the volume's end is read.
    CandidateBytes(ReadBytesAt read, std::int64_t volumeSize);

    // The candidate at `start`, looked at for at most `limit` bytes.
    void Reset(std::int64_t start, std::int64_t limit);
    // Keeps the first `logical` bytes as they map now and continues at volume
    // offset `next` for the rest of the limit.
    void Continue(std::int64_t logical, std::int64_t next);
    // Cuts the layout back to `pieces` (as returned by Pieces) followed by the rest.
    void Restore(const std::vector<Extent>& pieces, std::int64_t limit);

    std::int64_t size() const { return size_; }
    std::int64_t limit() const { return limit_; }
    std::int64_t volumeSize() const { return volumeSize_; }
    // The pieces that cover the first `length` logical bytes, in file order.
    std::vector<Extent> Pieces(std::int64_t length) const;
    // The volume offset of logical byte `pos` (pos < size()).
    std::int64_t Physical(std::int64_t pos) const;
    const ReadBytesAt& Reader() const { return read_; }

    bool Has(std::int64_t pos, std::int64_t count) const {
        return pos >= 0 && count >= 0 && pos <= size_ && count <= size_ - pos;
    }
    std::uint8_t At(std::int64_t pos) {
        if (pos < blockAt_ || pos >= blockAt_ + blockLength_) Load(pos);
        return block_[static_cast<std::size_t>(pos - blockAt_)];
    }
    // Copies `count` bytes at `pos`; false when they are not all inside.
    bool Get(std::int64_t pos, std::uint8_t* out, std::int64_t count);
    // Bytes from `pos` on inside the cached block: a pointer and how many (>= 1
    // when pos < size()).
    const std::uint8_t* View(std::int64_t pos, std::int64_t& available);
    std::optional<std::uint16_t> Be16At(std::int64_t pos);
    std::optional<std::uint32_t> Be32At(std::int64_t pos);
    std::optional<std::uint16_t> Le16At(std::int64_t pos);
    std::optional<std::uint32_t> Le32At(std::int64_t pos);
    std::optional<std::uint64_t> Le64At(std::int64_t pos);
    // The first position at or after `from` (and before `to`, -1: the end)
    // where `text` starts, or -1.
    std::int64_t Find(std::string_view text, std::int64_t from, std::int64_t to = -1);
    // The first byte `value` at or after `from`, or -1.
    std::int64_t FindByte(std::uint8_t value, std::int64_t from);
    bool Matches(std::int64_t pos, std::string_view text);

  private:
    void Load(std::int64_t pos);
    void Recompute();

    ReadBytesAt read_;
    std::int64_t volumeSize_;
    std::vector<Extent> pieces_;  // the last one runs to the limit or the volume's end
    std::int64_t limit_ = 0;
    std::int64_t size_ = 0;
    std::vector<std::uint8_t> block_;
    std::int64_t blockAt_ = 0;
    std::int64_t blockLength_ = 0;
    int loads_ = 0;
};

}  // namespace tarnwick
