#include "disk/UnreadableWatch.h"

#include <algorithm>

namespace tarnwick {
namespace {

thread_local UnreadableWatch* innermost = nullptr;

}  // namespace

UnreadableWatch::UnreadableWatch() : outer_(innermost) {
    innermost = this;
}

UnreadableWatch::~UnreadableWatch() {
    innermost = outer_;
}

void UnreadableWatch::Report(std::int64_t offset, std::int64_t length) {
    if (length <= 0) return;
    for (UnreadableWatch* watch = innermost; watch; watch = watch->outer_)
        watch->Add(offset, length);
}

void UnreadableWatch::Add(std::int64_t offset, std::int64_t length) {
    const std::int64_t newEnd = offset + length;
    std::int64_t begin = offset;
    std::int64_t end = newEnd;
    // The first kept range that ends at or after `offset` may touch the new one.
    auto first = std::lower_bound(ranges_.begin(), ranges_.end(), offset,
                                  [](const ByteRange& r, std::int64_t at) { return r.End() < at; });
    auto last = first;
    std::int64_t seen = 0;  // bytes of the new range met before
    while (last != ranges_.end() && last->offset <= newEnd) {
        seen += std::max<std::int64_t>(
            0, std::min(last->End(), newEnd) - std::max(last->offset, offset));
        begin = std::min(begin, last->offset);
        end = std::max(end, last->End());
        ++last;
    }
    bytes_ += length - seen;
    if (first == last && ranges_.size() >= kMaxKept) return;
    first = ranges_.erase(first, last);
    ranges_.insert(first, ByteRange{begin, end - begin});
}

void UnreadableWatch::KeepWithin(const BadSectorMap& map) {
    std::vector<ByteRange> kept;
    for (const ByteRange& range : ranges_) {
        std::int64_t still = 0;
        for (const ByteRange& part : map.Within(range.offset, range.length)) {
            still += part.length;
            // Neighbouring map ranges of different kinds join again here.
            if (!kept.empty() && kept.back().End() == part.offset)
                kept.back().length += part.length;
            else
                kept.push_back(part);
        }
        // Ranges past kMaxKept were counted without being kept: they stay counted.
        bytes_ -= range.length - still;
    }
    ranges_ = std::move(kept);
}

}  // namespace tarnwick
