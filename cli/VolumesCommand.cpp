// tarnwick volumes: the volumes of a disk by partition table or signature scan.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <nlohmann/json.hpp>

#include "cli/CommandRegistry.h"
#include "cli/SourceOptions.h"
#include "cli/TerminalReporter.h"
#include "core/Text.h"
#include "disk/Partition.h"
#include "disk/sources/ImageSource.h"

namespace tarnwick::cli {
namespace {

struct VolumesOptions : SourceOptions {
    bool gpt = false;
    bool scan = false;
    std::int64_t startSector = 0;
    std::int64_t endSector = 0;
    bool noSkip = false;
    bool json = false;
};

void PrintRow(const std::string& name, const std::string& fs, const std::string& size,
              const std::string& start) {
    std::printf("%-8s %-20s %-14s %s\n", name.c_str(), fs.c_str(), size.c_str(), start.c_str());
    std::fflush(stdout);
}

int RunVolumes(const VolumesOptions& o) {
    TerminalReporter reporter(o.json);
    ImageSource reader;
    std::string error;
    if (!OpenSource(o, reader, error)) {
        std::fprintf(stderr, "tarnwick: %s\n", error.c_str());
        return kExitFailure;
    }
    UnreadableWatch watch;
    Partition scanner;
    scanner.reporter = &reporter;
    scanner.totalSectors = reader.TotalSectors();
    scanner.gptFormat = o.gpt;
    scanner.sectorSize = o.sectorSize;
    scanner.skipVolumeSize = !o.noSkip;
    scanner.customStartSector = o.startSector;
    scanner.customEndSector = o.endSector;
    int rowIndex = 0;  // outlives the callback that counts with it
    if (!o.json) {
        PrintRow("VOLUME", "FILE_SYSTEM", "VOLUME_SIZE", "START_SECTOR");
        scanner.onVolumeFound = [&](const VolumeRecord& v) {
            reporter.ClearLine();
            // A scan numbers volumes as it finds them; the table walk by position.
            PrintRow(o.scan ? v.volumeName : std::to_string(rowIndex), v.fileSystem, v.sizeText,
                     std::to_string(v.startSector));
            ++rowIndex;
        };
    }
    const VolumeView disk(&reader, 0, reader.MediumBytes());
    int rc = o.scan ? scanner.ScanForVolumes(disk) : scanner.ReadPartitionTables(disk);
    reporter.ClearLine();
    for (const std::string& why : scanner.rejected)
        std::fprintf(stderr, "tarnwick: %s\n", why.c_str());
    bool failed = o.scan ? rc != 1 : rc != 0;
    if (o.json) {
        nlohmann::json out = nlohmann::json::array();
        int index = 0;
        for (const auto& v : scanner.volumes) {
            out.push_back({{"volume", o.scan ? v.volumeName : std::to_string(index)},
                           {"fileSystem", v.fileSystem},
                           {"sizeText", v.sizeText},
                           {"sizeMiB", VolumeSizeMiB(v)},
                           {"startSector", v.startSector},
                           {"sectorSize", v.sectorSize}});
            ++index;
        }
        std::printf("%s\n", out.dump(2).c_str());
    }
    PrintUnreadable(watch, scanner.DiskSectorBytes());
    if (failed && !(rc == EIO && watch.Met())) {
        std::fprintf(stderr, "tarnwick: reading %s failed: %s\n", o.image.c_str(),
                     std::strerror(rc));
        return kExitFailure;
    }
    if (failed) {
        std::fprintf(stderr, "tarnwick: the %s ended at an unreadable sector\n",
                     o.scan ? "scan" : "table walk");
    }
    return watch.Met() ? kExitIncomplete : kExitOk;
}

const CommandRegistration registration(10, [](CLI::App& app) {
    auto o = std::make_shared<VolumesOptions>();
    CLI::App* cmd = app.add_subcommand(
        "volumes", "List the volumes of a disk or disk image, by partition table or scan");
    AddSourceOptions(cmd, *o, "disk image or block device");
    cmd->add_flag("--gpt", o->gpt,
                  "walk the GUID partition table even without a protective MBR (a disk that "
                  "has one is walked as GPT anyway)");
    auto* scan = cmd->add_flag("--scan", o->scan,
                               "scan every sector for boot records instead of reading the table");
    cmd->add_option("--start-sector", o->startSector, "first sector to scan")->needs(scan);
    cmd->add_option("--end-sector", o->endSector, "stop scanning past this sector")->needs(scan);
    cmd->add_flag("--no-skip", o->noSkip,
                  "test every sector, also inside found volumes (finds backup boot sectors)")
        ->needs(scan);
    cmd->add_flag("--json", o->json, "print JSON");
    cmd->callback([o] { SetExitCode(RunVolumes(*o)); });
});

}  // namespace
}  // namespace tarnwick::cli
