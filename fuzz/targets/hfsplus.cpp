// The HFS+ reader on arbitrary volume bytes, Standard and Deep: listing,
// on-demand filling, column texts, search and saving everything.
#include "fuzz/FuzzTargets.h"
#include "fuzz/ScanHarness.h"

namespace tarnwick::fuzz {
namespace {

int FuzzHfsPlus(const std::uint8_t* data, std::size_t size) {
    for (RecoveryMode mode : {RecoveryMode::Standard, RecoveryMode::Deep}) {
        ScanTarget target;
        target.fileSystem = "HFS+";
        // The volume list gives whole MiB.
        target.volume =
            VolumeView(nullptr, 0, static_cast<std::int64_t>((size / 1048576 + 1) * 1048576));
        ExerciseScan(data, size, target, mode);
    }
    return 0;
}

const FuzzRegistration registration("hfsplus", FuzzHfsPlus);

}  // namespace
}  // namespace tarnwick::fuzz
