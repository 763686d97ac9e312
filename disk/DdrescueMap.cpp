/*
 * Loads a ddrescue mapfile line by line, dropping text after '#' and blank lines. The first
 * remaining line must be the status line; each later line must be a position, size and status.
 * Every block not marked finished goes into a staging BadSectorMap. Only once the whole file is
 * accepted are its merged ranges copied into the caller's map, with counts of areas and bytes.
 */
#include "disk/DdrescueMap.h"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <limits>
#include <sstream>
#include <vector>

namespace tarnwick {
namespace {

// A mapfile number: decimal, 0x hexadecimal or 0 octal, as ddrescue writes
// and reads them.
bool ParseNumber(const std::string& text, std::int64_t& value) {
    // strtoull would accept a leading sign and wrap a negative number, so a signed word is refused
    // here.
    if (text.empty() || text[0] == '-' || text[0] == '+') return false;
    errno = 0;
    char* end = nullptr;
    // Base 0 takes the base from the prefix: "0x200" and "01000" both give 512.
    unsigned long long v = std::strtoull(text.c_str(), &end, 0);
    if (errno != 0 || end == text.c_str() || *end != '\0') return false;
    if (v > static_cast<unsigned long long>(std::numeric_limits<std::int64_t>::max())) return false;
    value = static_cast<std::int64_t>(v);
    return true;
}

bool IsStatus(const std::string& s, const char* allowed) {
    return s.size() == 1 && std::strchr(allowed, s[0]) != nullptr;
}

}  // namespace

DdrescueMapLoad LoadDdrescueMap(const std::filesystem::path& file, BadSectorMap& map) {
    DdrescueMapLoad result;
    std::ifstream in(file);
    if (!in) {
        result.error = "cannot read " + file.string() + ": " + std::strerror(errno);
        return result;
    }
    // Staged in a map of its own: bounded however many lines the file has,
    // and nothing reaches `map` from a file that is refused halfway.
    BadSectorMap staged;
    std::string line;
    bool statusLineSeen = false;
    std::int64_t lineNumber = 0;
    auto refuse = [&](const std::string& why) {
        result.error = file.string() + " line " + std::to_string(lineNumber) + ": " + why;
        return result;
    };
    while (std::getline(in, line)) {
        ++lineNumber;
        std::size_t hash = line.find('#');
        if (hash != std::string::npos) line.resize(hash);
        std::istringstream fields(line);
        std::vector<std::string> words;
        // At most four words are kept, enough to tell a line that has too many fields.
        for (std::string w; fields >> w && words.size() < 4;) words.push_back(w);
        if (words.empty()) continue;
        if (!statusLineSeen) {
            // current_pos current_status [current_pass]
            std::int64_t position = 0;
            if (words.size() < 2 || words.size() > 3 || !ParseNumber(words[0], position) ||
                !IsStatus(words[1], "?*/-FGr+"))
                return refuse("not a ddrescue mapfile (no status line)");
            statusLineSeen = true;
            continue;
        }
        std::int64_t position = 0, size = 0;
        if (words.size() != 3 || !ParseNumber(words[0], position) || !ParseNumber(words[1], size) ||
            !IsStatus(words[2], "?*/-+"))
            return refuse("expected \"position size status\"");
        // Keeps position + size within int64 before the block is stored.
        if (size > std::numeric_limits<std::int64_t>::max() - position)
            return refuse("the block runs past any medium");
        // Add records the block as Failed and drops a zero-size block.
        if (words[2] != "+") staged.Add(position, size);
    }
    if (!statusLineSeen) return refuse("not a ddrescue mapfile (empty)");
    // Adjacent blocks are merged by now, so two touching bad blocks count as one area.
    for (const ByteRange& r : staged.Ranges()) {
        map.Add(r.offset, r.length, Unreadable::Failed);
        result.unreadableBytes += r.length;
        ++result.areas;
    }
    result.ok = true;
    return result;
}

}  // namespace tarnwick
