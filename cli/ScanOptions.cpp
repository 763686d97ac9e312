#include "cli/ScanOptions.h"

#include <iostream>

#include "cli/CommandRegistry.h"
#include "disk/VolumeRecord.h"

namespace tarnwick::cli {
namespace {

std::string Lower(std::string text) {
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

std::string TrimEnd(std::string text) {
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.pop_back();
    return text;
}

}  // namespace

void AddScanOptions(CLI::App& command, ScanOptions& options) {
    AddVolumeOptions(&command, options.volume);
    command.add_flag("--formatted", options.formatted,
                     "The volume was formatted: ignore the FAT, take contents as consecutive "
                     "clusters");
    command
        .add_option("--mode", options.mode,
                    "standard, or deep: search every block for catalog leaf nodes (HFS+)")
        ->transform(CLI::IsMember({"standard", "deep"}, CLI::ignore_case));
}

std::unique_ptr<OpenedScan> OpenedScan::Open(const ScanOptions& options, bool quiet,
                                             int& exitCode) {
    std::unique_ptr<OpenedScan> scan(new OpenedScan(quiet));
    std::string error;
    auto volume = SelectVolume(options.volume, scan->reader_, error);
    if (!volume) {
        std::cerr << "tarnwick: " << error << '\n';
        exitCode = kExitFailure;
        return nullptr;
    }
    ScanTarget target;
    target.reader = &scan->reader_;
    target.fileSystem = volume->fileSystem;
    target.startSector = volume->startSector;
    target.sizeBytes = VolumeSizeMiB(*volume) * 0x100000;
    target.driveFormatted = options.formatted;

    ScanContext context;
    context.reporter = &scan->reporter_;
    context.control = &scan->control_;
    scan->session_ = std::make_unique<ScanSession>(context);
    RecoveryMode mode = options.mode == "deep" ? RecoveryMode::Deep : RecoveryMode::Standard;
    ScanOutcome outcome = scan->session_->Run(target, mode);
    scan->reporter_.ClearLine();
    if (outcome == ScanOutcome::NoWorker) {
        std::cerr << "tarnwick: " << options.mode << " mode does not read " << target.fileSystem
                  << " volumes\n";
        exitCode = kExitUsage;
        return nullptr;
    }
    if (outcome != ScanOutcome::Done) {
        if (quiet)
            for (const auto& message : scan->reporter_.messages) std::cerr << message << '\n';
        std::cerr << "tarnwick: cannot read " << options.volume.image << " as "
                  << (target.fileSystem.empty() ? "an unknown file system" : target.fileSystem)
                  << '\n';
        exitCode = kExitFailure;
        return nullptr;
    }
    exitCode = kExitOk;
    return scan;
}

std::string PathName(const FileSystemScanner& scanner, EntryKey entry) {
    return TrimEnd(scanner.Name(entry));
}

std::optional<EntryKey> FindByPath(const FileSystemScanner& scanner, const std::string& path) {
    EntryKey current = scanner.RootEntry();
    std::size_t at = 0;
    while (at <= path.size()) {
        std::size_t slash = path.find('/', at);
        std::string part =
            path.substr(at, slash == std::string::npos ? std::string::npos : slash - at);
        at = slash == std::string::npos ? path.size() + 1 : slash + 1;
        if (part.empty()) continue;
        if (!scanner.IsFolder(current)) return std::nullopt;
        std::optional<EntryKey> exact, loose;
        for (EntryKey child : scanner.Children(current)) {
            std::string name = scanner.Name(child);
            if (name == part && !exact) exact = child;
            if (!loose && Lower(TrimEnd(name)) == Lower(TrimEnd(part))) loose = child;
        }
        if (!exact && !loose) return std::nullopt;
        current = exact ? *exact : *loose;
    }
    return current;
}

}  // namespace tarnwick::cli
