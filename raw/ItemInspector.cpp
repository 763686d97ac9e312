/*
 * Runs the check of one format over a window of the volume and, when the structure stops short,
 * tries reassembly from fragments. The read cache and the candidate bytes are built once and
 * reused, with each call resetting them to the item's start and limit.
 */
#include "raw/ItemInspector.h"

#include "formats/FormatDescriptor.h"

namespace tarnwick {

ItemInspector::ItemInspector(ReadBytesAt read, std::int64_t volumeSize)
    : cache_(std::move(read), volumeSize), bytes_(cache_.Reader(), volumeSize) {}

Inspection ItemInspector::Inspect(const FormatDescriptor* format, std::int64_t start,
                                  std::int64_t limit) {
    Inspection out;
    if (!format || limit <= 0) return out;
    bytes_.Reset(start, limit);
    // When the file system gives more than one piece, the check reads the file's own clusters from
    // the start rather than contiguous bytes; a single piece leaves the reset layout as it is.
    if (geometry.layout)
        if (std::vector<Extent> laid = geometry.layout(start, limit); laid.size() > 1)
            bytes_.Restore(laid, limit);
    CheckResult r = format->check(bytes_);
    // Reassembly is tried only when the break lies before the end of the bytes read; a Partial at
    // the limit is a cut, not a break.
    if (r.status == CheckStatus::Partial && searchFragments && r.length < bytes_.size())
        r = Reassemble(*format, bytes_, r, geometry);
    out.status = r.status;
    out.length = r.length;
    out.extension = r.extension;
    out.weak = r.weak;
    // Pieces are filled for every outcome except Unknown.
    if (r.status != CheckStatus::Unknown) out.pieces = bytes_.Pieces(r.length);
    return out;
}

}  // namespace tarnwick
