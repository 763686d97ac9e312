/*
 * Checks a candidate file against its format. The format is recognized from up to 16 leading
 * bytes, and its end rule must land exactly on the given size. A format that can prove its
 * contents must also pass that proof.
 */
#include "fs/fat/FormatEndCheck.h"

#include <algorithm>

#include "disk/VolumeView.h"
#include "formats/Formats.h"

namespace tarnwick {

bool HasEndRule(const std::uint8_t* head, std::size_t count) {
    const FormatDescriptor* format = FormatOfBytes(head, count);
    return format && format->choosesDeletedLayouts;
}

bool FormatHoldsTo(const VolumeView& file, std::uint64_t size, std::uint64_t* inflated) {
    if (size == 0) return false;
    const auto limit = static_cast<std::int64_t>(size);
    std::uint8_t head[16] = {};
    const auto count = static_cast<std::size_t>(std::min<std::uint64_t>(size, sizeof head));
    file.Read(0, head, static_cast<std::int64_t>(count));
    const FormatDescriptor* format = FormatOfBytes(head, count);
    if (!format) return false;
    const std::optional<std::int64_t> end =
        FileEnd([&file](std::int64_t offset, std::uint8_t* buffer,
                        std::int64_t bytes) { file.Read(offset, buffer, bytes); },
                0, limit);
    // An end short of the size, past it, or not found at all rejects the layout.
    if (!end || *end != limit) return false;
    if (!format->provesWhole) return true;
    std::uint64_t ignored = 0;
    // Without a caller's counter, the inflated byte count goes into a local that is then dropped.
    return format->provesWhole(
        [&file](std::int64_t offset, std::uint8_t* buffer, std::int64_t bytes) {
            return file.Read(offset, buffer, bytes);
        },
        size, inflated ? *inflated : ignored);
}

}  // namespace tarnwick
