// Advanced recovery of every family that registers a candidate search, on
// arbitrary volume bytes: the search, then advanced scans with the picks the
// options page offers first, each listed, filled, searched and saved.
#include "fuzz/FuzzTargets.h"
#include "fuzz/ScanHarness.h"

namespace tarnwick::fuzz {
namespace {

int FuzzAdvanced(const std::uint8_t* data, std::size_t size) {
    // One label per family; families without an advanced mode are skipped.
    for (const char* label : {"FAT16", "FAT32", "exFAT", "EXTX", "HFS+"})
        ExerciseAdvanced(data, size, label);
    return 0;
}

const FuzzRegistration registration("advanced", FuzzAdvanced);

}  // namespace
}  // namespace tarnwick::fuzz
