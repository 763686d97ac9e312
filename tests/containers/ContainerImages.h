// The sample MBR disk in every container format, made once per test program
// with the real tools: ewfacquire (E01 in several segments), split (a
// numbered raw set), qemu-img (qcow2, VMDK, VHD, VHDX).
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace tarnwick::test {

struct ContainerImage {
    std::string format;                        // as the source reports it: "E01", "qcow2", ...
    std::filesystem::path path;                // what a user names: the first segment of a set
    std::vector<std::filesystem::path> files;  // every file of the image
};

// The raw disk they were made from.
const std::filesystem::path& RawSampleDisk();
// One image per format, in the folder ContainerFolder().
const std::vector<ContainerImage>& ContainerImages();
const std::filesystem::path& ContainerFolder();
const ContainerImage& ContainerOf(const std::string& format);

}  // namespace tarnwick::test
