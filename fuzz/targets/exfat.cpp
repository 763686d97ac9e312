// The exFAT parser on arbitrary volume bytes: Standard mode through the scan
// logic (listing, on-demand filling, columns, search, saving everything), then
// the parser's advanced searches and build called directly with other picks
// than the advanced harness makes.
#include "disk/MemoryReader.h"
#include "fs/exfat/Fat64Class.h"
#include "fuzz/FuzzTargets.h"
#include "fuzz/ScanHarness.h"

namespace tarnwick::fuzz {
namespace {

// Reads every file's contents through a sink that drops them.
void ReadSomeContents(Fat64Class& parser) {
    std::size_t files = 0;
    for (const ExFatEntry& e : parser.Entries()) {
        if (++files > 64) break;
        parser.ReadContents(e, [](const std::uint8_t*, std::size_t) { return true; });
    }
}

int FuzzExFat(const std::uint8_t* data, std::size_t size) {
    const auto volume = static_cast<std::int64_t>(size);
    for (bool formatted : {false, true}) {
        ScanTarget target;
        target.fileSystem = "exFAT";
        target.volume = VolumeView(nullptr, 0, volume);
        target.driveFormatted = formatted;
        ExerciseScan(data, size, target, RecoveryMode::Standard);
    }
    MemoryReader reader(data, size);
    Fat64Class parser;
    parser.Init(VolumeView(&reader, 0, volume));
    parser.CheckBootSector();
    auto fats = parser.FindFatCandidates(3);
    auto heaps = parser.FindHeapCandidates(3);
    for (int shift : {0, 3}) {
        if (!parser.SetAdvancedGeometry(shift)) continue;
        parser.ScanForEntries();
        std::int64_t fat = fats.empty() ? 512 : fats.front();
        std::int64_t heap = heaps.empty() ? 4096 : heaps.front();
        parser.BuildFromCandidates(heap, fat);
        parser.LinkTree();
        ReadSomeContents(parser);
    }
    return 0;
}

const FuzzRegistration registration("exfat", FuzzExFat);

}  // namespace
}  // namespace tarnwick::fuzz
