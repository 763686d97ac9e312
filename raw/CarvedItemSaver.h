// Writes carved items to an output folder: one folder per category, a safe
// numbered name per item, the bytes streamed in bounded chunks and cut at the
// file's own end where its format tells it. The engine's items are not changed.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "disk/VolumeView.h"
#include "raw/myJpg.h"

namespace tarnwick {

class Reporter;
class WorkerControl;

struct SavedCarvedFile {
    std::size_t item = 0;
    std::filesystem::path path;
    std::int64_t written = 0;
    bool exactEnd = false;  // cut at the end its format gives
    bool partial = false;   // its structure broke: only its valid beginning
    bool ok = false;
};

struct CarveSaveSummary {
    std::int64_t saved = 0;
    std::int64_t exact = 0;        // of those, cut at their format's end
    std::int64_t partial = 0;      // of those, only a valid beginning
    std::int64_t reassembled = 0;  // of those, put together from fragments
    std::int64_t skipped = 0;      // empty or outside the volume
    std::int64_t failed = 0;       // could not be written
    std::int64_t bytes = 0;
    std::vector<SavedCarvedFile> files;
};

class CarvedItemSaver {
  public:
    static constexpr std::int64_t kCopyChunk = 1048576;

    // `volume` is the one the scan carved; every item is clipped at its end.
    CarvedItemSaver(const VolumeView& volume, Reporter& reporter, WorkerControl* control = nullptr);

    // Saves the items at the given positions of the engine's list; progress
    // counts items; ends with a summary on the status line.
    CarveSaveSummary SaveItems(const myJpg& engine, const std::vector<std::size_t>& items,
                               const std::filesystem::path& outputFolder);
    // The file name an item gets, e.g. "1048576.jpg".
    static std::string FileName(const myJpg& engine, const CarvedItem& item);

  private:
    SavedCarvedFile SaveOne(const myJpg& engine, std::size_t index,
                            const std::filesystem::path& outputFolder,
                            std::vector<std::uint8_t>& buffer);

    VolumeView volume_;
    std::int64_t volumeSize_;
    Reporter& reporter_;
    WorkerControl* control_;
};

}  // namespace tarnwick
