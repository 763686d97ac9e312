// Runs one advanced FAT32 search over a whole image, for the throughput
// benchmark: `bench_fatadv_scan fat|entries IMAGE`.
#include <cstdio>
#include <cstring>

#include "disk/FileReadSeek.h"
#include "fs/fat/Fat32Class.h"

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s fat|entries IMAGE\n", argv[0]);
        return 2;
    }
    tarnwick::FileReadSeek reader;
    if (!reader.Open(argv[2])) return 1;
    tarnwick::Fat32Class parser;
    parser.Init(tarnwick::VolumeView(&reader, 0, reader.MediumBytes()));
    parser.CheckBootSector();
    if (std::strcmp(argv[1], "fat") == 0) {
        // A maximum no volume reaches: the whole image is searched.
        std::printf("%zu\n", parser.FindFatCandidates(1 << 30).size());
    } else {
        // 4 KiB clusters; the FAT where the boot sector has it.
        parser.SetAdvancedGeometry(8);
        parser.LoadCandidateFat(static_cast<std::int64_t>(parser.Geometry().fatStart));
        parser.ScanForEntries();
        std::printf("%zu\n", parser.EntryCandidates().size());
    }
    return 0;
}
