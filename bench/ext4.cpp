// The ext4 scan as the command line runs it, for bench-ext4.sh:
//   bench_ext4 list IMAGE           every file and folder path below ROOT
//   bench_ext4 recover IMAGE OUT    the whole volume saved into OUT
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "core/Reporter.h"
#include "core/WorkerControl.h"
#include "disk/FileReadSeek.h"
#include "scan/SaveProcedure.h"
#include "scan/ScanSession.h"

using namespace tarnwick;

int main(int argc, char** argv) {
    // The recover command also needs an output folder, so it requires four arguments; a usage
    // error exits with 2.
    if (argc < 3 || (std::string(argv[1]) == "recover" && argc < 4)) {
        std::fprintf(stderr, "usage: bench_ext4 list IMAGE | recover IMAGE OUT\n");
        return 2;
    }
    std::string command = argv[1];
    FileReadSeek reader;
    if (!reader.Open(argv[2])) return 1;
    WorkerControl control;
    ScanContext context;
    context.reporter = &NullReporter();
    context.control = &control;
    ScanSession session(context);
    ScanTarget target;
    target.reader = &reader;
    target.fileSystem = "extX";
    // The scan size is rounded down to whole MiB: a 10,500,000-byte image is scanned as 10,485,760
    // bytes (10 MiB).
    target.sizeBytes = reader.MediumBytes() / (1 << 20) * (1 << 20);
    // The program exits with 1 unless the standard scan ends as Done and leaves a scanner behind.
    if (session.Run(target, RecoveryMode::Standard) != ScanOutcome::Done || !session.Scanner())
        return 1;
    FileSystemScanner& scanner = *session.Scanner();
    if (command == "recover") {
        std::filesystem::create_directories(argv[3]);
        SaveSummary s = SaveFolder(scanner, scanner.RootEntry(), argv[3], context);
        std::printf("%lld files, %lld failed\n", static_cast<long long>(s.files),
                    static_cast<long long>(s.failures));
        // The exit status is 0 only when no file failed to save.
        return s.failures == 0 ? 0 : 1;
    }
    struct Frame {
        EntryKey folder;
        std::string path;
    };
    // The tree is walked depth first with an explicit stack, and each path is built from ROOT.
    std::vector<Frame> stack{{scanner.RootEntry(), "ROOT"}};
    long long count = 0;
    while (!stack.empty()) {
        Frame f = stack.back();
        stack.pop_back();
        for (EntryKey child : scanner.Children(f.folder)) {
            std::string path = f.path + "/" + scanner.Name(child);
            std::printf("%s\n", path.c_str());
            ++count;
            // Only folders are pushed, so files are printed but never expanded.
            if (scanner.IsFolder(child)) stack.push_back({child, path});
        }
    }
    // The count goes to stderr so that stdout holds only paths.
    std::fprintf(stderr, "%lld entries\n", count);
    return 0;
}
