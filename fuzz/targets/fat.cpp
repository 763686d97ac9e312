// The FAT12/16 and FAT32 readers on arbitrary volume bytes: scan with a result
// tree, walk every folder, read every file (bounded), restore recycle-bin
// names and search.
#include <vector>

#include "controls/CheckTreeCtrl.h"
#include "core/WorkerControl.h"
#include "disk/MemoryReader.h"
#include "fuzz/FuzzTargets.h"
#include "scan/EntrySearch.h"
#include "scan/ResultTree.h"
#include "scan/ScanSession.h"

namespace tarnwick::fuzz {
namespace {

int FuzzFat(const std::uint8_t* data, std::size_t size) {
    for (const char* label : {"FAT16", "FAT32"}) {
        for (bool formatted : {false, true}) {
            MemoryReader reader(data, size);
            CCheckTreeCtrl tree;
            WorkerControl control;
            ScanContext context;
            context.control = &control;
            context.tree = &tree;
            ScanSession session(context);
            ScanTarget target{&reader, label, 0, static_cast<std::int64_t>(size), formatted, {}};
            if (session.Run(target, RecoveryMode::Standard) != ScanOutcome::Done) continue;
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
            TreeItem root = session.RootItem();
            for (TreeItem item = tree.GetChildItem(root); item != kNoItem;
                 item = tree.GetNextSiblingItem(item))
                LabelClickRows(tree, nullptr, scanner, item);
            SearchEntries(scanner, "a|\\.", context, [](const FileRow&) {});
        }
    }
    return 0;
}

const FuzzRegistration registration("fat", FuzzFat);

}  // namespace
}  // namespace tarnwick::fuzz
