// The registered formats (FormatList.h) and the questions asked of them all:
// which format sizes a definition's finds, which format a file's first bytes
// name, and where a file of a format told that way really ends.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "formats/CandidateBytes.h"
#include "formats/FormatDescriptor.h"

namespace tarnwick {

// Every format, in matching order.
std::span<const FormatDescriptor* const> AllFormats();

// The format whose check sizes definitions of `extension` ("jpg", "docx",
// "mkv", ...), or null.
const FormatDescriptor* FormatForExtension(std::u16string_view extension);

// The format the first `count` bytes at `head` start, or null. Bytes at a
// file's very start name it before bytes further in.
const FormatDescriptor* FormatOfBytes(const std::uint8_t* head, std::size_t count);

// The exact length of the file that starts at `start` (read through `read`),
// looking no further than `limit` bytes: its first bytes name its format, and
// that format's check walks it to its end. nullopt when its format is unknown
// or no end lies inside.
std::optional<std::int64_t> FileEnd(const ReadBytesAt& read, std::int64_t start,
                                    std::int64_t limit);

}  // namespace tarnwick
