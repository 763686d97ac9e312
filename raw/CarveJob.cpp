/*
 * Ties the loading of signatures, the choice of volume, the carving scan and the saving of finds
 * to one CarveJob, used in that order: LoadDefinitions, SetVolume, Run, then Save. Save reads the
 * finds back through the same volume. Run lends the reporter, observer and control to the engine
 * only for the length of the scan. GatherSignatureDefinitions merges the default and user files,
 * and RawVolumeBytes clips a listed volume's size to the medium.
 */
#include "raw/CarveJob.h"

#include <algorithm>

#include "disk/ReadWriteInterface.h"
#include "disk/VolumeRecord.h"
#include "raw/SignatureFile.h"

namespace tarnwick {

std::optional<std::vector<SignatureDefinition>> GatherSignatureDefinitions(
    const std::filesystem::path& defaultFile, bool loadDefault,
    const std::filesystem::path& userFile, Reporter& reporter) {
    std::vector<SignatureDefinition> definitions;
    if (loadDefault) {
        // A refused default file has said so; the user's file may still follow.
        if (auto loaded = LoadSignatureFile(defaultFile, true, reporter))
            definitions = std::move(*loaded);
    }
    if (!userFile.empty()) {
        auto loaded = LoadSignatureFile(userFile, false, reporter);
        // A refused user file drops the default definitions too, so nothing is carved with only
        // half the set.
        if (!loaded) return std::nullopt;
        definitions.insert(definitions.end(), loaded->begin(), loaded->end());
    }
    return definitions;
}

std::int64_t RawVolumeBytes(const VolumeRecord& volume, const VolumeView& view) {
    // A negative size counts as 0. For example, a size of 1000 with 600 bytes to the medium's end
    // gives 600, while a medium of unknown size leaves 1000.
    std::int64_t bytes = std::max<std::int64_t>(volume.sizeBytes, 0);
    const bool mediumKnown = view.Source() && view.Source()->MediumBytes() > 0;
    if (bytes > 0 && mediumKnown) bytes = std::min(bytes, view.BytesToMediumEnd());
    return bytes;
}

bool CarveJob::LoadDefinitions(const CarveSettings& settings, Reporter& reporter) {
    settings_ = settings;
    auto definitions = GatherSignatureDefinitions(settings.defaultSignatures, settings.loadDefault,
                                                  settings.userSignatures, reporter);
    if (!definitions) return false;
    engine_.AddDefinitions(*definitions);
    return true;
}

bool CarveJob::SetVolume(const VolumeView& volume) {
    volume_ = volume;
    // The view is stored even when empty. The result only reports whether it holds bytes.
    return volume.Length() > 0;
}

bool CarveJob::Run(Reporter* reporter, CarveObserver* observer, WorkerControl* control) {
    engine_.reporter = reporter;
    engine_.observer = observer;
    engine_.control = control;
    engine_.volume = volume_;
    engine_.unaligned = settings_.unaligned;
    engine_.keepPartial = settings_.keepPartial;
    // Geometry and the live-cluster hooks are set before the scan. The hooks point into hints_,
    // which this job owns, so they stay valid for the whole scan.
    hints_.Apply(engine_, volume_, settings_.clusterSize);
    const bool ran = engine_.ScanVolume();
    // Nothing the front end lent outlives the run in the engine.
    engine_.reporter = nullptr;
    engine_.observer = nullptr;
    engine_.control = nullptr;
    return ran;
}

CarveSaveSummary CarveJob::Save(const std::vector<std::size_t>& items,
                                const std::filesystem::path& folder, Reporter& reporter,
                                WorkerControl* control) const {
    CarvedItemSaver saver(volume_, reporter, control);
    return saver.SaveItems(engine_, items, folder);
}

}  // namespace tarnwick
