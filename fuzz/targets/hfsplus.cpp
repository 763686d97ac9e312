// The HFS+ reader on arbitrary volume bytes: Standard and Deep scans through
// the scan logic, then every file read back and every folder listed.
#include "core/WorkerControl.h"
#include "disk/MemoryReader.h"
#include "fs/hfsplus/HfsScanner.h"
#include "fuzz/FuzzTargets.h"

namespace tarnwick::fuzz {
namespace {

int FuzzHfsPlus(const std::uint8_t* data, std::size_t size) {
    for (RecoveryMode mode : {RecoveryMode::Standard, RecoveryMode::Deep}) {
        MemoryReader reader(data, size);
        WorkerControl control;
        ScanContext context;
        context.reporter = &NullReporter();
        context.control = &control;
        ScanTarget target;
        target.reader = &reader;
        target.fileSystem = "HFS+";
        target.sizeBytes = static_cast<std::int64_t>((size / 1048576 + 1) * 1048576);
        HfsScanner scanner(target, context);
        if (!scanner.RunWorker(mode).completed) continue;
        for (const auto& [id, record] : scanner.Parser().Records()) {
            scanner.Children(id);
            scanner.Columns(id);
            scanner.ReadSmallFile(id, 1 << 20);
        }
    }
    return 0;
}

const FuzzRegistration registration("hfsplus", FuzzHfsPlus);

}  // namespace
}  // namespace tarnwick::fuzz
