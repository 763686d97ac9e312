// One carving run as the command line and the raw recovery page both make it:
// the definitions a run loads (the default file's, then the user's), the
// engine set up on the volume with what the volume tells of its clusters, the
// scan, and the saving of finds through the same volume. The front ends only
// choose the volume, show the messages and show the finds.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <vector>

#include "disk/VolumeView.h"
#include "raw/CarveVolumeHints.h"
#include "raw/CarvedItemSaver.h"
#include "raw/SignatureDefinition.h"
#include "raw/myJpg.h"

namespace tarnwick {

class Reporter;
class WorkerControl;
struct VolumeRecord;

// The default file's definitions (when `loadDefault`), then those of
// `userFile` (when not empty), in that order. nullopt when the user's file is
// refused (its message already shown; the default ones are dropped too). A
// missing default file adds nothing and says nothing.
std::optional<std::vector<SignatureDefinition>> GatherSignatureDefinitions(
    const std::filesystem::path& defaultFile, bool loadDefault,
    const std::filesystem::path& userFile, Reporter& reporter);

// The bytes the carver reads of a volume the wizard lists: the volume's size,
// but never past the end of the medium as `view` sees it (no clipping when the
// medium's size is unknown). 0 for a volume of size 0.
std::int64_t RawVolumeBytes(const VolumeRecord& volume, const VolumeView& view);

struct CarveSettings {
    std::filesystem::path defaultSignatures;
    bool loadDefault = true;
    std::filesystem::path userSignatures;  // empty: none
    bool unaligned = false;
    bool keepPartial = true;
    std::int64_t clusterSize = 0;  // 0: the volume's own, else the finds'
};

class CarveJob {
  public:
    CarveJob() = default;
    CarveJob(const CarveJob&) = delete;
    CarveJob& operator=(const CarveJob&) = delete;

    // Loads the definitions the settings name. False when the user's file was
    // refused (its message shown); true with none loaded when there is nothing
    // to look for (HasDefinitions).
    bool LoadDefinitions(const CarveSettings& settings, Reporter& reporter);
    bool HasDefinitions() const { return !engine_.Definitions().empty(); }
    // The volume to carve; false when it holds no byte.
    bool SetVolume(const VolumeView& volume);

    // Carves the volume on the calling thread: progress and the closing
    // message go to `reporter`, each find to `observer`; `control` stops and
    // pauses it (each may be null). False only when working memory cannot be had.
    bool Run(Reporter* reporter, CarveObserver* observer, WorkerControl* control);
    // Whether the last run stopped at the engine's limit of finds.
    bool FindLimitReached() const { return engine_.FindLimitReached(); }

    // Saves the finds at `items` (positions in the engine's list) below
    // `folder`, read through the volume the run carved.
    CarveSaveSummary Save(const std::vector<std::size_t>& items,
                          const std::filesystem::path& folder, Reporter& reporter,
                          WorkerControl* control = nullptr) const;

    const myJpg& Engine() const { return engine_; }
    const VolumeView& Volume() const { return volume_; }

  private:
    CarveSettings settings_;
    VolumeView volume_;
    myJpg engine_;
    // The volume's allocation unit and live clusters; the engine's scan reads them.
    CarveVolumeHints hints_;
};

}  // namespace tarnwick
