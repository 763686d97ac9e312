// The NTFS reader on arbitrary volume bytes: a Standard scan (boot sector or
// its backup, the MFT through its runlist, records, indexes and their slack),
// then the advanced path (the search for the MFT's record 0 and scans built
// from its candidates); each listed, filled, searched and saved everything.
#include "fuzz/FuzzTargets.h"
#include "fuzz/ScanHarness.h"

namespace tarnwick::fuzz {
namespace {

int FuzzNtfs(const std::uint8_t* data, std::size_t size) {
    ScanTarget target;
    target.fileSystem = "NTFS";
    target.volume = VolumeView(nullptr, 0, static_cast<std::int64_t>(size));
    ExerciseScan(data, size, target, RecoveryMode::Standard);
    ExerciseAdvanced(data, size, "NTFS");
    return 0;
}

const FuzzRegistration registration("ntfs", FuzzNtfs);

}  // namespace
}  // namespace tarnwick::fuzz
