// The bit streams of LZFSE's entropy-coded blocks, read backwards: the
// stream's last byte holds its first bits.
#pragma once

#include <cstddef>
#include <cstdint>

namespace tarnwick {

// The accumulator keeps 56 to 63 bits after each refill, enough for four literal
// symbols or one L, M, D triplet.
class BackwardBits {
  public:
    // The stream lies in data[floor, end); `bits` (-7..0) is minus the number
    // of unused bits at the top of its last byte.
    bool Init(const std::uint8_t* data, std::size_t floor, std::size_t end, int bits) {
        data_ = data;
        floor_ = floor;
        const std::size_t bytes = bits != 0 ? 8 : 7;
        if (end < floor || end - floor < bytes) return false;
        pos_ = end - bytes;
        accum_ = 0;
        for (std::size_t i = 0; i < bytes; ++i)
            accum_ |= static_cast<std::uint64_t>(data_[pos_ + i]) << (8 * i);
        held_ = bits + static_cast<int>(8 * bytes);
        return held_ >= 56 && held_ < 64 && (accum_ >> held_) == 0;
    }
    bool Refill() {
        const int bytes = (63 - held_) / 8;
        if (pos_ - floor_ < static_cast<std::size_t>(bytes)) return false;
        pos_ -= static_cast<std::size_t>(bytes);
        std::uint64_t incoming = 0;
        for (int i = 0; i < bytes; ++i)
            incoming |= static_cast<std::uint64_t>(data_[pos_ + i]) << (8 * i);
        if (bytes > 0) accum_ = (accum_ << (8 * bytes)) | incoming;
        held_ += 8 * bytes;
        return true;
    }
    // The next `n` bits; a read past what was refilled fails the stream.
    std::uint32_t Pull(int n) {
        if (n > held_) {
            failed_ = true;
            return 0;
        }
        held_ -= n;
        const std::uint64_t result = accum_ >> held_;
        accum_ &= (std::uint64_t{1} << held_) - 1;
        return static_cast<std::uint32_t>(result);
    }
    bool Failed() const { return failed_; }

  private:
    const std::uint8_t* data_ = nullptr;
    std::size_t floor_ = 0, pos_ = 0;
    std::uint64_t accum_ = 0;
    int held_ = 0;
    bool failed_ = false;
};

}  // namespace tarnwick
