// Writing recovered files: safe names, paths that stay inside the chosen
// output folder, and time stamps. Shared by every parser and the carver.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

namespace tarnwick {

// Makes a name read from a volume one safe path component: "/" and NUL and
// control characters become "_", trailing blanks and dots are dropped as
// Windows drops them, and "", "." and ".." become "_".
std::string SafeComponent(const std::string& name);

// Joins a safe form of `name` to `folder`; the result is always inside it.
std::filesystem::path SafeChild(const std::filesystem::path& folder, const std::string& name);

// A path in `folder` for `name` that does not exist yet: "name", then
// "name (1).ext", "name (2).ext", ...
std::filesystem::path UniqueChild(const std::filesystem::path& folder, const std::string& name);

// Sets access and modification times (seconds since the Unix epoch plus
// nanoseconds). Linux has no settable creation time. Returns false on failure.
struct FileTime {
    std::int64_t seconds = 0;
    std::int64_t nanoseconds = 0;
};
bool SetFileTimes(const std::filesystem::path& path, std::optional<FileTime> access,
                  std::optional<FileTime> modification);

// Converts a broken-down local time (as FAT and exFAT record it) to a Unix time,
// reading it as local time the way operating systems do. Returns nullopt for
// impossible dates.
std::optional<std::int64_t> LocalTimeToUnix(int year, int month, int day, int hour, int minute,
                                            int second);

}  // namespace tarnwick
