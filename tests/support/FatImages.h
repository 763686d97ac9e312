// FAT12/16/32 fixture images made by mkfs.fat and mtools, with a manifest of
// what was put in: live and deleted files with contents and times, folders,
// a fragmented file, a deleted folder and a recycle bin.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace tarnwick::test {

struct FatFixtureFile {
    std::string path;  // '/'-separated below the root
    std::vector<std::uint8_t> bytes;
    std::int64_t mtime = 0;  // Unix seconds (even)
    bool deleted = false;
    bool contentsKnown = true;  // false where later writes reuse the clusters
};

struct FatFixture {
    std::filesystem::path image;
    int fatBits = 32;
    std::uint32_t clusterSize = 512;
    std::vector<FatFixtureFile> files;
    std::vector<std::string> folders;         // live
    std::vector<std::string> deletedFolders;  // removed with mdeltree
    std::string mkfsOptions;                  // what mkfs.fat was given before the image
};

// Builds the image in `folder`. `oem` non-empty patches the OEM name (offset 3).
// `mkfsOptions` go to mkfs.fat after the usual ones (a later -s wins).
FatFixture MakeFatFixture(const std::filesystem::path& folder, int fatBits,
                          const std::string& oem = "", const std::string& mkfsOptions = "");

// A recycle-bin information file: version 1 (path at 24) or 2 (length at 24, path at 28).
std::vector<std::uint8_t> RecycleInfo(int version, const std::u16string& path);

}  // namespace tarnwick::test
