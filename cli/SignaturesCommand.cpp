// tarnwick signatures: appends a definition to a signature file the way the
// settings dialog's Save does, and lists a file's definitions.
#include <cstdio>
#include <memory>
#include <nlohmann/json.hpp>

#include "cli/CommandRegistry.h"
#include "cli/TerminalReporter.h"
#include "core/Text.h"
#include "raw/SignatureFile.h"

namespace tarnwick::cli {
namespace {

// Fields of `signatures add`: the target file and the definition handed to SaveSignatureRecord.
struct AddOptions {
    std::string file;
    SignatureInput input;
};

// Formats the first `length` bytes as comma-separated two-digit hex. For example, 0x89 and 0x50
// with length 2 give "89,50", and length 0 gives "". `length` must not exceed kMaxSignatureBytes.
std::string HexBytes(const std::array<std::uint8_t, kMaxSignatureBytes>& bytes, int length) {
    std::string out;
    for (int i = 0; i < length; ++i)
        out += Format(i ? ",%02X" : "%02X", bytes[static_cast<std::size_t>(i)]);
    return out;
}

// Load errors are reported through the local TerminalReporter, and a failed load ends the command
// with kExitFailure.
int RunList(const std::string& file, bool json) {
    TerminalReporter reporter;
    auto defs = LoadSignatureFile(file, false, reporter);
    if (!defs) return kExitFailure;
    if (json) {
        nlohmann::json out = nlohmann::json::array();
        for (const auto& d : *defs)
            out.push_back({{"extension", Utf16ToUtf8(d.extension)},
                           {"extensionLength", d.extensionLength},
                           {"header", HexBytes(d.startSignature, d.startSignatureLength)},
                           {"footer", HexBytes(d.endSignature, d.endSignatureLength)},
                           {"index", d.index},
                           {"sizeOffset", d.sizeOffset},
                           {"sizeByteCount", d.sizeByteCount},
                           {"headerSize", d.headerSize},
                           {"sizeIncludesHeader", d.sizeIncludesHeader != 0},
                           {"skipSize", d.skipSize},
                           {"approxFileSize", d.approxFileSize},
                           {"category", Utf16ToUtf8(d.category)}});
        // dump(2) pretty-prints with two-space indents.
        std::printf("%s\n", out.dump(2).c_str());
        return kExitOk;
    }
    // The header widths match the row format so the columns line up. The 29-wide hex columns fit
    // exactly ten bytes ("XX," nine times plus "XX"); longer signatures push the following columns
    // right.
    std::printf("%-5s %-4s %-29s %-29s %5s %4s %6s %3s %10s %10s %s\n", "INDEX", "EXT", "HEADER",
                "FOOTER", "SZOFF", "SZBY", "HDRSZ", "INC", "SKIP", "MAX", "CATEGORY");
    for (const auto& d : *defs)
        std::printf("%-5d %-4s %-29s %-29s %5d %4d %6d %3s %10lld %10lld %s\n", d.index,
                    Utf16ToUtf8(d.extension).c_str(),
                    HexBytes(d.startSignature, d.startSignatureLength).c_str(),
                    HexBytes(d.endSignature, d.endSignatureLength).c_str(), d.sizeOffset,
                    d.sizeByteCount, d.headerSize, d.sizeIncludesHeader ? "yes" : "no",
                    static_cast<long long>(d.skipSize), static_cast<long long>(d.approxFileSize),
                    Utf16ToUtf8(d.category).c_str());
    return kExitOk;
}

const CommandRegistration registration(70, [](CLI::App& app) {
    CLI::App* cmd = app.add_subcommand("signatures", "Write and read signature files");
    // Exactly one of add or list must follow.
    cmd->require_subcommand(1);

    auto a = std::make_shared<AddOptions>();
    CLI::App* add = cmd->add_subcommand(
        "add", "Append one definition to a signature file (created when missing)");
    add->add_option("FILE", a->file, "the signature file")->required();
    add->add_option("--ext", a->input.extension, "file extension without the dot")->required();
    add->add_option("--header", a->input.startSignature,
                    "header bytes, e.g. 0x89,0x50,0x4E,0x47 (0x2A matches any byte)")
        ->required();
    add->add_option("--footer", a->input.endSignature, "footer bytes");
    auto* sizeOffset = add->add_option("--size-offset", a->input.sizeOffset,
                                       "offset of a size field in the header");
    auto* sizeBytes =
        add->add_option("--size-bytes", a->input.sizeByteCount, "width of the size field");
    // A size field is only usable with both its offset and its width, so each of the two options
    // requires the other.
    sizeOffset->needs(sizeBytes);
    sizeBytes->needs(sizeOffset);
    add->add_option("--header-size", a->input.headerSize, "header size in bytes");
    add->add_flag("--size-includes-header", a->input.sizeIncludesHeader,
                  "the size field counts the header");
    add->add_option("--skip", a->input.skipSize, "bytes the scan may jump over after a find");
    add->add_option("--max", a->input.approxFileSize, "approximate (largest) file size in bytes");
    add->add_option("--category", a->input.category, "category the finds are listed under");
    // Captures the shared_ptr by value, so the bound fields outlive this registration lambda.
    add->callback([a] {
        TerminalReporter reporter;
        SetExitCode(SaveSignatureRecord(a->file, a->input, reporter) ? kExitOk : kExitFailure);
    });

    // These are separate shared pointers so the list callback can capture them by value and they
    // stay alive until parsing is done.
    auto listFile = std::make_shared<std::string>();
    auto listJson = std::make_shared<bool>(false);
    CLI::App* list = cmd->add_subcommand("list", "Print the definitions of a signature file");
    list->add_option("FILE", *listFile, "the signature file")->required();
    list->add_flag("--json", *listJson, "print JSON");
    list->callback([listFile, listJson] { SetExitCode(RunList(*listFile, *listJson)); });
});

}  // namespace
}  // namespace tarnwick::cli
