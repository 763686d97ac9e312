// The ext2/3/4 reader on arbitrary volume bytes in Standard mode: listing,
// on-demand filling, column texts, search and saving everything.
#include "fuzz/FuzzTargets.h"
#include "fuzz/ScanHarness.h"

namespace tarnwick::fuzz {
namespace {

int FuzzExt2(const std::uint8_t* data, std::size_t size) {
    ScanTarget target;
    target.fileSystem = "EXTX";
    target.volume = VolumeView(nullptr, 0, static_cast<std::int64_t>(size));
    ExerciseScan(data, size, target, RecoveryMode::Standard);
    return 0;
}

const FuzzRegistration registration("ext2", FuzzExt2);

}  // namespace
}  // namespace tarnwick::fuzz
