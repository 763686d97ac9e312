// Lists (every path, recursively) or recovers (the whole tree) an HFS+ volume
// through the scan logic, for bench-hfsplus.sh to time against The Sleuth Kit.
//   bench_hfsplus IMAGE START_SECTOR SIZE_MIB list
//   bench_hfsplus IMAGE START_SECTOR SIZE_MIB recover OUTPUT_FOLDER
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "core/Reporter.h"
#include "core/WorkerControl.h"
#include "disk/FileReadSeek.h"
#include "fs/hfsplus/HfsScanner.h"
#include "scan/SaveProcedure.h"

using namespace tarnwick;

int main(int argc, char** argv) {
    if (argc < 5) {
        std::fprintf(stderr, "usage: %s IMAGE START_SECTOR SIZE_MIB list|recover [OUT]\n", argv[0]);
        return 2;
    }
    FileReadSeek reader;
    if (!reader.Open(argv[1])) return 1;
    WorkerControl control;
    ScanContext context;
    context.reporter = &NullReporter();
    context.control = &control;
    ScanTarget target;
    target.volume = VolumeView(&reader, std::atoll(argv[2]) * 512, std::atoll(argv[3]) * 1048576);
    target.fileSystem = "HFS+";
    HfsScanner scanner(target, context);
    if (!scanner.RunWorker(RecoveryMode::Standard).completed) return 1;
    std::string action = argv[4];
    if (action == "recover" && argc > 5) {
        SaveSummary summary = SaveFolder(scanner, scanner.RootEntry(), argv[5], context);
        std::printf("%lld files\n", static_cast<long long>(summary.files));
        return summary.failures == 0 ? 0 : 1;
    }
    // Depth first with an explicit stack, printing each path as fls -r -p does.
    long long count = 0;
    struct Frame {
        std::vector<EntryKey> children;
        std::size_t next;
        std::string path;
    };
    std::vector<Frame> stack{{scanner.Children(scanner.RootEntry()), 0, ""}};
    while (!stack.empty()) {
        Frame& frame = stack.back();
        if (frame.next >= frame.children.size()) {
            stack.pop_back();
            continue;
        }
        EntryKey entry = frame.children[frame.next++];
        std::string path = frame.path + scanner.Name(entry);
        std::printf("%s\t%s\n", scanner.Columns(entry).size.c_str(), path.c_str());
        ++count;
        if (scanner.IsFolder(entry)) stack.push_back({scanner.Children(entry), 0, path + "/"});
    }
    std::fprintf(stderr, "%lld entries\n", count);
    return 0;
}
