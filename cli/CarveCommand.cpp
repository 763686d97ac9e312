// tarnwick carve: finds files by their signatures in a volume or a whole image
// and writes them (or only lists them).
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <nlohmann/json.hpp>

#include "cli/CommandRegistry.h"
#include "cli/SourceOptions.h"
#include "cli/TerminalReporter.h"
#include "cli/VolumeSelection.h"
#include "core/Text.h"
#include "disk/sources/ImageSource.h"
#include "raw/CarveJob.h"

namespace tarnwick::cli {
namespace {

// clusterSize 0 means the option was not given; --cluster-size otherwise limits it to 512 through
// 2 MiB.
struct CarveOptions {
    VolumeOptions volume;
    std::string signatures;
    bool noDefault = false;
    std::string out;
    bool list = false;
    bool json = false;
    bool unaligned = false;
    bool skipPartial = false;
    std::int64_t clusterSize = 0;
};

// "FileSetting.txt" in the folder of the running program, else in the
// installed data folder (share/tarnwick beside bin).
std::filesystem::path DefaultSignatureFile() {
    char path[PATH_MAX];
    // readlink does not end the path with a NUL, so one byte is kept free for the terminator set
    // two lines down.
    ssize_t n = ::readlink("/proc/self/exe", path, sizeof path - 1);
    // Without /proc/self/exe the bare name is returned, which resolves against the working folder.
    if (n <= 0) return "FileSetting.txt";
    path[n] = 0;
    const std::filesystem::path folder = std::filesystem::path(path).parent_path();
    std::error_code ec;
    if (std::filesystem::exists(folder / "FileSetting.txt", ec)) return folder / "FileSetting.txt";
    const std::filesystem::path installed = folder / "../share/tarnwick/FileSetting.txt";
    // When neither file exists, the path beside the program is returned, so a failed load names
    // that place.
    return std::filesystem::exists(installed, ec) ? installed : folder / "FileSetting.txt";
}

// Loads the signature definitions, opens the whole image or the chosen volume, carves it, and
// saves every find unless only listing. It then reports in JSON or text and exits 3 when a save
// failed, a saved file holds unreadable bytes, unreadable sectors were met or the find limit
// stopped the scan.
int RunCarve(const CarveOptions& o) {
    TerminalReporter reporter;
    CarveSettings settings;
    settings.defaultSignatures = DefaultSignatureFile();
    settings.loadDefault = !o.noDefault;
    settings.userSignatures = o.signatures;
    settings.unaligned = o.unaligned;
    // Partial files are kept unless --skip-partial is given.
    settings.keepPartial = !o.skipPartial;
    settings.clusterSize = o.clusterSize;
    CarveJob job;
    if (!job.LoadDefinitions(settings, reporter)) return kExitFailure;
    // Loading can succeed and still leave no definitions, for example with --no-default and no
    // --signatures; with nothing to search for, the run stops.
    if (!job.HasDefinitions()) {
        reporter.MessageBox("enter the info file first..");
        return kExitFailure;
    }

    ImageSource reader;
    VolumeView volume;
    // Set up before any read of the source; Met() later decides the JSON key, the printout and the
    // exit code.
    UnreadableWatch watch;
    // startSector below zero means no start sector was given; only then, with no volume named, is
    // the whole image carved.
    if (o.volume.volume.empty() && o.volume.startSector < 0) {
        // No selection: the whole image, to its last byte.
        std::string error;
        if (!OpenSource(o.volume, reader, error)) {
            std::fprintf(stderr, "tarnwick: %s\n", error.c_str());
            return kExitFailure;
        }
        volume = VolumeView(&reader, 0, reader.MediumBytes());
    } else {
        std::string error;
        auto record = SelectVolume(o.volume, reader, error);
        if (!record) {
            std::fprintf(stderr, "tarnwick: %s\n", error.c_str());
            return kExitFailure;
        }
        volume = ViewOfVolume(&reader, *record);
        // Never past the medium's end.
        volume = volume.Slice(0, std::min(volume.Length(), volume.BytesToMediumEnd()));
    }
    // After trimming, a volume that starts at the medium's end has zero length and is refused
    // here.
    if (!job.SetVolume(volume)) {
        reporter.MessageBox("zero size volume..");
        return kExitFailure;
    }
    // Taken after trimming, so the reported size is what was actually scanned.
    const std::int64_t volumeSize = volume.Length();

    reporter.SetStatus("Processing.....");
    if (!job.Run(&reporter, nullptr, nullptr)) return kExitFailure;
    reporter.ClearLine();
    const myJpg& engine = job.Engine();
    // The finds past the bound are not listed: the result is not the whole volume's.
    if (job.FindLimitReached())
        std::fprintf(stderr, "tarnwick: too many files found; the scan stopped after %zu\n",
                     engine.findLimit);

    CarveSaveSummary summary;
    if (!o.list) {
        // The indexes 0 to n-1 select every find for saving.
        std::vector<std::size_t> all(engine.Items().size());
        for (std::size_t i = 0; i < all.size(); ++i) all[i] = i;
        std::error_code ec;
        std::filesystem::create_directories(o.out, ec);
        summary = job.Save(all, o.out, reporter);
        reporter.ClearLine();
    }

    // The unreadable sectors inside a carved item are zeros in its file, and
    // the item is named incomplete.
    auto unreadableIn = [&](const CarvedItem& item, std::int64_t length) {
        // Counts the unreadable bytes among the first length bytes of the item. With pieces of
        // 4096 and 8192 bytes and length 10000, the first piece is checked whole and the second
        // for 5904 bytes.
        std::int64_t bytes = 0;
        // A reassembled item is read piece by piece, the first `length` bytes of them.
        for (const Extent& piece : engine.Pieces(item)) {
            if (length <= 0) break;
            const std::int64_t take = std::min(piece.length, length);
            for (const ByteRange& r : volume.UnreadableWithin(piece.start, take)) bytes += r.length;
            length -= take;
        }
        return bytes;
    };
    std::int64_t incomplete = 0;
    const auto& defs = engine.Definitions();
    if (o.json) {
        nlohmann::json out;
        out["volumeSize"] = volumeSize;
        out["startSector"] = volume.Offset() / 512;
        for (const auto& [name, count] : engine.CategoryCounts())
            out["categories"].push_back({{"category", name}, {"count", count}});
        out["items"] = nlohmann::json::array();
        for (const auto& item : engine.Items()) {
            // signatureIndex picks the definition that matched this find, for its category.
            const auto& d = defs[static_cast<std::size_t>(item.signatureIndex)];
            nlohmann::json pieces = nlohmann::json::array();
            for (const Extent& piece : engine.Pieces(item))
                pieces.push_back({{"start", piece.start}, {"length", piece.length}});
            // Indexed by the integer value of item.end: 0 is rule, 1 exact and 2 partial.
            static const char* const kEnds[] = {"rule", "exact", "partial"};
            out["items"].push_back({{"name", engine.ItemName(item)},
                                    {"start", item.start},
                                    {"length", item.length},
                                    {"end", kEnds[static_cast<int>(item.end)]},
                                    {"pieces", pieces},
                                    {"category", Utf16ToUtf8(d.category)}});
        }
        if (!o.list) {
            for (const auto& f : summary.files) {
                // f.item indexes Items, and the JSON items were pushed in that same order, so each
                // saved file's fields join the row of its own find.
                auto& entry = out["items"][f.item];
                entry["file"] = f.path.string();
                entry["written"] = f.written;
                entry["exactEnd"] = f.exactEnd;
                entry["ok"] = f.ok;
                // Only the bytes written are checked, so a file cut short does not count
                // unreadable sectors past its cut.
                std::int64_t bad = unreadableIn(engine.Items()[f.item], f.written);
                if (bad > 0) {
                    entry["unreadableBytes"] = bad;
                    ++incomplete;
                }
            }
            out["summary"] = {{"saved", summary.saved},     {"exactEnd", summary.exact},
                              {"partial", summary.partial}, {"reassembled", summary.reassembled},
                              {"skipped", summary.skipped}, {"failed", summary.failed},
                              {"incomplete", incomplete},   {"bytes", summary.bytes}};
        }
        if (job.FindLimitReached()) out["findLimitReached"] = true;
        if (watch.Met()) out["unreadable"] = UnreadableJson(watch, reader.LogicalSectorSize());
        std::printf("%s\n", out.dump(2).c_str());
    } else {
        for (const auto& [name, count] : engine.CategoryCounts())
            std::printf("%s (%lld)\n", name.c_str(), static_cast<long long>(count));
        if (o.list) {
            // The same index order as the JSON's; an item ended by its rule gets no suffix.
            static const char* const kEnds[] = {"", " (exact)", " (partial)"};
            for (const auto& item : engine.Items())
                std::printf("  %-24s start %lld length %lld%s\n", engine.ItemName(item).c_str(),
                            static_cast<long long>(item.start), static_cast<long long>(item.length),
                            kEnds[static_cast<int>(item.end)]);
        }
        // Which files were put together from fragments, and from where.
        for (const auto& item : engine.Items()) {
            // Only items made of more than one piece were reassembled.
            if (item.pieceCount <= 1) continue;
            std::string where;
            for (const Extent& piece : engine.Pieces(item))
                where += Format(" %lld+%lld", static_cast<long long>(piece.start),
                                static_cast<long long>(piece.length));
            std::printf("reassembled %s from%s\n", engine.ItemName(item).c_str(), where.c_str());
        }
        if (!o.list) {
            std::printf(
                "%lld file(s) saved to %s (%lld cut at their own end, %lld partial, "
                "%lld reassembled, %lld bytes), %lld skipped, %lld failed\n",
                static_cast<long long>(summary.saved), o.out.c_str(),
                static_cast<long long>(summary.exact), static_cast<long long>(summary.partial),
                static_cast<long long>(summary.reassembled), static_cast<long long>(summary.bytes),
                static_cast<long long>(summary.skipped), static_cast<long long>(summary.failed));
            for (const auto& f : summary.files) {
                std::int64_t bad = unreadableIn(engine.Items()[f.item], f.written);
                if (bad == 0) continue;
                ++incomplete;
                std::printf("incomplete: %s (%lld unreadable bytes read as zeros)\n",
                            f.path.string().c_str(), static_cast<long long>(bad));
            }
        }
    }
    PrintUnreadable(watch, reader.LogicalSectorSize());
    // Any of these makes the result less than whole, so the exit code is 3 rather than 0.
    if (summary.failed > 0 || incomplete > 0 || watch.Met() || job.FindLimitReached())
        return kExitIncomplete;
    return kExitOk;
}

// Order 60 places carve after recover (30) in the command list.
const CommandRegistration registration(60, [](CLI::App& app) {
    auto o = std::make_shared<CarveOptions>();
    CLI::App* cmd = app.add_subcommand(
        "carve", "Find files by their signatures in a volume or a whole image and save them");
    AddVolumeOptions(cmd, o->volume);
    cmd->add_option("--signatures", o->signatures,
                    "a signature file of your own, loaded after "
                    "the default FileSetting.txt");
    cmd->add_flag("--no-default", o->noDefault, "do not load the default FileSetting.txt");
    auto* out = cmd->add_option("--out", o->out, "write the found files below this folder");
    auto* list = cmd->add_flag("--list", o->list, "only list the found items");
    // --out and --list exclude each other; the callback rejects the case where neither is given.
    out->excludes(list);
    cmd->add_flag("--json", o->json, "print JSON");
    cmd->add_flag("--unaligned", o->unaligned,
                  "look for headers at every byte, not only at sector starts (slower; finds "
                  "files embedded in others)");
    cmd->add_flag("--skip-partial", o->skipPartial,
                  "leave out files whose structure breaks before their end (by default their "
                  "valid beginning is written as NAME.partial.EXT)");
    cmd->add_option("--cluster-size", o->clusterSize,
                    "the allocation unit fragmented files are searched by (default: the FAT "
                    "volume's cluster, else the unit most finds start on)")
        ->check(CLI::Range(std::int64_t{512}, std::int64_t{1} << 21));
    // cmd is captured so that the usage error can print the command's own help.
    cmd->callback([o, cmd] {
        if (o->out.empty() && !o->list) {
            std::fprintf(stderr, "tarnwick carve: give --out DIR or --list\n%s",
                         cmd->help().c_str());
            SetExitCode(kExitUsage);
            return;
        }
        SetExitCode(RunCarve(*o));
    });
});

}  // namespace
}  // namespace tarnwick::cli
