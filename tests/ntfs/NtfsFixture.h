// The NTFS volume that tests/fixtures/ntfs/make-volume.sh writes with mkntfs
// and ntfs-3g, with its manifest. Built once into the build folder and kept
// while the script is unchanged (a mount needs root: without it the tests
// that need the volume are skipped).
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>

namespace tarnwick::test {

struct NtfsManifestEntry {
    bool deleted = false;
    bool folder = false;
    std::uint64_t size = 0;
    std::string sha256;
    std::int64_t mtime = 0;  // nanoseconds since 1970
    std::int64_t atime = 0;
};

struct NtfsFixtureVolume {
    std::filesystem::path image;
    std::map<std::string, NtfsManifestEntry> manifest;  // by path
};

// The volume, or null with `why` set when it cannot be made here.
const NtfsFixtureVolume* NtfsFixture(std::string* why = nullptr);

}  // namespace tarnwick::test

// Skips the test when this machine cannot mount the volume (not root);
// fails it when the tools fail.
#define NTFS_FIXTURE_OR_SKIP(name)                                       \
    std::string name##Why;                                               \
    const auto* name = ::tarnwick::test::NtfsFixture(&name##Why);        \
    if (!name && name##Why.rfind("making", 0) == 0) FAIL() << name##Why; \
    if (!name) GTEST_SKIP() << name##Why
