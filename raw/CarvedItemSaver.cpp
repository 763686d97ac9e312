/*
 * Copies carved finds from the volume into files under an output folder, with one subfolder per
 * signature category. SaveItems allocates one copy buffer, walks the requested indexes with
 * progress and stop checks, and tallies each SaveOne result into a summary that ends in the status
 * line. SaveOne decides which bytes to write. An item sized by a rule is cut where FileEnd
 * recognises a format's end; otherwise the engine's pieces are clipped to the volume. Each file is
 * created exclusively under a unique name, so an earlier save is never overwritten.
 */
#include "raw/CarvedItemSaver.h"

#include <algorithm>
#include <cstdio>
#include <new>

#include "core/OutputFiles.h"
#include "core/Reporter.h"
#include "core/Text.h"
#include "core/WorkerControl.h"
#include "formats/Formats.h"

namespace tarnwick {

CarvedItemSaver::CarvedItemSaver(const VolumeView& volume, Reporter& reporter,
                                 WorkerControl* control)
    : volume_(volume), volumeSize_(volume.Length()), reporter_(reporter), control_(control) {}

std::string CarvedItemSaver::FileName(const myJpg& engine, const CarvedItem& item) {
    // Names start with the item's nameOffset. For example, a partial JPEG at 1048576 becomes
    // 1048576.partial.jpg.
    std::string name = Format("%lld", static_cast<long long>(item.nameOffset));
    // A partial file says so in its name, before the extension viewers go by.
    if (item.end == CarvedEnd::Partial) name += ".partial";
    const std::string ext = engine.Extension(item);
    if (!ext.empty()) name += "." + ext;
    return SafeComponent(name);
}

SavedCarvedFile CarvedItemSaver::SaveOne(const myJpg& engine, std::size_t index,
                                         const std::filesystem::path& outputFolder,
                                         std::vector<std::uint8_t>& buffer) {
    SavedCarvedFile result;
    result.item = index;
    const CarvedItem& item = engine.Items()[index];
    // A find outside the volume, or one with no length, returns an empty path, which SaveItems
    // counts as skipped.
    if (item.start < 0 || item.start >= volumeSize_ || item.length <= 0) return result;
    // For example, a 5000-byte item starting 3000 bytes before the volume's end is cut to 3000.
    const std::int64_t length = std::min(item.length, volumeSize_ - item.start);

    // The engine sized checked items by their structure; items sized by a
    // rule are still cut where a recognised format ends.
    std::vector<Extent> pieces = engine.Pieces(item);
    std::int64_t toWrite = length;
    if (item.end == CarvedEnd::Rule) {
        const VolumeView& volume = volume_;
        const ReadBytesAt read = [&volume](std::int64_t offset, std::uint8_t* into,
                                           std::int64_t count) {
            volume.Read(offset, into, count);
        };
        if (auto end = FileEnd(read, item.start, length)) {
            toWrite = *end;
            result.exactEnd = true;
        }
        // A rule-sized item is written as a single piece from its start, whatever pieces the
        // engine gave.
        pieces = {Extent{item.start, toWrite}};
    } else {
        result.exactEnd = item.end == CarvedEnd::Exact;
        result.partial = item.end == CarvedEnd::Partial;
        toWrite = 0;
        for (Extent& piece : pieces) {
            // Each piece is clipped to the volume, so a reassembled file never reads past the
            // volume's end.
            piece.length = std::clamp<std::int64_t>(piece.length, 0, volumeSize_ - piece.start);
            toWrite += piece.length;
        }
    }

    const auto& defs = engine.Definitions();
    std::string category =
        Utf16ToUtf8(defs[static_cast<std::size_t>(item.signatureIndex)].category);
    // Finds with an empty category go to "other".
    std::filesystem::path folder = SafeChild(outputFolder, category.empty() ? "other" : category);
    std::error_code ec;
    // An error is ignored here. A folder that cannot be made shows up as the open failing below.
    std::filesystem::create_directories(folder, ec);
    result.path = UniqueChild(folder, FileName(engine, item));
    // The "x" mode makes the open fail if the file already exists, after UniqueChild has chosen a
    // free name.
    std::FILE* out = std::fopen(result.path.c_str(), "wbx");  // never replaces a file
    // A failed open keeps the path, so the item counts as failed rather than skipped.
    if (!out) return result;
    bool ok = true;
    for (const Extent& piece : pieces) {
        // Copies in kCopyChunk steps. A short write sets ok to false, which ends this loop and the
        // loops of every later piece at once.
        for (std::int64_t done = 0; done < piece.length && ok;) {
            const std::int64_t n = std::min(kCopyChunk, piece.length - done);
            volume_.Read(piece.start + done, buffer.data(), n);
            ok = std::fwrite(buffer.data(), 1, static_cast<std::size_t>(n), out) ==
                 static_cast<std::size_t>(n);
            done += n;
            result.written += n;
        }
    }
    // The close result counts too, because buffered bytes can still fail to reach the file on
    // close.
    ok = std::fclose(out) == 0 && ok;
    result.ok = ok;
    return result;
}

CarveSaveSummary CarvedItemSaver::SaveItems(const myJpg& engine,
                                            const std::vector<std::size_t>& items,
                                            const std::filesystem::path& outputFolder) {
    CarveSaveSummary summary;
    std::vector<std::uint8_t> buffer;
    try {
        // If the buffer cannot be had, every item is counted as failed and the volume is never
        // read.
        buffer.resize(kCopyChunk);
    } catch (const std::bad_alloc&) {
        summary.failed = static_cast<std::int64_t>(items.size());
        return summary;
    }
    reporter_.SetProgressRange(0, static_cast<std::int64_t>(items.size()));
    std::int64_t position = 0;
    for (std::size_t index : items) {
        reporter_.SetProgressPos(position++);
        // A stop request ends the loop before this item is saved.
        if (control_ && control_->CheckPoint()) break;
        // An index past the engine's list is skipped, not failed.
        if (index >= engine.Items().size()) {
            ++summary.skipped;
            continue;
        }
        SavedCarvedFile file = SaveOne(engine, index, outputFolder, buffer);
        if (file.path.empty()) {
            ++summary.skipped;
        } else if (!file.ok) {
            ++summary.failed;
        } else {
            ++summary.saved;
            summary.exact += file.exactEnd ? 1 : 0;
            summary.partial += file.partial ? 1 : 0;
            summary.reassembled += engine.Items()[index].pieceCount > 1 ? 1 : 0;
            summary.bytes += file.written;
        }
        // Failed files are listed along with saved ones, since both carry a path. Skipped items
        // have none.
        if (!file.path.empty()) summary.files.push_back(std::move(file));
    }
    reporter_.SetProgressPos(position);
    reporter_.SetStatus(
        Format("%lld file(s) saved (%lld cut at their own end, %lld partial, "
               "%lld reassembled), %lld skipped, %lld failed",
               static_cast<long long>(summary.saved), static_cast<long long>(summary.exact),
               static_cast<long long>(summary.partial), static_cast<long long>(summary.reassembled),
               static_cast<long long>(summary.skipped), static_cast<long long>(summary.failed)));
    return summary;
}

}  // namespace tarnwick
