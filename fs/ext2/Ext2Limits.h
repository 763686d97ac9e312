// Bounds the ext2/3/4 parser keeps against volumes whose counts are damaged
// or hostile, and the sizes it reads in.
#pragma once

#include <cstddef>
#include <cstdint>

namespace tarnwick::ext2limits {

// Inode tables, superblock candidates and the journal are read through a
// buffer of this size.
inline constexpr std::int64_t kChunkBytes = 256 << 10;
inline constexpr std::uint32_t kMaxGroups = 1u << 22;
// Inodes are read for the file list through a window of this size.
inline constexpr std::uint64_t kInodeWindowBytes = 64 << 10;
// Deleted inodes' bytes kept from the inode tables at most; more are read again.
inline constexpr std::uint64_t kMaxKeptInodeBytes = 64 << 20;
// Records kept at most (live and deleted names together).
inline constexpr std::size_t kMaxRecords = 10'000'000;
// Earlier inode copies kept from the journal at most.
inline constexpr std::size_t kMaxInodeCopies = 1'000'000;
// Progress and stop checks every so many items.
inline constexpr std::uint32_t kStatusEvery = 4096;

}  // namespace tarnwick::ext2limits
