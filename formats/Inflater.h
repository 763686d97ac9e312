// A deflate stream's inflater, fed a file's logical bytes from where it
// stands, with the CRC-32 of what it gives: a gzip stream (`windowBits`
// 16 + 15) or a ZIP member's raw one (-15). A copy goes on from the same
// state, so a search can try several continuations from one prefix.
#pragma once

#include <zlib.h>

#include <cstdint>

namespace tarnwick {

class CandidateBytes;

class Inflater {
  public:
    explicit Inflater(int windowBits = 16 + 15, std::int64_t start = 0);
    Inflater(const Inflater& other);
    Inflater& operator=(const Inflater&) = delete;
    ~Inflater();

    // Inflates input up to logical position `until` (or the end of the
    // bytes). Z_OK while the stream goes on, Z_STREAM_END at its verified end,
    // else an error.
    int FeedTo(CandidateBytes& b, std::int64_t until);
    std::int64_t position() const { return pos_; }
    std::uint32_t crc() const { return crc_; }

  private:
    z_stream z_{};
    bool ok_ = false;
    std::int64_t pos_ = 0;
    std::uint32_t crc_ = 0;
};

}  // namespace tarnwick
