#include "fs/exfat/ExFatProbe.h"

#include <cstring>

#include "core/Bytes.h"
#include "fs/fat/FatProbe.h"

namespace tarnwick {

bool IsExFatBootSector(const std::uint8_t* s) {
    return IsFatFamilyJump(s) && std::memcmp(s + 3, "EXFA", 4) == 0;
}

VolumeKind ExFatVolumeKind() {
    VolumeKind kind;
    kind.name = "exfat";
    kind.role = LayerRole::FileSystem;
    kind.label = "FAT64";
    kind.displayName = "exFAT";
    // Before the FAT probes: exFAT's BPB area is zeros, which they would
    // call unsound.
    kind.probeOrder = 20;
    kind.testSector = [](const std::uint8_t* s, const std::uint8_t*) {
        ProbeMatch match;
        if (!IsExFatBootSector(s)) return match;
        match.confidence = ProbeConfidence::Strong;
        const std::uint64_t sectors = Le64(s + 72);
        // A lying length must not overflow the byte size.
        match.sizeBytes =
            sectors > (std::uint64_t{1} << 54) ? 0 : static_cast<std::int64_t>(sectors * 512);
        return match;
    };
    kind.foundStatus = "found FAT 64...";
    // Type 0x07 is NTFS unless the boot record says exFAT.
    kind.mbrTypes = {{0x07, "FAT64", "found FAT64...", "found FAT64...", true}};
    kind.systemTypes = {{"exfat", ""}};
    return kind;
}

}  // namespace tarnwick
