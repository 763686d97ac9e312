// FAT volumes with deleted and fragmented files, made by mkfs.fat and mtools
// the way users make them: files written, deleted and written again so that
// later files fill the holes earlier ones left (mtools takes the lowest free
// cluster), then deleted. Each comes with what was put in.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace tarnwick::test {

struct PutFile {
    std::string path;  // '/'-separated below the root, as written
    std::vector<std::uint8_t> bytes;
    bool deleted = false;  // removed from the volume afterwards
};

struct DeletedVolume {
    std::filesystem::path image;
    std::uint32_t clusterSize = 0;
    std::vector<PutFile> files;
    std::vector<std::string> deletedFolders;
};

// Bytes of `size` from a seed (deterministic, incompressible).
std::vector<std::uint8_t> SeededBytes(std::size_t size, const std::string& seed);

// A 6 MiB FAT16 volume with six deleted files and two deleted folders, as
// the well-known forensic undelete test has them: "sing.dat" of one cluster,
// "mult1.dat" of several, "frag1.dat" written around a live file,
// "frag2.dat" written around frag1.dat (its first cluster and the live file
// between its pieces), and in the deleted folders "dir1/mult2.dat" and
// "dir1/dir2/frag3.dat" (written around another live file).
DeletedVolume MakeSixDeletedFiles(const std::filesystem::path& folder);

// Sets the first byte of every deleted short entry named `name11` (its 8.3
// characters after the first one match) back to `first`, as a delete that
// marks only the folder's own entry leaves its contents.
void MarkLiveAgain(const std::filesystem::path& image, const std::string& name11);

// Runs an mtools command on the image ("mcopy", "mdel", ...) with its arguments.
void Mtools(const std::filesystem::path& image, const std::string& command);

}  // namespace tarnwick::test
