/*
 * Holds a zlib inflate stream together with the logical position it has reached in a file's bytes,
 * so a search can copy it at one prefix and feed each copy a different continuation. FeedTo hands
 * zlib one contiguous view at a time and folds every output chunk into the CRC-32.
 */
#include "formats/Inflater.h"

#include <algorithm>

#include "formats/CandidateBytes.h"

namespace tarnwick {

Inflater::Inflater(int windowBits, std::int64_t start) : pos_(start) {
    ok_ = inflateInit2(&z_, windowBits) == Z_OK;
}

Inflater::Inflater(const Inflater& other) : pos_(other.pos_), crc_(other.crc_) {
    // ok_ stays false when the source never initialised or the copy fails, so the destructor ends
    // only streams zlib really set up.
    ok_ = other.ok_ && inflateCopy(&z_, const_cast<z_stream*>(&other.z_)) == Z_OK;
}

Inflater::~Inflater() {
    if (ok_) inflateEnd(&z_);
}

int Inflater::FeedTo(CandidateBytes& b, std::int64_t until) {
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
        // Only bytes zlib consumed move the position, so after Z_STREAM_END it stands just past
        // the stream's last byte rather than at `until`.
        pos_ += available - z_.avail_in;
        if (status != Z_OK) return status;
    }
    return Z_OK;
}

}  // namespace tarnwick
