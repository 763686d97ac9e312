// The LUKS1 and LUKS2 headers at the start of an encrypted Linux volume:
// recognised, so that the volume is listed as encrypted with what it needs
// to be read, instead of as an unknown volume of noise.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace tarnwick {

struct LuksHeader {
    int version = 0;     // 1 or 2
    std::string cipher;  // LUKS1: "aes-xts-plain64"; LUKS2 keeps it in its JSON area
    std::string uuid;
    // LUKS1: where the encrypted payload starts, in bytes; 0 for LUKS2 (its
    // JSON area says).
    std::int64_t payloadOffset = 0;
    // LUKS2: the size of the binary header and JSON area (one copy).
    std::int64_t headerSize = 0;
};

// The header in the volume's first 592 bytes (LUKS1) or 512 bytes (LUKS2's
// binary header): magic "LUKS" 0xBA 0xBE and a version this reader knows.
std::optional<LuksHeader> ParseLuksHeader(const std::uint8_t* head, std::size_t size);

}  // namespace tarnwick
