// Runs one advanced exFAT search over a whole image, for the throughput
// benchmark: `bench_exfat_scan fat|entries IMAGE`.
#include <cstdio>
#include <cstring>

#include "disk/FileReadSeek.h"
#include "fs/exfat/Fat64Class.h"

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s fat|entries IMAGE\n", argv[0]);
        return 2;
    }
    tarnwick::FileReadSeek reader;
    if (!reader.Open(argv[2])) return 1;
    tarnwick::Fat64Class parser;
    parser.Init(tarnwick::VolumeView(&reader, 0, reader.MediumBytes()));
    if (std::strcmp(argv[1], "fat") == 0) {
        // A maximum no volume reaches: the whole image is searched.
        std::printf("%zu\n", parser.FindFatCandidates(1 << 30).size());
    } else {
        parser.SetAdvancedGeometry(3);
        parser.ScanForEntries();
        std::printf("%zu\n", parser.EntryCandidates().size());
    }
    return 0;
}
