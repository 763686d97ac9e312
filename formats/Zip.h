// What the ZIP format's files share: its check, its reassembly and the length
// of a central-directory entry.
#pragma once

#include <cstdint>

#include "core/Bytes.h"
#include "formats/FormatCheck.h"

namespace tarnwick {

class CandidateBytes;
struct FragmentGeometry;

CheckResult CheckZip(CandidateBytes& b);
CheckResult ReassembleZip(CandidateBytes& b, const CheckResult& first, const FragmentGeometry& g);

// A central-directory entry's length from its fixed 46-byte header.
inline std::int64_t ZipDirectoryEntryLength(const std::uint8_t* h) {
    return 46 + Le16(h + 28) + Le16(h + 30) + Le16(h + 32);
}

}  // namespace tarnwick
