// ext2, ext3 and ext4 images made by mke2fs -d from a known folder, with a few
// files deleted and (on ext4) a fragmented and a preallocated file written by
// debugfs. Built once per test program run.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace tarnwick::test {

struct ExpectedFile {
    std::vector<std::uint8_t> bytes;
    bool checkTimes = true;  // debugfs stamps what it writes with the current time
    std::int64_t atime = 0;
    std::int64_t mtime = 0;
};

struct Ext2Fixture {
    std::string flavor;  // "ext2", "ext2-plain" (no file types), "ext3" or "ext4"
    std::filesystem::path image;
    std::uint32_t blockSize = 0;
    // Paths relative to the root, "/"-separated.
    std::map<std::string, ExpectedFile> files;
    std::set<std::string> folders;
    std::set<std::string> deleted;
};

const Ext2Fixture& GetExt2Fixture(const std::string& flavor);

// A scratch folder that lives until the test program ends.
const std::filesystem::path& Ext2ScratchDir();

// prefix followed by i in three digits.
std::string Format3(const std::string& prefix, int i);

}  // namespace tarnwick::test
