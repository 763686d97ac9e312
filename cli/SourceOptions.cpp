/*
 * Defines the disk-source options every reading command shares, opens the source they name, and
 * reports the unreadable sectors its reads met. AddSourceOptions binds IMAGE, --bad-map,
 * --sector-size and, when asked, --retry-skipped into a SourceOptions. OpenSource opens the image
 * into an ImageSource and, for a plain image only, loads the mapfile into the reader's bad-sector
 * set before any scan reads through it. After the work is done, PrintUnreadable and UnreadableJson
 * report what an UnreadableWatch collected.
 */
#include "cli/SourceOptions.h"

#include <iostream>

#include "core/Text.h"
#include "disk/DdrescueMap.h"
#include "disk/GptHeader.h"

namespace tarnwick::cli {
namespace {

// The stderr line lists at most this many ranges; more are shown as ", ...".
constexpr std::size_t kListedRanges = 8;

}  // namespace

void AddSourceOptions(CLI::App* command, SourceOptions& o, const std::string& imageHelp,
                      bool retry) {
    command->add_option("IMAGE", o.image, imageHelp)->required();
    command->add_option("--bad-map", o.badMap,
                        "GNU ddrescue mapfile of IMAGE: the areas it did not rescue read as "
                        "unreadable sectors");
    command
        ->add_option("--sector-size", o.sectorSize,
                     "the disk's logical sector size in bytes (512, 4096, ...); by default the "
                     "device's own, or for an image where its GPT header lies")
        ->check([](const std::string& text) {
            std::int64_t v = 0;
            try {
                v = std::stoll(text);
            } catch (...) {
                return std::string("not a number");
            }
            return IsSectorSize(v) ? std::string()
                                   : std::string("a power of two from 512 to 65536");
        });
    if (retry)
        command->add_flag("--retry-skipped", o.retrySkipped,
                          "at the end, read again the stretches skipped while crossing a failing "
                          "region of the disk, and save again the files they left incomplete");
}

bool OpenSource(const SourceOptions& o, ImageSource& reader, std::string& error) {
    if (!reader.Open(o.image)) {
        error = reader.Error();
        return false;
    }
    if (!o.badMap.empty()) {
        // A rescue map counts bytes of the image file: in a container they
        // are not the bytes of the disk it holds.
        if (reader.Format() != SourceFormat::Raw && reader.Format() != SourceFormat::SplitRaw) {
            error = "--bad-map: " + o.image + " is not a plain image but " +
                    SourceFormatName(reader.Format()) +
                    "; a rescue map describes a plain image or a device";
            return false;
        }
        // Loads into reader.BadSectors(), so later reads of those areas are treated as unreadable.
        DdrescueMapLoad load = LoadDdrescueMap(o.badMap, reader.BadSectors());
        if (!load.ok) {
            error = "--bad-map: " + load.error;
            return false;
        }
    }
    return true;
}

void PrintUnreadable(const UnreadableWatch& watch, std::int64_t sectorSize) {
    if (!watch.Met()) return;
    // A non-positive size falls back to 512 only for numbering the sectors in the message.
    if (sectorSize <= 0) sectorSize = 512;
    const auto& ranges = watch.Ranges();
    std::string where;
    for (std::size_t i = 0; i < ranges.size() && i < kListedRanges; ++i) {
        const ByteRange& r = ranges[i];
        // For example, with 512-byte sectors, a range from byte 1024 with End() at 2560 gives
        // first 2 and last (2559)/512 = 4, printed as "2-4".
        std::int64_t first = r.offset / sectorSize;
        std::int64_t last = (r.End() - 1) / sectorSize;
        where +=
            (i ? ", " : "") + (first == last ? std::to_string(first)
                                             : std::to_string(first) + "-" + std::to_string(last));
    }
    if (ranges.size() > kListedRanges) where += ", ...";
    std::cerr << Format("tarnwick: unreadable sectors met: %lld bytes read as zeros, at sector%s ",
                        static_cast<long long>(watch.Bytes()),
                        ranges.size() == 1 && ranges[0].length <= sectorSize ? "" : "s")
              << where << " (of " << sectorSize << " bytes)\n";
}

// Lists every range, not only the first eight, in bytes rather than sectors.
nlohmann::json UnreadableJson(const UnreadableWatch& watch, std::int64_t sectorSize) {
    nlohmann::json ranges = nlohmann::json::array();
    for (const ByteRange& r : watch.Ranges())
        ranges.push_back({{"offset", r.offset}, {"length", r.length}});
    return {{"bytes", watch.Bytes()}, {"sectorSize", sectorSize}, {"ranges", ranges}};
}

}  // namespace tarnwick::cli
