// The unreadable parts of one medium, as byte ranges on it. Every source keeps
// one (readWriteInterface::BadSectors()): the file/device reader records the
// sectors that stay unreadable after its retries and the stretches it skipped
// in a dying region; a ddrescue map adds the areas it could not rescue before
// any read; a container adds a chunk whose checksum fails. Reads through a
// VolumeView read what lies in the map as zeros and report it, whoever fed it.
//
// Safe to feed and query from several threads.
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <mutex>
#include <vector>

#include "disk/sources/ByteRange.h"

namespace tarnwick {

enum class Unreadable {
    Failed,   // read, retried and failed (or known bad from a rescue map or a checksum)
    Skipped,  // not tried: crossed while skipping a dying region; may be retried later
};

class BadSectorMap {
  public:
    BadSectorMap() = default;
    BadSectorMap(const BadSectorMap& other);
    BadSectorMap& operator=(const BadSectorMap& other);

    // Records [offset, offset + length) as unreadable. Failed wins over
    // Skipped where they overlap. Negative or empty ranges are ignored.
    void Add(std::int64_t offset, std::int64_t length, Unreadable kind = Unreadable::Failed);
    // The range was read after all (a retry of a skipped stretch).
    void Remove(std::int64_t offset, std::int64_t length);
    void Clear();

    // True while nothing is recorded; the one check a healthy read pays.
    bool Empty() const { return count_.load(std::memory_order_acquire) == 0; }

    // The recorded parts of [offset, offset + length), clipped to it, in order.
    std::vector<ByteRange> Within(std::int64_t offset, std::int64_t length) const;
    // The recorded range that holds `offset`, with its kind; length 0 when none.
    ByteRange At(std::int64_t offset, Unreadable* kind = nullptr) const;
    // The start of the first recorded range at or after `offset`; -1 when none.
    std::int64_t NextStart(std::int64_t offset) const;

    // Every recorded range of `kind`, in order.
    std::vector<ByteRange> Ranges(Unreadable kind) const;
    // Every recorded range whatever its kind, in order.
    std::vector<ByteRange> Ranges() const;
    std::int64_t Bytes() const;
    std::size_t Count() const { return count_.load(std::memory_order_acquire); }

    // A disk failing sector by sector could record millions of ranges; past
    // this many a new range is joined to its neighbour (the gap between them
    // counts as unreadable too), so memory stays bounded.
    static constexpr std::size_t kMaxRanges = 1u << 18;

  private:
    struct Span {
        std::int64_t end;
        Unreadable kind;
    };
    void AddLocked(std::int64_t begin, std::int64_t end, Unreadable kind);
    void RemoveLocked(std::int64_t begin, std::int64_t end);
    void MergeNeighboursLocked(std::int64_t at);

    mutable std::mutex mutex_;
    std::map<std::int64_t, Span> spans_;  // disjoint, keyed by start
    std::atomic<std::size_t> count_{0};
};

}  // namespace tarnwick
