// decmpfs: how macOS keeps a compressed file. The file's data fork is empty;
// its "com.apple.decmpfs" extended attribute starts with a 16-byte header
// ("fpmc", the compression type, the file's size) and either holds the
// compressed data itself (odd types) or says it lies in the resource fork,
// cut into 64 KiB units behind a table of chunks (even types). zlib goes
// through the system's zlib; LZVN and LZFSE through our own decoders
// (Lzvn.h, Lzfse.h).
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace tarnwick {

struct DecmpfsHeader {
    std::uint32_t type = 0;
    std::uint64_t size = 0;  // the file's uncompressed size
};

// The header of a decmpfs attribute, or nullopt when it is not one.
std::optional<DecmpfsHeader> ReadDecmpfsHeader(const std::vector<std::uint8_t>& attribute);
// "zlib", "LZVN", "LZFSE", ... for a type (its name in notes).
std::string DecmpfsMethod(std::uint32_t type);
// The data lies in the resource fork.
inline bool DecmpfsInResourceFork(std::uint32_t type) {
    return type % 2 == 0;
}
// A type this reader decodes.
bool DecmpfsDecodes(std::uint32_t type);

// Reads `count` bytes of the resource fork at `offset`; false when they are
// not all there.
using ForkRead = std::function<bool(std::uint64_t offset, std::uint8_t* out, std::uint64_t count)>;
using DecmpfsSink = std::function<bool(const std::uint8_t*, std::uint64_t)>;

struct DecmpfsResult {
    bool sinkOk = true;  // false: the sink refused bytes
    bool whole = true;   // every byte of the stated size came out as stored
    std::string reason;  // why not
};

// Decodes the file to `sink`, unit by unit, never holding more than a unit.
// A unit that cannot be decoded is written as zeros so that later units keep
// their place; the result says so.
DecmpfsResult DecodeDecmpfs(const DecmpfsHeader& header, const std::vector<std::uint8_t>& attribute,
                            const ForkRead& resource, std::uint64_t resourceSize,
                            const DecmpfsSink& sink);

}  // namespace tarnwick
