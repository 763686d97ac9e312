// The FAT12/16 and FAT32 readers on arbitrary volume bytes in Standard mode,
// with and without the FAT (drive formatted): listing, on-demand filling,
// column texts, recycle-bin names, search and saving everything.
#include "fuzz/FuzzTargets.h"
#include "fuzz/ScanHarness.h"

namespace tarnwick::fuzz {
namespace {

int FuzzFat(const std::uint8_t* data, std::size_t size) {
    for (const char* label : {"FAT16", "FAT32"}) {
        for (bool formatted : {false, true}) {
            ScanTarget target;
            target.fileSystem = label;
            target.volume = VolumeView(nullptr, 0, static_cast<std::int64_t>(size));
            target.driveFormatted = formatted;
            ExerciseScan(data, size, target, RecoveryMode::Standard);
        }
    }
    return 0;
}

const FuzzRegistration registration("fat", FuzzFat);

}  // namespace
}  // namespace tarnwick::fuzz
