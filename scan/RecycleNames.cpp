#include "scan/RecycleNames.h"

#include <map>

#include "core/Bytes.h"
#include "core/Text.h"

namespace tarnwick {
namespace {

// Windows refuses "$I" files this large; the path field is at most 260 characters.
constexpr std::size_t kInfoLimit = 2047;

std::string TrimEnd(std::string text) {
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.pop_back();
    return text;
}

std::string Upper(std::string text) {
    for (char& c : text)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return text;
}

std::string ReplaceAll(std::string text, const std::string& from, const std::string& to) {
    for (std::size_t at = text.find(from); at != std::string::npos;
         at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    return text;
}

void RestoreFolder(FileSystemScanner& scanner, EntryKey folder, int& renamed) {
    std::map<std::string, std::string> names;
    std::vector<EntryKey> children = scanner.Children(folder);
    for (EntryKey child : children) {
        if (scanner.IsFolder(child)) continue;
        std::string name = scanner.Name(child);
        if (name.rfind("$I", 0) != 0) continue;
        auto bytes = scanner.ReadSmallFile(child, kInfoLimit);
        if (!bytes) continue;
        if (auto original = RecycleInfoName(*bytes)) names[name] = *original;
    }
    for (const auto& [info, original] : names) {
        std::string contents = ReplaceAll(info, "$I", "$R");
        for (EntryKey child : children)
            if (TrimEnd(scanner.Name(child)) == contents) {
                scanner.Rename(child, original);
                ++renamed;
            }
    }
}

}  // namespace

std::optional<std::string> RecycleInfoName(const std::vector<std::uint8_t>& info) {
    if (info.size() < 26) return std::nullopt;
    std::uint64_t version = Le64(info.data());
    std::size_t start = 24;
    std::size_t limit = (info.size() - 24) / 2;
    if (version == 2) {
        // Version 2 (Windows 10 and later): a character count, then the path.
        if (info.size() < 30) return std::nullopt;
        start = 28;
        limit = std::min<std::size_t>(Le32(info.data() + 24), (info.size() - 28) / 2);
    }
    std::u16string path;
    for (std::size_t i = 0; i < limit; ++i) {
        char16_t unit = static_cast<char16_t>(Le16(info.data() + start + 2 * i));
        if (unit == 0) break;
        path.push_back(unit);
    }
    std::size_t slash = path.find_last_of(u'\\');
    if (slash != std::u16string::npos) path = path.substr(slash + 1);
    if (path.empty()) return std::nullopt;
    return Utf16ToUtf8(path);
}

int RestoreRecycleNames(FileSystemScanner& scanner) {
    int renamed = 0;
    for (EntryKey top : scanner.Children(scanner.RootEntry())) {
        if (!scanner.IsFolder(top)) continue;
        // Windows Vista and later name the folder "$Recycle.Bin" in its long
        // name; the short name reads "$RECYCLEBIN" as raw folder characters.
        std::string name = Upper(scanner.Name(top));
        if (name != "$RECYCLE.BIN" && name != "$RECYCLEBIN") continue;
        RestoreFolder(scanner, top, renamed);
        // Windows keeps the items in one subfolder per user (named by the SID).
        for (EntryKey user : scanner.Children(top))
            if (scanner.IsFolder(user)) RestoreFolder(scanner, user, renamed);
    }
    return renamed;
}

}  // namespace tarnwick
