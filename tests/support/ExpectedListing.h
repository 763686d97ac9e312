// The one reader of the listings fixture scripts write beside their volumes
// (tests/fixtures/exfat/volume.expected): one entry per line, tab-separated
// state ("live" or "deleted"), kind ("d" or "f"), size, SHA-256 ("-" for a
// folder), modification time (UTC, "YYYY-MM-DD HH:MM:SS") and path. Header
// only, so that the Qt test programs use it too.
#pragma once

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace tarnwick::test {

struct ListedEntry {
    bool deleted = false;
    bool folder = false;
    std::uint64_t size = 0;
    std::string sha256;
    std::string mtime;
    std::string path;
};

inline std::vector<ListedEntry> ReadExpectedListing(const std::filesystem::path& file) {
    std::vector<ListedEntry> out;
    std::ifstream in(file);
    for (std::string line; std::getline(in, line);) {
        std::vector<std::string> f;
        std::stringstream fields(line);
        for (std::string part; std::getline(fields, part, '\t');) f.push_back(part);
        if (f.size() != 6) continue;
        out.push_back({f[0] == "deleted", f[1] == "d", std::stoull(f[2]), f[3], f[4], f[5]});
    }
    return out;
}

}  // namespace tarnwick::test
