// macOS compressed-file data on arbitrary bytes: the bytes as one LZFSE
// stream, then as a com.apple.decmpfs attribute (the first two bytes give its
// length) followed by the resource fork its even types read.
#include <algorithm>

#include "core/Bytes.h"
#include "fs/hfsplus/Decmpfs.h"
#include "fs/hfsplus/Lzfse.h"
#include "fuzz/FuzzTargets.h"

namespace tarnwick::fuzz {
namespace {

int FuzzDecmpfs(const std::uint8_t* data, std::size_t size) {
    std::vector<std::uint8_t> out;
    LzfseDecode(data, size, out, 1 << 20);
    if (size < 2) return 0;
    const std::size_t length = std::min<std::size_t>(Le16(data), size - 2);
    const std::vector<std::uint8_t> attribute(data + 2, data + 2 + length);
    const std::uint8_t* fork = data + 2 + length;
    const std::size_t forkSize = size - 2 - length;
    std::optional<DecmpfsHeader> header = ReadDecmpfsHeader(attribute);
    if (!header) return 0;
    DecodeDecmpfs(
        *header, attribute,
        [&](std::uint64_t offset, std::uint8_t* to, std::uint64_t count) {
            if (offset > forkSize || count > forkSize - offset) return false;
            std::copy_n(fork + offset, count, to);
            return true;
        },
        forkSize, [](const std::uint8_t*, std::uint64_t) { return true; });
    return 0;
}

const FuzzRegistration registration("decmpfs", FuzzDecmpfs);

}  // namespace
}  // namespace tarnwick::fuzz
