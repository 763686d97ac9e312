#include "fs/ntfs/NtfsProbe.h"

#include <cstring>

#include "core/Bytes.h"

namespace tarnwick {

ProbeMatch TestNtfsBootSector(const std::uint8_t* s) {
    ProbeMatch match;
    const std::uint32_t bytesPerSector = Le16(s + 11);
    const bool powerOfTwo = bytesPerSector != 0 && (bytesPerSector & (bytesPerSector - 1)) == 0;
    if (s[0] != 0xEB || s[1] != 0x52 || bytesPerSector < 256 || bytesPerSector > 4096 ||
        !powerOfTwo)
        return match;
    match.confidence =
        std::memcmp(s + 3, "NTFS", 4) == 0 ? ProbeConfidence::Strong : ProbeConfidence::Weak;
    const std::uint64_t sectors = Le64(s + 40);
    match.sizeBytes = sectors > (std::uint64_t{1} << 54) / bytesPerSector
                          ? 0
                          : static_cast<std::int64_t>(sectors * bytesPerSector);
    return match;
}

VolumeKind NtfsVolumeKind() {
    VolumeKind kind;
    kind.name = "ntfs";
    kind.role = LayerRole::FileSystem;
    kind.label = "NTFS";
    kind.displayName = "NTFS";
    kind.probeOrder = 10;
    kind.testSector = [](const std::uint8_t* s, const std::uint8_t*) {
        return TestNtfsBootSector(s);
    };
    kind.sizeFormat = "%lld   MB";
    kind.foundStatus = "found NTFS %d...";
    // The copy of the boot sector behind the last sector is the same volume.
    kind.backupAtEnd = true;
    // A GPT entry's type already says NTFS; the name is not asked for.
    kind.gptTakesWeak = true;
    kind.mbrTypes = {{0x07, "NTFS", "found NTFS %d...", "found NTFS..."},
                     // Type 0x42 (a dynamic disk's) is NTFS as a primary entry only.
                     {0x42, "NTFS", "NTFS...", "", false, true}};
    kind.systemTypes = {{"ntfs", ""}, {"ntfs3", ""}};
    return kind;
}

}  // namespace tarnwick
