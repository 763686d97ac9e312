// A disk with layers inside its volumes (tests/fixtures/make-nested-disk.sh):
// partition 0 holds a whole disk's image (its own MBR with a FAT16 volume holding
// HI.TXT, "hi"), partition 1 a LUKS1 volume (passphrase "pw") when
// cryptsetup can format one here.
#pragma once

#include <filesystem>

namespace tarnwick::test {

struct NestedDisk {
    std::filesystem::path path;
    bool hasLuks = false;
};

// Made once per test program, in a folder of its own.
const NestedDisk& NestedSampleDisk();

}  // namespace tarnwick::test
