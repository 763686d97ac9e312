// One file type the carver looks for: what a signature file's record says
// about it once read, plus the position the caller gives it in its list.
#pragma once

#include <array>
#include <cstdint>
#include <string>

namespace tarnwick {

inline constexpr int kMaxSignatureBytes = 10;
inline constexpr int kMaxExtensionUnits = 4;
inline constexpr int kMaxCategoryUnits = 50;

struct SignatureDefinition {
    std::u16string extension;  // cut at its terminator, at most 4 code units
    std::uint8_t extensionLength = 0;
    std::array<std::uint8_t, kMaxSignatureBytes> startSignature{};
    std::array<std::uint8_t, kMaxSignatureBytes> endSignature{};
    std::uint8_t startSignatureLength = 0;
    std::uint8_t endSignatureLength = 0;
    std::uint8_t index = 0xFF;     // as stored in the file; not used for matching
    std::int32_t sizeOffset = -1;  // -1: no size field
    std::int32_t sizeByteCount = 0;
    std::int32_t headerSize = 0;
    std::uint8_t sizeIncludesHeader = 0;
    std::int64_t approxFileSize = 0;
    std::int64_t skipSize = 0;
    std::u16string category;
    // Position in the loaded list (default file first, then the user's file).
    int signatureIndex = -1;
};

}  // namespace tarnwick
