#include "cli/ScanOptions.h"

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <iostream>

#include "cli/CommandRegistry.h"
#include "fs/fat/FatBootSector.h"
#include "scan/ScannerRegistry.h"

namespace tarnwick::cli {
namespace {

long long NowMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

std::string Lower(std::string text) {
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

std::string TrimEnd(std::string text) {
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.pop_back();
    return text;
}

// The label of the volume at `offset`, from its boot sector ("" when unknown).
std::string ProbeLabel(FileReadSeek& reader, std::int64_t offset) {
    std::uint8_t sector[512] = {};
    reader.baseOffset = 0;
    reader.ReadAt(offset, sector, sizeof sector);
    if (auto geometry = ParseFatBootSector(sector)) {
        switch (geometry->type) {
            case FatType::Fat12:
                return "FAT12";
            case FatType::Fat16:
                return "FAT16";
            case FatType::Fat32:
                return "FAT32";
        }
    }
    return "";
}

}  // namespace

void AddScanOptions(CLI::App& command, ScanOptions& options) {
    command.add_option("IMAGE", options.image, "Disk or volume image, or a block device")
        ->required();
    auto* volume =
        command.add_option("--volume", options.volume, "The N-th volume of the partition tables");
    command.add_flag("--scan", options.signatureScan,
                     "With --volume: find volumes by scanning for boot records");
    auto* start = command.add_option("--start-sector", options.startSector,
                                     "First 512-byte sector of the volume");
    auto* size = command.add_option("--size-mib", options.sizeMib, "Volume size in MiB");
    start->excludes(volume);
    size->excludes(volume);
    command.add_option(
        "--as", options.label,
        "Treat the volume as this file system (FAT32, FAT16, FAT, exFAT, extX, HFS+)");
    command.add_flag(
        "--formatted", options.formatted,
        "The volume was formatted: ignore the FAT, take contents as consecutive clusters");
}

TerminalReporter::TerminalReporter(bool quiet) : terminal_(isatty(2)), quiet_(quiet) {}
TerminalReporter::~TerminalReporter() {
    ClearLine();
}

void TerminalReporter::ClearLine() {
    if (drawn_) {
        std::fprintf(stderr, "\r\033[K");
        std::fflush(stderr);
        drawn_ = false;
    }
}

void TerminalReporter::Draw() {
    if (!terminal_ || quiet_) return;
    long long now = NowMs();
    if (now - lastDraw_ < 100) return;
    lastDraw_ = now;
    std::string line;
    if (upper_ > lower_) {
        int width = 30;
        double fraction = static_cast<double>(pos_ - lower_) / static_cast<double>(upper_ - lower_);
        fraction = std::min(1.0, std::max(0.0, fraction));
        int filled = static_cast<int>(fraction * width);
        line = "[" + std::string(filled, '#') + std::string(width - filled, ' ') + "] ";
    }
    line += status_.substr(0, 80);
    std::fprintf(stderr, "\r\033[K%s", line.c_str());
    std::fflush(stderr);
    drawn_ = true;
}

void TerminalReporter::SetProgressRange(std::int64_t lower, std::int64_t upper) {
    lower_ = lower;
    upper_ = upper;
    Draw();
}
void TerminalReporter::SetProgressPos(std::int64_t pos) {
    pos_ = pos;
    Draw();
}
void TerminalReporter::SetStatus(const std::string& text) {
    status_ = text;
    Draw();
}
void TerminalReporter::MessageBox(const std::string& text) {
    messages_.push_back(text);
    if (quiet_) return;
    ClearLine();
    std::cerr << text << '\n';
}
bool TerminalReporter::AskYesNo(const std::string& text) {
    (void)text;
    return true;  // the command line was the answer
}

std::unique_ptr<OpenedScan> OpenedScan::Open(const ScanOptions& options, bool quiet,
                                             int& exitCode) {
    std::unique_ptr<OpenedScan> scan(new OpenedScan(quiet));
    if (!scan->reader_.Open(options.image)) {
        std::cerr << "tarnwick: cannot open " << options.image << '\n';
        exitCode = kExitFailure;
        return nullptr;
    }
    ScanTarget target;
    target.reader = &scan->reader_;
    target.driveFormatted = options.formatted;
    if (options.volume >= 0) {
        std::cerr << "tarnwick: --volume needs the partition scanner, which this build lacks; "
                     "use --start-sector and --size-mib\n";
        exitCode = kExitUsage;
        return nullptr;
    }
    std::int64_t medium = scan->reader_.MediumBytes();
    target.startSector = options.startSector >= 0 ? options.startSector : 0;
    std::int64_t startByte = target.startSector * 512;
    if (startByte >= medium) {
        std::cerr << "tarnwick: the start sector lies beyond the end of " << options.image << '\n';
        exitCode = kExitUsage;
        return nullptr;
    }
    target.sizeBytes = options.sizeMib >= 0 ? options.sizeMib * 0x100000 : medium - startByte;
    target.fileSystem =
        options.label.empty() ? ProbeLabel(scan->reader_, startByte) : options.label;
    if (target.fileSystem.empty()) {
        std::cerr << "tarnwick: no file system recognised at sector " << target.startSector
                  << "; name one with --as\n";
        exitCode = kExitFailure;
        return nullptr;
    }

    ScanContext context;
    context.reporter = &scan->reporter_;
    context.control = &scan->control_;
    scan->session_ = std::make_unique<ScanSession>(context);
    ScanOutcome outcome = scan->session_->Run(target, RecoveryMode::Standard);
    scan->reporter_.ClearLine();
    if (outcome != ScanOutcome::Done) {
        if (quiet)
            for (const auto& message : scan->reporter_.Messages()) std::cerr << message << '\n';
        std::cerr << "tarnwick: cannot read " << options.image << " as " << target.fileSystem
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
