#include "fs/hfsplus/HfsProbe.h"

#include "core/Bytes.h"

namespace tarnwick {

ProbeMatch TestHfsPlusHeader(const std::uint8_t* s) {
    ProbeMatch match;
    // HFSX, the case-sensitive variant ('H', 'X', version 5), reads the same way.
    const bool hfsx = s[1] == 'X' && Be16(s + 2) == 5;
    if (s[0] != 'H' || s[2] != 0 || !(s[1] == '+' || hfsx)) return match;
    match.confidence = ProbeConfidence::Strong;
    // Two 32-bit fields: their product may not fit a signed 64-bit size.
    const std::uint64_t bytes = static_cast<std::uint64_t>(Be32(s + 40)) * Be32(s + 44);
    match.sizeBytes = bytes > (std::uint64_t{1} << 62) ? 0 : static_cast<std::int64_t>(bytes);
    return match;
}

VolumeKind HfsPlusVolumeKind() {
    VolumeKind kind;
    kind.name = "hfsplus";
    kind.role = LayerRole::FileSystem;
    kind.label = "HFS+";
    kind.displayName = "HFS+";
    kind.probeOrder = 50;
    kind.signatureOffset = 1024;
    kind.testSector = [](const std::uint8_t* s, const std::uint8_t*) {
        return TestHfsPlusHeader(s);
    };
    kind.foundStatus = "found HFS+...";
    kind.maxListedMiB = 20971519;
    kind.systemTypes = {{"hfsplus", ""}};
    return kind;
}

}  // namespace tarnwick
