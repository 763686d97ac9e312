/*
 * Turns the settings dialog's texts into fixed-size setting records appended to a signature file,
 * and reads such files back into SignatureDefinition lists. Text fields go through
 * ParseSignatureText and ParseDecimal, which share one saturating number parser.
 * BuildSettingRecord assembles a FileSettingRecord, and SaveSignatureRecord appends its encoded
 * bytes. Each new record's number is the file's current length in whole records, and its low byte
 * is stored as the index; on load, the last record's index plus one decides how many records are
 * read from the front. Each refusal shows a message through the Reporter, but a default file that
 * cannot be opened silently gives an empty list.
 */
#include "raw/SignatureFile.h"

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <limits>

#include "core/Reporter.h"
#include "core/Text.h"
#include "formats/FormatDescriptor.h"

namespace tarnwick {
namespace {

bool IsBlank(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Reads digits in `base` from `text` at `pos` with an optional leading sign,
// saturating at the signed 32-bit range like the 32-bit C library does.
std::int32_t ParseNumber(const std::string& text, std::size_t pos, int base) {
    while (pos < text.size() && IsBlank(text[pos])) ++pos;
    bool negative = false;
    if (pos < text.size() && (text[pos] == '+' || text[pos] == '-')) {
        negative = text[pos] == '-';
        ++pos;
    }
    // The prefix is skipped only before a hex digit, so "0x" alone reads as 0 and "0xG" stops at
    // the x, also giving 0.
    if (base == 16 && pos + 2 < text.size() && text[pos] == '0' &&
        (text[pos + 1] == 'x' || text[pos + 1] == 'X') && HexValue(text[pos + 2]) >= 0)
        pos += 2;
    std::int64_t value = 0;
    constexpr std::int64_t kLimit = std::int64_t{1} << 32;  // beyond any 32-bit result
    for (; pos < text.size(); ++pos) {
        int digit = base == 16 ? HexValue(text[pos])
                               : (text[pos] >= '0' && text[pos] <= '9' ? text[pos] - '0' : -1);
        if (digit < 0) break;
        // Capping at 2^32 keeps the 64-bit value from overflowing on long digit strings, and the
        // clamp below then saturates: "FFFFFFFF" gives 2147483647, whose low byte is still 0xFF.
        value = std::min(value * base + digit, kLimit);
    }
    if (negative) value = -value;
    value = std::clamp<std::int64_t>(value, std::numeric_limits<std::int32_t>::min(),
                                     std::numeric_limits<std::int32_t>::max());
    return static_cast<std::int32_t>(value);
}

// Cuts UTF-16 text to `units` code units without leaving half a surrogate pair.
std::u16string CutUnits(const std::u16string& text, std::size_t units) {
    if (text.size() <= units) return text;
    std::u16string cut = text.substr(0, units);
    // A trailing high surrogate would lose its pair, so the cut ends one unit short.
    if (!cut.empty() && cut.back() >= 0xD800 && cut.back() <= 0xDBFF) cut.pop_back();
    return cut;
}

std::int64_t FileLength(const std::filesystem::path& path) {
    std::error_code ec;
    auto size = std::filesystem::file_size(path, ec);
    // -1 marks a missing or unreadable file; callers either clamp it to 0 or treat it as a
    // failure.
    return ec ? -1 : static_cast<std::int64_t>(size);
}

}  // namespace

std::vector<std::uint8_t> ParseSignatureText(const std::string& text) {
    std::vector<std::uint8_t> bytes;
    std::size_t start = 0;
    // The <= bound reads the piece after the last comma. A piece between adjacent commas or after
    // a trailing comma is empty and skipped, so "1,,2," gives two bytes; pieces past the tenth are
    // still scanned but dropped.
    while (start <= text.size()) {
        std::size_t comma = text.find(',', start);
        if (comma == std::string::npos) comma = text.size();
        if (comma > start && bytes.size() < static_cast<std::size_t>(kMaxSignatureBytes)) {
            std::int32_t value = ParseNumber(text.substr(start, comma - start), 0, 16);
            bytes.push_back(static_cast<std::uint8_t>(value & 0xFF));
        }
        start = comma + 1;
    }
    return bytes;
}

std::int32_t ParseDecimal(const std::string& text) {
    return ParseNumber(text, 0, 10);
}

SignatureInput DefaultSignatureInput(const FormatDescriptor& format,
                                     const DefaultSignature& signature) {
    SignatureInput in;
    in.extension = signature.extension;
    in.startSignature = signature.header;
    in.endSignature = signature.footer;
    in.sizeOffset = std::to_string(signature.sizeOffset);
    in.sizeByteCount = std::to_string(signature.sizeBytes);
    in.sizeIncludesHeader = signature.sizeIncludesHeader;
    in.headerSize = std::to_string(signature.headerSize);
    in.skipSize = std::to_string(signature.skip);
    in.approxFileSize = std::to_string(signature.maxSize);
    in.category = format.category;
    return in;
}

BuiltRecord BuildSettingRecord(const SignatureInput& input, std::int64_t recordNumber) {
    BuiltRecord built;
    std::u16string extension = Utf8ToUtf16(input.extension);
    if (extension.empty()) {
        built.refusal = kMsgEmptyExtension;
        return built;
    }
    FileSettingRecord r;  // fresh: index 0xFF, sizeOffset -1, the rest zero
    std::u16string stored = CutUnits(extension, kMaxExtensionUnits);
    std::copy(stored.begin(), stored.end(), r.extension.begin());
    // This is the length of the whole extension before the cut, modulo 256, so "jpeg2" stores four
    // units and a length of 5.
    r.extensionLength = static_cast<std::uint8_t>(extension.size() & 0xFF);

    std::vector<std::uint8_t> start = ParseSignatureText(input.startSignature);
    if (start.empty()) {
        built.refusal = kMsgEmptySignature;
        return built;
    }
    std::copy(start.begin(), start.end(), r.startSignature.begin());
    r.startSignatureLength = static_cast<std::uint8_t>(start.size());
    // This keeps only the low byte of the record number. The reader takes the last record's index
    // plus one as the record count, so numbers past 255 wrap.
    r.index = static_cast<std::uint8_t>(recordNumber & 0xFF);

    std::vector<std::uint8_t> end = ParseSignatureText(input.endSignature);
    // An empty footer text leaves the end signature's length at 0.
    std::copy(end.begin(), end.end(), r.endSignature.begin());
    r.endSignatureLength = static_cast<std::uint8_t>(end.size());

    std::int32_t sizeOffset = ParseDecimal(input.sizeOffset);
    // Empty or non-numeric text parses as 0 and keeps the -1 "no size field", so an offset of 0
    // cannot be stored.
    if (sizeOffset != 0) r.sizeOffset = sizeOffset;
    r.sizeByteCount = ParseDecimal(input.sizeByteCount);
    r.sizeIncludesHeader = input.sizeIncludesHeader ? 1 : 0;
    r.headerSize = ParseDecimal(input.headerSize);
    r.approxFileSize = ParseDecimal(input.approxFileSize);
    r.skipSize = ParseDecimal(input.skipSize);

    std::u16string category = CutUnits(Utf8ToUtf16(input.category), kMaxCategoryUnits);
    std::copy(category.begin(), category.end(), r.category.begin());
    built.record = r;
    return built;
}

bool CreateSignatureFile(const std::filesystem::path& path, Reporter& reporter) {
    // Truncation empties an existing file and nothing is written, so the file holds no records
    // until Save appends one.
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    if (!out) {
        reporter.MessageBox(kMsgCannotCreate);
        return false;
    }
    return true;
}

bool SaveSignatureRecord(const std::filesystem::path& path, const SignatureInput& input,
                         Reporter& reporter) {
    // A missing file counts as length 0, so its first record is number 0 and the append below
    // creates the file.
    std::int64_t length = std::max<std::int64_t>(FileLength(path), 0);
    // Whole records already present give the new number, so a 3-record file gets record number 3;
    // trailing bytes short of a record do not count.
    BuiltRecord built = BuildSettingRecord(input, length / kFileSettingRecordSize);
    if (!built.record) {
        reporter.MessageBox(built.refusal);
        return false;
    }
    RecordBytes bytes = built.record->Encode();
    std::ofstream out(path, std::ios::binary | std::ios::app);
    if (out) out.write(reinterpret_cast<const char*>(bytes.data()), kFileSettingRecordSize);
    // A failed open, write or flush all show the same create message.
    if (!out || !out.flush()) {
        reporter.MessageBox(kMsgCannotCreate);
        return false;
    }
    reporter.MessageBox(kMsgSaved);
    return true;
}

std::optional<std::vector<SignatureDefinition>> ReadSignatureRecords(const std::uint8_t* data,
                                                                     std::size_t size,
                                                                     bool isDefaultFile,
                                                                     Reporter& reporter) {
    const auto length = static_cast<std::int64_t>(size);
    // Input shorter than one record or longer than the maximum is refused before any record is
    // decoded.
    if (length < kFileSettingRecordSize || length > kMaxSignatureFileBytes) {
        reporter.MessageBox(kMsgNotValid);
        return std::nullopt;
    }
    auto recordAt = [data](std::int64_t offset) {
        RecordBytes bytes{};
        std::copy(data + offset, data + offset + kFileSettingRecordSize, bytes.begin());
        return FileSettingRecord::Decode(bytes);
    };
    FileSettingRecord last = recordAt(length - kFileSettingRecordSize);
    // Only the last record is checked here, and only for user files.
    if (!isDefaultFile && last.sizeByteCount > 8) {
        reporter.MessageBox(kMsgNotValid);
        return std::nullopt;
    }
    // The count comes from the last record's index byte; a file that claims
    // more records than it holds yields only those it holds.
    const std::int64_t count =
        std::min<std::int64_t>(std::int64_t{last.index} + 1, length / kFileSettingRecordSize);
    std::vector<SignatureDefinition> definitions;
    for (std::int64_t i = 0; i < count; ++i)
        definitions.push_back(recordAt(i * kFileSettingRecordSize).ToDefinition());
    return definitions;
}

std::optional<std::vector<SignatureDefinition>> LoadSignatureFile(const std::filesystem::path& path,
                                                                  bool isDefaultFile,
                                                                  Reporter& reporter) {
    std::vector<SignatureDefinition> definitions;
    // No path means there is nothing to load, so an empty list is returned without a message.
    if (path.empty()) return definitions;
    std::ifstream in(path, std::ios::binary);
    std::int64_t length = FileLength(path);
    if (!in || length < 0 || std::filesystem::is_directory(path)) {
        // A default file that cannot be opened loads nothing, without a message.
        if (isDefaultFile) return definitions;
        reporter.MessageBox(kMsgCannotOpen);
        return std::nullopt;
    }
    // Checked before the buffer is allocated; ReadSignatureRecords repeats the check on the bytes
    // actually read.
    if (length < kFileSettingRecordSize || length > kMaxSignatureFileBytes) {
        reporter.MessageBox(kMsgNotValid);
        return std::nullopt;
    }
    // Bounded by the size check above: at most one MiB and one record.
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(length));
    in.read(reinterpret_cast<char*>(bytes.data()), length);
    // A short read shrinks the buffer to the bytes that arrived, so the record checks run on those
    // bytes only.
    bytes.resize(static_cast<std::size_t>(std::max<std::streamsize>(in.gcount(), 0)));
    return ReadSignatureRecords(bytes.data(), bytes.size(), isDefaultFile, reporter);
}

}  // namespace tarnwick
