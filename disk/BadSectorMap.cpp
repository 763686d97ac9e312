/*
 * Keeps unreadable byte ranges as disjoint spans in a map keyed by start, each holding its end and
 * kind, behind one mutex. Add and Remove clamp the end, then split, trim and merge spans through
 * the Locked helpers, which expect the mutex already held. After each change count_ is
 * republished, so Empty and Count read without locking. Queries find the span that holds or
 * follows an offset with upper_bound and one step back, which works because spans never overlap.
 */
#include "disk/BadSectorMap.h"

#include <algorithm>
#include <limits>

namespace tarnwick {
namespace {

constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();

// Clamps instead of overflowing: offset 100 with length kMax gives kMax as the end.
std::int64_t EndOf(std::int64_t offset, std::int64_t length) {
    return length > kMax - offset ? kMax : offset + length;
}

}  // namespace

BadSectorMap::BadSectorMap(const BadSectorMap& other) {
    std::lock_guard<std::mutex> lock(other.mutex_);
    spans_ = other.spans_;
    count_.store(spans_.size(), std::memory_order_release);
}

// Copies under the other map's lock, then assigns under this one's, so the two mutexes are never
// held together.
BadSectorMap& BadSectorMap::operator=(const BadSectorMap& other) {
    if (this == &other) return *this;
    std::map<std::int64_t, Span> copy;
    {
        std::lock_guard<std::mutex> lock(other.mutex_);
        copy = other.spans_;
    }
    std::lock_guard<std::mutex> lock(mutex_);
    spans_ = std::move(copy);
    count_.store(spans_.size(), std::memory_order_release);
    return *this;
}

void BadSectorMap::Add(std::int64_t offset, std::int64_t length, Unreadable kind) {
    if (offset < 0 || length <= 0) return;
    std::lock_guard<std::mutex> lock(mutex_);
    AddLocked(offset, EndOf(offset, length), kind);
    count_.store(spans_.size(), std::memory_order_release);
}

void BadSectorMap::Remove(std::int64_t offset, std::int64_t length) {
    if (offset < 0 || length <= 0) return;
    std::lock_guard<std::mutex> lock(mutex_);
    RemoveLocked(offset, EndOf(offset, length));
    count_.store(spans_.size(), std::memory_order_release);
}

void BadSectorMap::Clear() {
    std::lock_guard<std::mutex> lock(mutex_);
    spans_.clear();
    count_.store(0, std::memory_order_release);
}

// Cuts [begin, end) out of every span it meets: a span [100, 300) with [150, 200) removed becomes
// [100, 150) and [200, 300).
void BadSectorMap::RemoveLocked(std::int64_t begin, std::int64_t end) {
    auto it = spans_.lower_bound(begin);
    // A span that starts before `begin` can still reach into the range, so the search steps back
    // to it.
    if (it != spans_.begin()) {
        auto before = std::prev(it);
        if (before->second.end > begin) it = before;
    }
    while (it != spans_.end() && it->first < end) {
        const std::int64_t start = it->first;
        const Span span = it->second;
        it = spans_.erase(it);
        if (start < begin) spans_.emplace(start, Span{begin, span.kind});
        // The emplace's iterator resumes the loop at the kept tail, which starts at `end` and so
        // ends it.
        if (span.end > end) it = spans_.emplace(end, Span{span.end, span.kind}).first;
    }
}

void BadSectorMap::AddLocked(std::int64_t begin, std::int64_t end, Unreadable kind) {
    // Failed overwrites: with Skipped [0, 100) recorded, Failed [50, 150) leaves Skipped [0, 50)
    // and Failed [50, 150).
    if (kind == Unreadable::Failed) {
        RemoveLocked(begin, end);
        spans_.emplace(begin, Span{end, kind});
        MergeNeighboursLocked(begin);
    } else {
        // Only the gaps: what was read and failed stays failed.
        std::vector<std::pair<std::int64_t, std::int64_t>> gaps;
        // `at` walks past each recorded span; with Failed [100, 200) recorded, Skipped [50, 250)
        // yields the gaps [50, 100) and [200, 250).
        std::int64_t at = begin;
        auto it = spans_.lower_bound(begin);
        if (it != spans_.begin() && std::prev(it)->second.end > begin) it = std::prev(it);
        for (; it != spans_.end() && it->first < end && at < end; ++it) {
            if (it->first > at) gaps.emplace_back(at, it->first);
            at = std::max(at, it->second.end);
        }
        if (at < end) gaps.emplace_back(at, end);
        // Inserting is kept out of the walk because merging erases spans the walk could still
        // point at.
        for (const auto& [b, e] : gaps) {
            spans_.emplace(b, Span{e, kind});
            MergeNeighboursLocked(b);
        }
    }
    // Only the range at or before `begin` is joined, once per Add; a Failed side makes the joined
    // range Failed.
    if (spans_.size() > kMaxRanges) {
        // Join the range holding `begin` to the one before it (or after it).
        auto it = spans_.upper_bound(begin);
        it = it == spans_.begin() ? it : std::prev(it);
        auto other = it == spans_.begin() ? std::next(it) : std::prev(it);
        if (other == spans_.end()) return;
        auto first = other->first < it->first ? other : it;
        auto second = first == it ? other : it;
        first->second.end = second->second.end;
        if (second->second.kind == Unreadable::Failed) first->second.kind = Unreadable::Failed;
        spans_.erase(second);
    }
}

// Joins the span starting at `at` with a touching neighbour of the same kind on either side; spans
// of different kinds stay apart.
void BadSectorMap::MergeNeighboursLocked(std::int64_t at) {
    auto it = spans_.find(at);
    if (it == spans_.end()) return;
    if (it != spans_.begin()) {
        auto before = std::prev(it);
        if (before->second.end == it->first && before->second.kind == it->second.kind) {
            before->second.end = it->second.end;
            spans_.erase(it);
            it = before;
        }
    }
    auto after = std::next(it);
    if (after != spans_.end() && after->first == it->second.end &&
        after->second.kind == it->second.kind) {
        it->second.end = after->second.end;
        spans_.erase(after);
    }
}

std::vector<ByteRange> BadSectorMap::Within(std::int64_t offset, std::int64_t length) const {
    std::vector<ByteRange> out;
    if (Empty() || offset < 0 || length <= 0) return out;
    const std::int64_t end = EndOf(offset, length);
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = spans_.upper_bound(offset);
    // upper_bound finds the first span starting after `offset`; the one before it may still cover
    // `offset`.
    if (it != spans_.begin() && std::prev(it)->second.end > offset) it = std::prev(it);
    for (; it != spans_.end() && it->first < end; ++it) {
        const std::int64_t b = std::max(it->first, offset);
        const std::int64_t e = std::min(it->second.end, end);
        if (e <= b) continue;
        // Neighbours of different kinds read as one stretch to the caller.
        if (!out.empty() && out.back().End() == b)
            out.back().length += e - b;
        else
            out.push_back({b, e - b});
    }
    return out;
}

ByteRange BadSectorMap::At(std::int64_t offset, Unreadable* kind) const {
    if (Empty()) return {};
    std::lock_guard<std::mutex> lock(mutex_);
    // Only the span just before the first start past `offset` can hold it, since spans are
    // disjoint; `kind` is left as it was when nothing holds it.
    auto it = spans_.upper_bound(offset);
    if (it == spans_.begin()) return {};
    --it;
    if (it->second.end <= offset) return {};
    if (kind) *kind = it->second.kind;
    return {it->first, it->second.end - it->first};
}

std::int64_t BadSectorMap::NextStart(std::int64_t offset) const {
    if (Empty()) return -1;
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = spans_.upper_bound(offset);
    // Inside a span the answer is `offset` itself: with [100, 200) recorded, 150 gives 150, and
    // 250 gives the next start or -1.
    if (it != spans_.begin() && std::prev(it)->second.end > offset) return offset;
    return it == spans_.end() ? -1 : it->first;
}

std::vector<ByteRange> BadSectorMap::Ranges(Unreadable kind) const {
    std::vector<ByteRange> out;
    std::lock_guard<std::mutex> lock(mutex_);
    for (const auto& [start, span] : spans_)
        if (span.kind == kind) out.push_back({start, span.end - start});
    return out;
}

// Touching spans are joined whatever their kind, so the result can have fewer entries than
// Count().
std::vector<ByteRange> BadSectorMap::Ranges() const {
    std::vector<ByteRange> out;
    std::lock_guard<std::mutex> lock(mutex_);
    for (const auto& [start, span] : spans_) {
        if (!out.empty() && out.back().End() == start)
            out.back().length += span.end - start;
        else
            out.push_back({start, span.end - start});
    }
    return out;
}

std::int64_t BadSectorMap::Bytes() const {
    std::lock_guard<std::mutex> lock(mutex_);
    std::int64_t total = 0;
    for (const auto& [start, span] : spans_) total += span.end - start;
    return total;
}

}  // namespace tarnwick
