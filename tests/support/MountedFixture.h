// Volumes that a script under tests/fixtures makes with the real tools
// through a loop device and a FUSE mount (root only). Each is built once into
// the build folder and again only when its script changes; a lock keeps
// parallel test programs from building it twice.
#pragma once

#include <filesystem>
#include <string>

namespace tarnwick::test {

struct MountedFixture {
    std::filesystem::path image;
    std::filesystem::path truth;  // what the script says the volume holds
};

// Runs `script` (a path under tests/fixtures) as `script IMAGE TRUTH`; null
// with `why` set where it cannot run here (not root, no loop device, ...).
// Shared by every test: copy the image before changing it.
const MountedFixture* BuildMountedFixture(const std::string& script, std::string* why);

}  // namespace tarnwick::test
