// Advanced FAT12/16 and FAT32 recovery on arbitrary volume bytes: the
// candidate search, the entry scan and the build with orphans, then every
// folder walked and every small file read. The first bytes also pick the
// cluster size, the candidate and whether the volume counts as formatted.
#include <vector>

#include "controls/CheckTreeCtrl.h"
#include "core/WorkerControl.h"
#include "disk/MemoryReader.h"
#include "fuzz/FuzzTargets.h"
#include "scan/ScanSession.h"

namespace tarnwick::fuzz {
namespace {

int FuzzFatAdvanced(const std::uint8_t* data, std::size_t size) {
    if (size < 4 || size > (16u << 20)) return 0;
    for (const char* label : {"FAT16", "FAT32"}) {
        MemoryReader reader(data, size);
        CCheckTreeCtrl tree;
        WorkerControl control;
        ScanContext context;
        context.control = &control;
        context.tree = &tree;
        ScanSession session(context);
        ScanTarget target;
        target.volume = VolumeView(&reader, 0, static_cast<std::int64_t>(size));
        target.fileSystem = label;
        target.driveFormatted = (data[1] & 1) != 0;
        AdvancedChoice choice;
        choice.clusterValue = data[0];
        choice.fatCandidate = data[2] & 3;
        target.advanced = choice;
        if (session.Run(target, RecoveryMode::Advanced) != ScanOutcome::Done) continue;
        FileSystemScanner& scanner = *session.Scanner();
        std::vector<EntryKey> pending{scanner.RootEntry()};
        while (!pending.empty()) {
            EntryKey folder = pending.back();
            pending.pop_back();
            for (EntryKey child : scanner.Children(folder)) {
                scanner.Columns(child);
                if (scanner.IsFolder(child))
                    pending.push_back(child);
                else
                    scanner.ReadSmallFile(child, 1 << 16);
            }
        }
    }
    return 0;
}

const FuzzRegistration registration("fatadv", FuzzFatAdvanced);

}  // namespace
}  // namespace tarnwick::fuzz
