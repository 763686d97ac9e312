// A raw image cut into pieces (name.001, name.002, ... or name.aa, name.ab,
// ... as `split` writes them), read as one medium. The first piece names the
// set; the pieces follow in name order until one is missing.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "disk/ReadWriteInterface.h"

namespace tarnwick {

class SplitRawSource : public readWriteInterface {
  public:
    SplitRawSource() = default;
    ~SplitRawSource() override;
    SplitRawSource(const SplitRawSource&) = delete;
    SplitRawSource& operator=(const SplitRawSource&) = delete;

    bool Open(const std::string& firstSegment) override;
    bool ReadAt(std::int64_t offset, void* buffer, std::int64_t count) override;
    std::int64_t MediumBytes() const override { return mediumBytes_; }

    std::size_t SegmentCount() const { return segments_.size(); }
    // Why Open failed, in words.
    const std::string& Error() const { return error_; }

    // The names of the set `firstSegment` begins, in order, as far as they
    // exist, at most `limit`; just the name itself when it does not end in a
    // first piece's suffix (.000/.001, .00/.01, aa).
    static std::vector<std::string> SegmentNames(const std::string& firstSegment,
                                                 std::size_t limit);

  private:
    struct Segment {
        std::string path;
        std::int64_t start = 0;
        std::int64_t length = 0;
        int fd = -1;
        std::uint64_t lastUse = 0;
    };
    int Descriptor(Segment& segment);
    void CloseAll();

    std::vector<Segment> segments_;
    std::int64_t mediumBytes_ = 0;
    std::string error_;
    std::mutex mutex_;  // the descriptor cache changes on reads
    std::uint64_t useClock_ = 0;
    int openDescriptors_ = 0;
};

}  // namespace tarnwick
