// The partition scanner on arbitrary disk bytes: MBR walk, GPT walk and the
// signature scan with and without skipping.
#include "disk/Partition.h"

#include "disk/MemoryReader.h"
#include "fuzz/FuzzTargets.h"

namespace tarnwick::fuzz {
namespace {

int FuzzPartition(const std::uint8_t* data, std::size_t size) {
    for (int mode = 0; mode < 4; ++mode) {
        MemoryReader reader(data, size);
        Partition scanner;
        scanner.totalSectors = reader.TotalSectors();
        scanner.gptFormat = mode == 1;
        scanner.skipVolumeSize = mode != 3;
        if (mode >= 2)
            scanner.ScanForVolumes(VolumeView(&reader, 0, reader.MediumBytes()));
        else
            scanner.ReadPartitionTables(VolumeView(&reader, 0, reader.MediumBytes()));
    }
    return 0;
}

const FuzzRegistration registration("partition", FuzzPartition);

}  // namespace
}  // namespace tarnwick::fuzz
