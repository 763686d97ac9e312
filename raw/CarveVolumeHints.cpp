/*
 * Works out the unit that fragments sit on, either from a FAT boot sector or from a size the
 * caller gives, and where clusters begin. When LiveClusters can open the volume, it also gives the
 * engine two hooks over the clusters that live files own. The hooks capture this object, so it
 * must live through the engine's scan.
 */
#include "raw/CarveVolumeHints.h"

#include "core/Bytes.h"
#include "fs/fat/FatProbe.h"

namespace tarnwick {

FragmentGeometry VolumeGeometry(const VolumeView& volume, std::int64_t clusterSize) {
    FragmentGeometry g;
    g.clusterSize = 0;
    std::uint8_t boot[512] = {};
    volume.Read(0, boot, sizeof boot);
    if (HasSoundFatBpb(boot)) {
        const std::int64_t bytesPerSector = Le16(boot + 11);
        // The 16-bit sectors-per-FAT at offset 22 is used, else the FAT32 32-bit count at 36.
        const std::int64_t fatSectors = Le16(boot + 22) ? Le16(boot + 22) : Le32(boot + 36);
        const std::int64_t rootBytes = std::int64_t{Le16(boot + 17)} * 32;
        g.clusterSize = bytesPerSector * boot[13];
        // Reserved sectors plus all FAT copies, then the root directory rounded up to whole
        // sectors. For example, 512-byte sectors, 1 reserved, 2 FATs of 9 sectors and 224 root
        // entries give 19*512 + 7168 = 16896.
        g.origin = (Le16(boot + 14) + boot[16] * fatSectors) * bytesPerSector +
                   (rootBytes + bytesPerSector - 1) / bytesPerSector * bytesPerSector;
    }
    if (clusterSize > 0) g.clusterSize = clusterSize;
    // A size under 512 bytes or over 2 MiB becomes 0, leaving the engine to find the unit itself.
    if (g.clusterSize < 512 || g.clusterSize > (std::int64_t{1} << 21)) g.clusterSize = 0;
    return g;
}

void CarveVolumeHints::Apply(myJpg& engine, const VolumeView& volume, std::int64_t clusterSize) {
    const FragmentGeometry geometry = VolumeGeometry(volume, clusterSize);
    engine.fragments.clusterSize = geometry.clusterSize;
    engine.fragments.origin = geometry.origin;
    if (live_.Open(volume)) {
        engine.fragments.ownedByAnother = [this](std::int64_t fileStart, std::int64_t at) {
            return live_.OwnedByAnother(fileStart, at);
        };
        // maxPieces is read now, so a later change to it does not reach the layout hook.
        const auto pieces = static_cast<std::size_t>(engine.fragments.maxPieces);
        engine.fragments.layout = [this, pieces](std::int64_t start, std::int64_t limit) {
            return live_.Layout(start, limit, pieces);
        };
    }
}

}  // namespace tarnwick
