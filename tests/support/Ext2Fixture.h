// ext2, ext3 and ext4 images made by mke2fs -d from a known folder, with links,
// a hard link, device nodes, a FIFO and a socket, and with files and a folder
// deleted by debugfs (deletion without the kernel: the inodes keep their
// maps); on ext4 also a fragmented and a preallocated file written by debugfs
// into the blocks of deleted files. Built once per test program run.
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
    // Live entries, by path relative to the root, "/"-separated.
    std::map<std::string, ExpectedFile> files;
    std::set<std::string> folders;
    std::map<std::string, std::string> links;  // path -> target
    std::set<std::string> specials;            // devices, the FIFO, the socket
    // Deleted entries: every path, the files that come back whole, and those
    // whose blocks or inode live files have taken since.
    std::set<std::string> deleted;
    std::map<std::string, ExpectedFile> deletedFiles;
    std::set<std::string> overwritten;
};

const Ext2Fixture& GetExt2Fixture(const std::string& flavor);

// A scratch folder that lives until the test program ends.
const std::filesystem::path& Ext2ScratchDir();

// prefix followed by i in three digits.
std::string Format3(const std::string& prefix, int i);

// Bytes of a repeatable pseudo-random pattern.
std::vector<std::uint8_t> Ext2Pattern(std::size_t size, std::uint32_t seed);

// Makes a Unix socket file at `path` (nothing listens on it).
void MakeSocketFile(const std::filesystem::path& path);

}  // namespace tarnwick::test
