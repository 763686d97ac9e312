/*
 * Converts a signature-file record between its fixed byte layout and its fields, then into the
 * carver's definition. Encode and Decode write and read each field at a fixed offset,
 * little-endian, with no struct casting. ToDefinition is the step that bounds the values the
 * carver will trust.
 */
#include "raw/FileSettingRecord.h"

#include <algorithm>

#include "core/Bytes.h"

namespace tarnwick {
namespace {

// Offsets within the 171-byte record. Bytes 47 to 50 belong to no field, so Encode leaves them
// zero and Decode ignores them.
constexpr int kExtensionAt = 0;
constexpr int kExtensionLengthAt = 10;
constexpr int kStartSignatureAt = 11;
constexpr int kEndSignatureAt = 21;
constexpr int kStartLengthAt = 31;
constexpr int kEndLengthAt = 32;
constexpr int kIndexAt = 33;
constexpr int kSizeOffsetAt = 34;
constexpr int kSizeByteCountAt = 38;
constexpr int kHeaderSizeAt = 42;
constexpr int kSizeIncludesHeaderAt = 46;
constexpr int kApproxFileSizeAt = 51;
constexpr int kSkipSizeAt = 59;
constexpr int kCategoryAt = 67;

// Takes the units before the first zero, or all N when there is none. A full category has no
// terminator, so the whole array is taken.
template <std::size_t N>
std::u16string UntilTerminator(const std::array<char16_t, N>& units) {
    auto end = std::find(units.begin(), units.end(), u'\0');
    return std::u16string(units.begin(), end);
}

}  // namespace

RecordBytes FileSettingRecord::Encode() const {
    // Zero-initialised, so the unused gap and any padding bytes come out as zero.
    RecordBytes out{};
    for (int i = 0; i < kMaxExtensionUnits; ++i)
        PutLe16(out.data() + kExtensionAt + 2 * i, extension[static_cast<std::size_t>(i)]);
    out[kExtensionLengthAt] = extensionLength;
    std::copy(startSignature.begin(), startSignature.end(), out.begin() + kStartSignatureAt);
    std::copy(endSignature.begin(), endSignature.end(), out.begin() + kEndSignatureAt);
    out[kStartLengthAt] = startSignatureLength;
    out[kEndLengthAt] = endSignatureLength;
    out[kIndexAt] = index;
    // The cast keeps the bit pattern and Decode casts it back, so the default sizeOffset of -1
    // round-trips as FF FF FF FF.
    PutLe32(out.data() + kSizeOffsetAt, static_cast<std::uint32_t>(sizeOffset));
    PutLe32(out.data() + kSizeByteCountAt, static_cast<std::uint32_t>(sizeByteCount));
    PutLe32(out.data() + kHeaderSizeAt, static_cast<std::uint32_t>(headerSize));
    out[kSizeIncludesHeaderAt] = sizeIncludesHeader;
    PutLe64(out.data() + kApproxFileSizeAt, static_cast<std::uint64_t>(approxFileSize));
    PutLe64(out.data() + kSkipSizeAt, static_cast<std::uint64_t>(skipSize));
    for (int i = 0; i < kMaxCategoryUnits; ++i)
        PutLe16(out.data() + kCategoryAt + 2 * i, category[static_cast<std::size_t>(i)]);
    return out;
}

FileSettingRecord FileSettingRecord::Decode(const RecordBytes& bytes) {
    FileSettingRecord r;
    const std::uint8_t* p = bytes.data();
    for (int i = 0; i < kMaxExtensionUnits; ++i)
        r.extension[static_cast<std::size_t>(i)] = Le16(p + kExtensionAt + 2 * i);
    // Unit 4 is forced to 0 whatever the file holds, so the extension text is at most four units.
    r.extension[4] = 0;
    r.extensionLength = p[kExtensionLengthAt];
    std::copy(p + kStartSignatureAt, p + kStartSignatureAt + kMaxSignatureBytes,
              r.startSignature.begin());
    std::copy(p + kEndSignatureAt, p + kEndSignatureAt + kMaxSignatureBytes,
              r.endSignature.begin());
    r.startSignatureLength = p[kStartLengthAt];
    r.endSignatureLength = p[kEndLengthAt];
    r.index = p[kIndexAt];
    r.sizeOffset = static_cast<std::int32_t>(Le32(p + kSizeOffsetAt));
    r.sizeByteCount = static_cast<std::int32_t>(Le32(p + kSizeByteCountAt));
    r.headerSize = static_cast<std::int32_t>(Le32(p + kHeaderSizeAt));
    r.sizeIncludesHeader = p[kSizeIncludesHeaderAt];
    r.approxFileSize = static_cast<std::int64_t>(Le64(p + kApproxFileSizeAt));
    r.skipSize = static_cast<std::int64_t>(Le64(p + kSkipSizeAt));
    for (int i = 0; i < kMaxCategoryUnits; ++i)
        r.category[static_cast<std::size_t>(i)] = Le16(p + kCategoryAt + 2 * i);
    return r;
}

SignatureDefinition FileSettingRecord::ToDefinition() const {
    SignatureDefinition d;
    d.extension = UntilTerminator(extension);
    d.extensionLength = extensionLength;
    // A hostile length byte must not make the carver read past the 10-byte field.
    d.startSignatureLength =
        std::min<std::uint8_t>(startSignatureLength, static_cast<std::uint8_t>(kMaxSignatureBytes));
    d.endSignatureLength =
        std::min<std::uint8_t>(endSignatureLength, static_cast<std::uint8_t>(kMaxSignatureBytes));
    for (int i = 0; i < d.startSignatureLength; ++i) d.startSignature[i] = startSignature[i];
    for (int i = 0; i < d.endSignatureLength; ++i) d.endSignature[i] = endSignature[i];
    d.index = index;
    // A record whose size-offset bytes are zero gets -1, the same as the default.
    d.sizeOffset = sizeOffset > 0 ? sizeOffset : -1;
    d.sizeByteCount = sizeByteCount;
    d.headerSize = headerSize;
    d.sizeIncludesHeader = sizeIncludesHeader;
    d.approxFileSize = approxFileSize;
    d.skipSize = skipSize;
    d.category = UntilTerminator(category);
    return d;
}

}  // namespace tarnwick
