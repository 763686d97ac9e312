// Decides the length of one carved item from its format's structure: runs
// the check of the format its definition's extension names and, when the
// structure breaks, the format's fragment search. Holds one bounded read block and a small block
// cache for all items of a scan.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "formats/CandidateBytes.h"
#include "formats/FormatCheck.h"
#include "formats/FragmentSearch.h"
#include "raw/ReadCache.h"

namespace tarnwick {

struct FormatDescriptor;

struct Inspection {
    CheckStatus status = CheckStatus::Unknown;
    std::int64_t length = 0;
    std::string extension;       // narrower extension the contents prove, or empty
    std::vector<Extent> pieces;  // more than one: reassembled from fragments
    bool weak = false;
};

class ItemInspector {
  public:
    ItemInspector(ReadBytesAt read, std::int64_t volumeSize);
    ItemInspector(const ItemInspector&) = delete;
    ItemInspector& operator=(const ItemInspector&) = delete;

    FragmentGeometry geometry;
    bool searchFragments = true;

    // The item of `format` (null: none) at volume offset `start`, looked at
    // for `limit` bytes.
    Inspection Inspect(const FormatDescriptor* format, std::int64_t start, std::int64_t limit);

  private:
    ReadCache cache_;  // before bytes_, which reads through it
    CandidateBytes bytes_;
};

}  // namespace tarnwick
