// The 171-byte record of a signature file: little-endian integers, UTF-16LE
// texts, no file header. Encoding and decoding are byte-exact; nothing is read
// or written by casting to a packed struct.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "raw/SignatureDefinition.h"

namespace tarnwick {

inline constexpr int kFileSettingRecordSize = 171;
// A signature file holds at most one MiB of records beyond the first.
inline constexpr std::int64_t kMaxSignatureFileBytes = 1048576 + kFileSettingRecordSize;

using RecordBytes = std::array<std::uint8_t, kFileSettingRecordSize>;

struct FileSettingRecord {
    std::array<char16_t, 5> extension{};  // unit 4 is always 0
    std::uint8_t extensionLength = 0;
    std::array<std::uint8_t, kMaxSignatureBytes> startSignature{};
    std::array<std::uint8_t, kMaxSignatureBytes> endSignature{};
    std::uint8_t startSignatureLength = 0;
    std::uint8_t endSignatureLength = 0;
    std::uint8_t index = 0xFF;
    std::int32_t sizeOffset = -1;
    std::int32_t sizeByteCount = 0;
    std::int32_t headerSize = 0;
    std::uint8_t sizeIncludesHeader = 0;
    std::int64_t approxFileSize = 0;
    std::int64_t skipSize = 0;
    std::array<char16_t, kMaxCategoryUnits> category{};  // no terminator when full

    RecordBytes Encode() const;
    static FileSettingRecord Decode(const RecordBytes& bytes);
    // The record as the carver sees it: texts cut at their terminators, lengths
    // kept within the 10-byte fields, a size offset of 0 or less read as none.
    SignatureDefinition ToDefinition() const;
};

}  // namespace tarnwick
