// What one file format is, in one place: the extensions it answers for, the
// definitions the default signature file carries for it, the bytes a file of
// it starts with, its structure check (where a file ends or breaks, and the
// narrower type the contents prove), and optionally how a fragmented file of
// it is put together again and what proves a whole file beyond its end.
// The carving engine, the default signature file and the file systems' end
// rules all ask the descriptors; none of them names a format.
//
// A format is added as one file, <Name>Format.cpp, defining
// `const FormatDescriptor k<Name>Format`, and one line in FormatList.h.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string_view>

#include "formats/FormatCheck.h"

namespace tarnwick {

class CandidateBytes;
struct FragmentGeometry;

// One definition of the default signature file, in the texts the settings
// dialog takes (the same rules turn it into a record). Most are header-only
// with skip 0: footers are seen only at sector starts, which the ends of JPEG,
// PNG or PDF data almost never are, and a skip would lose a small file stored
// right after another. A definition may not exceed 2147483647 bytes, the
// largest size the record takes.
struct DefaultSignature {
    std::string_view extension;  // at most 4 characters
    std::string_view header;     // "FF,D8,FF": hexadecimal bytes, 2A matches any byte
    std::string_view footer = {};
    std::int32_t sizeOffset = 0;  // 0: no size field
    std::int32_t sizeBytes = 0;
    std::int32_t headerSize = 0;
    bool sizeIncludesHeader = false;
    std::int32_t skip = 0;
    // How far the carver looks: the check finds the file's own end before it.
    std::int32_t maxSize = 0;
};

// Bytes every file of the format holds `at` bytes from its start.
struct Magic {
    std::size_t at = 0;
    std::string_view bytes;
};

// Reads `count` bytes of a file at `offset` into `buffer`; false when not all
// of them could be read (the rest are zeros).
using ReadFileAt =
    std::function<bool(std::int64_t offset, std::uint8_t* buffer, std::int64_t count)>;

struct FormatDescriptor {
    std::string_view name = {};  // "JPEG"
    // The category the default definitions list their finds under.
    std::string_view category = {};
    // Definitions (the default ones or a user's) with one of these extensions
    // are sized by this format's check.
    std::span<const std::string_view> extensions = {};
    // The default signature file's definitions, in matching order.
    std::span<const DefaultSignature> signatures = {};
    // What a file of the format starts with, for telling a file's format from
    // its first bytes; empty when it cannot be told that way.
    std::span<const Magic> magics = {};
    // The structure check: where the file in `bytes` (from its logical byte 0)
    // ends or breaks, and the narrower extension its contents prove.
    CheckResult (*check)(CandidateBytes& bytes) = nullptr;

    // Optional: carries a check that broke (`broken`, Partial) on by finding
    // where the file goes on after a cluster boundary (FragmentSearch.h). On
    // success `bytes` holds the new layout; on failure it is left as it was.
    CheckResult (*reassemble)(CandidateBytes& bytes, const CheckResult& broken,
                              const FragmentGeometry& geometry) = nullptr;
    // Optional: what proves a file `size` bytes long whole beyond the end its
    // check reached (a ZIP member's data against its CRC-32). `work` counts up
    // bytes produced on the way (inflated data) that were not read.
    bool (*provesWhole)(const ReadFileAt& read, std::uint64_t size, std::uint64_t& work) = nullptr;
    // Whether a deleted file of the format is laid out by trying where its
    // end rule holds (a FAT volume's free clusters, DeletedLayout).
    bool choosesDeletedLayouts = false;
};

}  // namespace tarnwick
