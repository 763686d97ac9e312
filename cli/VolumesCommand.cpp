// tarnwick volumes: the volumes of a disk by partition table or signature scan.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <nlohmann/json.hpp>

#include "cli/CommandRegistry.h"
#include "cli/SourceOptions.h"
#include "cli/TerminalReporter.h"
#include "cli/VolumeSelection.h"
#include "core/Text.h"
#include "disk/Partition.h"
#include "disk/VolumeStack.h"
#include "disk/sources/ImageSource.h"

namespace tarnwick::cli {
namespace {

// Options of the volumes command alone; startSector and endSector stay 0 unless given, and the
// registration below accepts them, and --no-skip, only together with --scan.
struct VolumesOptions : SourceOptions {
    bool gpt = false;
    bool scan = false;
    std::int64_t startSector = 0;
    std::int64_t endSector = 0;
    bool noSkip = false;
    bool json = false;
};

// Spaces per level of depth; PrintRow at depth 2 indents by 4, which is where the header row and
// the top-level volumes start.
constexpr int kIndent = 2;

void PrintRow(int depth, const std::string& name, const std::string& fs, const std::string& size,
              const std::string& start) {
    // Columns are left-justified to 8, 20 and 14 characters; a longer value pushes the following
    // columns right rather than being cut.
    std::printf("%*s%-8s %-20s %-14s %s\n", depth * kIndent, "", name.c_str(), fs.c_str(),
                size.c_str(), start.c_str());
}

// Depth of a volume below the volume system (0 for its own volumes).
int Depth(const VolumeNode& volume) {
    // Ancestors with an empty number add no indentation: a volume whose parent has a number and
    // whose other ancestors have none gets 1, so PrintVolume at base depth 2 indents it by 6
    // spaces.
    int depth = 0;
    for (const VolumeNode* up = volume.parent; up; up = up->parent)
        if (!up->number.empty()) ++depth;
    return depth;
}

// A volume's row and, below it, what it needs and the volumes inside it.
void PrintVolume(const VolumeNode& volume, int baseDepth) {
    const int depth = baseDepth + Depth(volume);
    PrintRow(depth, volume.Path(), volume.record.fileSystem, volume.record.sizeText,
             std::to_string(volume.record.startSector));
    // The extra matches and the locked line sit one level deeper than the volume's own row.
    for (const VolumeKind* other : volume.alsoMatches)
        std::printf("%*salso holds a %s boot record or superblock\n", (depth + 1) * kIndent, "",
                    other->label.c_str());
    if (!volume.record.needs.empty())
        std::printf("%*slocked: %s; needs %s\n", (depth + 1) * kIndent, "",
                    volume.description.c_str(), volume.record.needs.c_str());
    // Inner volumes get the same baseDepth, not depth, because Depth already counts their numbered
    // ancestors; passing depth would indent each level twice.
    for (const VolumeNode* inner : volume.Volumes()) PrintVolume(*inner, baseDepth);
    std::fflush(stdout);
}

// kind, alsoMatches, description, needs and volumes are left out when absent or empty; the other
// six keys are always present, and inner volumes nest recursively.
nlohmann::json VolumeJson(const VolumeNode& volume) {
    nlohmann::json out = {{"volume", volume.Path()},
                          {"fileSystem", volume.record.fileSystem},
                          {"sizeText", volume.record.sizeText},
                          {"sizeMiB", VolumeSizeMiB(volume.record)},
                          {"startSector", volume.record.startSector},
                          {"sectorSize", volume.record.sectorSize}};
    if (volume.kind) out["kind"] = volume.kind->name;
    if (!volume.alsoMatches.empty()) {
        nlohmann::json others = nlohmann::json::array();
        for (const VolumeKind* other : volume.alsoMatches) others.push_back(other->name);
        out["alsoMatches"] = others;
    }
    if (!volume.description.empty()) out["description"] = volume.description;
    if (!volume.record.needs.empty()) out["needs"] = volume.record.needs;
    nlohmann::json inner = nlohmann::json::array();
    for (const VolumeNode* child : volume.Volumes()) inner.push_back(VolumeJson(*child));
    if (!inner.empty()) out["volumes"] = inner;
    return out;
}

int RunVolumes(const VolumesOptions& o) {
    TerminalReporter reporter(o.json);
    ImageSource reader;
    std::string error;
    // The source is opened before anything is printed, so an unopenable image gives one error line
    // and kExitFailure.
    if (!OpenSource(o, reader, error)) {
        std::fprintf(stderr, "tarnwick: %s\n", error.c_str());
        return kExitFailure;
    }
    UnreadableWatch watch;
    VolumeStackBuilder builder;
    Partition& scanner = builder.partition;
    scanner.reporter = &reporter;
    scanner.totalSectors = reader.TotalSectors();
    scanner.gptFormat = o.gpt;
    scanner.sectorSize = o.sectorSize;
    scanner.skipVolumeSize = !o.noSkip;
    scanner.customStartSector = o.startSector;
    scanner.customEndSector = o.endSector;
    // Build reads these settings, so they must all be set first; noSkip is inverted into
    // skipVolumeSize.
    builder.scan = o.scan;
    const std::string medium = MediumText(reader);
    // The medium, then its volume system, then the volumes as a tree. A scan
    // lists each volume as it is found; a table walk is quick and names its
    // kind of table only once read.
    auto header = [&](const std::string& system) {
        std::printf("%s: %s\n", o.image.c_str(), medium.c_str());
        std::printf("%*s%s\n", kIndent, "", system.c_str());
        PrintRow(2, "VOLUME", "FILE_SYSTEM", "VOLUME_SIZE", "START_SECTOR");
        std::fflush(stdout);
    };
    // In a text scan the header goes out before Build and each volume is printed from onVolume as
    // Build reports it; a table walk prints only after Build returns, and JSON mode prints just
    // the final document.
    if (!o.json && o.scan) {
        header(VolumeSystemText(scanner, true));
        builder.onVolume = [&](const VolumeNode& volume) {
            reporter.ClearLine();
            PrintVolume(volume, 2);
        };
    }
    int rc = 0;
    std::unique_ptr<VolumeNode> root = builder.Build(reader, o.image, medium, rc);
    reporter.ClearLine();
    // The volume system is taken as the root's first child, while the listed volumes come from
    // root->Volumes().
    const VolumeNode& system = *root->children.front();
    if (!o.json && !o.scan) {
        header(system.description);
        for (const VolumeNode* volume : root->Volumes()) PrintVolume(*volume, 2);
    }
    // Rejection reasons go to stderr after the listing, keeping them out of the tree on stdout.
    for (const std::string& why : scanner.rejected)
        std::fprintf(stderr, "tarnwick: %s\n", why.c_str());
    // A scan succeeds only with rc 1 and a table walk only with rc 0; any other value counts as
    // failure.
    bool failed = o.scan ? rc != 1 : rc != 0;
    if (o.json) {
        nlohmann::json volumes = nlohmann::json::array();
        for (const VolumeNode* volume : root->Volumes()) volumes.push_back(VolumeJson(*volume));
        nlohmann::json out = {{"medium",
                               {{"image", o.image},
                                {"format", SourceFormatName(reader.Format())},
                                {"bytes", reader.MediumBytes()}}},
                              {"volumeSystem", system.description},
                              {"volumeSystemName", system.name},
                              {"volumes", volumes}};
        std::printf("%s\n", out.dump(2).c_str());
    }
    PrintUnreadable(watch, scanner.DiskSectorBytes());
    // A failure is fatal unless rc is EIO and the watch reports Met: a scan ending that way prints
    // "the scan ended at an unreadable sector" and returns kExitIncomplete, keeping the listing
    // already printed.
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
    // CLI11 binds the options below to these fields by reference, so the shared_ptr copy captured
    // by the callback keeps them alive after this lambda returns.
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
