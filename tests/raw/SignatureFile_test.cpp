/*
 * Checks the signature definition format end to end. Comma-separated hex text and decimal fields
 * are parsed into bytes and numbers. BuildSettingRecord packs the fields into a 171-byte record,
 * and SaveSignatureRecord refuses some inputs. LoadSignatureFile validates a file, counts its
 * records and clamps hostile fields. Records are built in memory or saved to temporary files and
 * read back through the same functions, so encoding and decoding are checked against each other.
 */
#include "raw/SignatureFile.h"

#include <gtest/gtest.h>

#include "core/Text.h"
#include "tests/support/TestSupport.h"

namespace tarnwick {
namespace {

using Bytes = std::vector<std::uint8_t>;
using test::RecordingReporter;
using test::TempDir;

// Each comma-separated piece is read as hex, with an optional sign and 0x prefix, up to its first
// non-digit; the value is clamped to the int32 range and its low byte kept. For example, "1FF"
// gives 0xFF, and "-0x10" is -16, low byte 0xF0. Empty pieces are skipped, a piece without digits
// gives 0, and at most 10 bytes are kept.
TEST(SignatureText, PiecesBecomeLowBytes) {
    struct Case {
        const char* text;
        Bytes bytes;
    } cases[] = {
        {"89,50,4E,47", {0x89, 0x50, 0x4E, 0x47}},
        {"0x89, 0x50,0x4E,0x47", {0x89, 0x50, 0x4E, 0x47}},
        {",0x89,0x50,,0x4E,0x47,", {0x89, 0x50, 0x4E, 0x47}},
        {"0X2a", {0x2A}},
        {"zz,0x", {0x00, 0x00}},   // no digits give 0
        {"1FF,-1", {0xFF, 0xFF}},  // low byte; -1 is all ones
        {"-0x10", {0xF0}},
        {"FFFFFFFFFF", {0xFF}},      // saturates at 0x7FFFFFFF
        {"-FFFFFFFFFF", {0x00}},     // saturates at -0x80000000
        {"4Gx,  7 ", {0x04, 0x07}},  // stops at the first non-digit
        {"", {}},
        {",,,", {}},
        {"1,2,3,4,5,6,7,8,9,A,B,C", {1, 2, 3, 4, 5, 6, 7, 8, 9, 10}},  // cut at 10
    };
    for (const auto& c : cases) EXPECT_EQ(ParseSignatureText(c.text), c.bytes) << c.text;
}

// Decimal fields skip leading spaces, take a sign, stop at the first non-digit and clamp to the
// int32 range.
TEST(SignatureText, DecimalNumbers) {
    struct Case {
        const char* text;
        std::int32_t value;
    } cases[] = {{"", 0},
                 {"abc", 0},
                 {"  42", 42},
                 {"-7x", -7},
                 {"+12", 12},
                 {"2097152", 2097152},
                 {"99999999999", 2147483647},
                 {"-99999999999", -2147483647 - 1}};
    for (const auto& c : cases) EXPECT_EQ(ParseDecimal(c.text), c.value) << c.text;
}

// A png record with a 4-byte start and 8-byte end signature, the base of most cases below.
SignatureInput PngInput() {
    SignatureInput in;
    in.extension = "png";
    in.startSignature = "0x89,0x50,0x4E,0x47";
    in.endSignature = "0x49,0x45,0x4E,0x44,0xAE,0x42,0x60,0x82";
    in.category = "Images";
    return in;
}

// A record is 171 bytes, in this order: the extension as UTF-16LE in 10 bytes and its length; two
// 10-byte signature fields; their lengths and the index byte; three little-endian int32 fields; a
// flag; four bytes that are zero here; two little-endian int64 fields; the category as UTF-16LE
// from offset 67.
TEST(SettingRecord, SaveLaysOutTheFieldsAtTheirOffsets) {
    SignatureInput in = PngInput();
    in.sizeOffset = "2";
    in.sizeByteCount = "4";
    in.headerSize = "54";
    in.sizeIncludesHeader = true;
    in.approxFileSize = "2147483647";
    in.skipSize = "1024";
    auto built = BuildSettingRecord(in, 258);
    ASSERT_TRUE(built.record);
    RecordBytes b = built.record->Encode();
    EXPECT_EQ(Bytes(b.begin(), b.begin() + 10), (Bytes{'p', 0, 'n', 0, 'g', 0, 0, 0, 0, 0}));
    EXPECT_EQ(b[10], 3);
    EXPECT_EQ(Bytes(b.begin() + 11, b.begin() + 21),
              (Bytes{0x89, 0x50, 0x4E, 0x47, 0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(Bytes(b.begin() + 21, b.begin() + 31),
              (Bytes{0x49, 0x45, 0x4E, 0x44, 0xAE, 0x42, 0x60, 0x82, 0, 0}));
    EXPECT_EQ(b[31], 4);
    EXPECT_EQ(b[32], 8);
    EXPECT_EQ(b[33], 2);  // 258 modulo 256
    EXPECT_EQ(Bytes(b.begin() + 34, b.begin() + 38), (Bytes{2, 0, 0, 0}));
    EXPECT_EQ(Bytes(b.begin() + 38, b.begin() + 42), (Bytes{4, 0, 0, 0}));
    EXPECT_EQ(Bytes(b.begin() + 42, b.begin() + 46), (Bytes{54, 0, 0, 0}));
    EXPECT_EQ(b[46], 1);
    EXPECT_EQ(Bytes(b.begin() + 47, b.begin() + 51), (Bytes{0, 0, 0, 0}));
    // 2147483647 is 0x7FFFFFFF, stored low byte first in eight bytes.
    EXPECT_EQ(Bytes(b.begin() + 51, b.begin() + 59), (Bytes{0xFF, 0xFF, 0xFF, 0x7F, 0, 0, 0, 0}));
    // 1024 is 0x400, so its low byte is 0 and the next one 4.
    EXPECT_EQ(Bytes(b.begin() + 59, b.begin() + 67), (Bytes{0, 4, 0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(Bytes(b.begin() + 67, b.begin() + 73), (Bytes{'I', 0, 'm', 0, 'a', 0}));
    // "Images" fills 12 bytes from offset 67, so everything from 79 to the record's end is zero.
    EXPECT_EQ(Bytes(b.begin() + 79, b.end()), Bytes(171 - 79, 0));
}

// The extension keeps at most four UTF-16 units, while its length byte keeps the full length
// modulo 256, so 300 gives 44. An empty or "0" size offset is stored as -1, and a negative one as
// given. The category keeps at most 50 units.
TEST(SettingRecord, FieldRulesAndCuts) {
    struct Case {
        const char* label;
        std::string extension;
        std::string sizeOffset;
        std::string category;
        std::u16string storedExtension;
        std::uint8_t extensionLength;
        std::int32_t storedSizeOffset;
        std::size_t categoryUnits;
    } cases[] = {
        {"four letters stored whole", "jpeg", "", "", u"jpeg", 4, -1, 0},
        {"five letters cut to four", "mpeg4", "0", "", u"mpeg", 5, -1, 0},
        {"length counted modulo 256", std::string(300, 'x'), "8", "", u"xxxx", 300 % 256, 8, 0},
        {"negative offset stored", "bmp", "-4", "", u"bmp", 3, -4, 0},
        {"category of 50 units", "a", "", std::string(50, 'c'), u"a", 1, -1, 50},
        {"category cut at 50 units", "a", "", std::string(80, 'c'), u"a", 1, -1, 50},
    };
    for (const auto& c : cases) {
        SignatureInput in = PngInput();
        in.extension = c.extension;
        in.sizeOffset = c.sizeOffset;
        in.category = c.category;
        auto built = BuildSettingRecord(in, 0);
        ASSERT_TRUE(built.record) << c.label;
        auto decoded = FileSettingRecord::Decode(built.record->Encode());
        EXPECT_EQ(decoded.extensionLength, c.extensionLength) << c.label;
        EXPECT_EQ(decoded.sizeOffset, c.storedSizeOffset) << c.label;
        auto def = decoded.ToDefinition();
        EXPECT_EQ(def.extension, c.storedExtension) << c.label;
        EXPECT_EQ(def.category.size(), c.categoryUnits) << c.label;
    }
}

// Each refusal reports exactly one message and leaves no bytes in the file; ",," parses to no
// bytes, so it counts as an empty signature.
TEST(SettingRecord, SaveRefusals) {
    struct Case {
        std::string extension;
        std::string header;
        const char* message;
    } cases[] = {{"", "0x89", "extention length is zero.."},
                 {"png", "", "signature length is zero.."},
                 {"png", ",,", "signature length is zero.."}};
    for (const auto& c : cases) {
        TempDir dir;
        SignatureInput in = PngInput();
        in.extension = c.extension;
        in.startSignature = c.header;
        RecordingReporter reporter;
        EXPECT_FALSE(SaveSignatureRecord(dir / "sig", in, reporter));
        ASSERT_EQ(reporter.messages.size(), 1u);
        EXPECT_EQ(reporter.messages[0], c.message);
        // The file may exist, but only if empty.
        EXPECT_FALSE(std::filesystem::exists(dir / "sig") &&
                     std::filesystem::file_size(dir / "sig") > 0);
    }
}

// Each save appends one 171-byte record whose index byte, at offset 33, counts the records before
// it: 0, 1, 2, for 3 × 171 = 513 bytes.
TEST(SignatureFile, ThreeSavesMakeA513ByteFileThatReadsBack) {
    TempDir dir;
    RecordingReporter reporter;
    ASSERT_TRUE(CreateSignatureFile(dir / "sig", reporter));
    const char* exts[] = {"png", "jpg", "mpeg4"};
    for (const char* ext : exts) {
        SignatureInput in = PngInput();
        in.extension = ext;
        ASSERT_TRUE(SaveSignatureRecord(dir / "sig", in, reporter));
    }
    EXPECT_EQ(reporter.messages, std::vector<std::string>(3, "everything initialized well....."));
    Bytes file = test::ReadFileBytes(dir / "sig");
    ASSERT_EQ(file.size(), 513u);
    EXPECT_EQ(file[33], 0);
    EXPECT_EQ(file[171 + 33], 1);
    EXPECT_EQ(file[342 + 33], 2);
    auto defs = LoadSignatureFile(dir / "sig", false, reporter);
    ASSERT_TRUE(defs);
    ASSERT_EQ(defs->size(), 3u);
    // "mpeg4" is stored as four units, but its length byte still says 5.
    EXPECT_EQ((*defs)[2].extension, u"mpeg");
    EXPECT_EQ((*defs)[2].extensionLength, 5);
    EXPECT_EQ((*defs)[0].endSignatureLength, 8);
    // An empty size offset loads as -1.
    EXPECT_EQ((*defs)[0].sizeOffset, -1);
    // Choosing the file again starts it empty.
    ASSERT_TRUE(CreateSignatureFile(dir / "sig", reporter));
    EXPECT_EQ(std::filesystem::file_size(dir / "sig"), 0u);
}

// A file of `records` records whose last record is patched by `patch`.
std::filesystem::path WriteRecords(const TempDir& dir, int records,
                                   void (*patch)(FileSettingRecord&) = nullptr) {
    // Record i carries index i, so the last index byte is records - 1 unless the patch changes it.
    Bytes file;
    for (int i = 0; i < records; ++i) {
        auto built = BuildSettingRecord(PngInput(), i);
        FileSettingRecord r = *built.record;
        if (patch && i == records - 1) patch(r);
        auto bytes = r.Encode();
        file.insert(file.end(), bytes.begin(), bytes.end());
    }
    auto path = dir / "sig";
    test::WriteFileBytes(path, file);
    return path;
}

// A missing default file gives no definitions and no message, while a missing user file is
// refused. A 170-byte file is refused in either role, as is a user file of 1 MiB + 172 bytes. A
// size field of 9 bytes is refused in a user file but loads in the default file; a size field of 8
// loads in a user file.
TEST(SignatureFile, LoadRefusalsAndTheDefaultFileDifference) {
    struct Case {
        const char* label;
        std::int64_t
            bytes;  // -1: missing; otherwise a file of that many bytes (whole records + rest)
        int sizeByteCount;
        bool isDefault;
        bool refused;
        const char* message;  // nullptr: none
        std::size_t definitions;
    } cases[] = {
        {"missing default file", -1, 0, true, false, nullptr, 0},
        {"missing user file", -1, 0, false, true, "can not open file", 0},
        {"170-byte default file", 170, 0, true, true, "not a valid file..", 0},
        {"170-byte user file", 170, 0, false, true, "not a valid file..", 0},
        {"too long", 1048576 + 172, 0, false, true, "not a valid file..", 0},
        {"wide size field in a user file", 171 * 2, 9, false, true, "not a valid file..", 0},
        {"wide size field in the default file", 171 * 2, 9, true, false, nullptr, 2},
        {"size field of 8 in a user file", 171 * 2, 8, false, false, nullptr, 2},
    };
    for (const auto& c : cases) {
        TempDir dir;
        std::filesystem::path path = dir / "sig";
        if (c.bytes >= 0) {
            Bytes file;
            // Whole records come first, then zero bytes up to the asked size: 170 gives no records
            // and 170 zeros, and 342 gives exactly two records.
            std::int64_t records = c.bytes / 171;
            for (std::int64_t i = 0; i < records; ++i) {
                auto r = *BuildSettingRecord(PngInput(), i).record;
                // Only the last record's size field is changed.
                if (i == records - 1) r.sizeByteCount = c.sizeByteCount;
                auto bytes = r.Encode();
                file.insert(file.end(), bytes.begin(), bytes.end());
            }
            file.resize(static_cast<std::size_t>(c.bytes), 0);
            test::WriteFileBytes(path, file);
        }
        RecordingReporter reporter;
        auto defs = LoadSignatureFile(path, c.isDefault, reporter);
        EXPECT_EQ(!defs.has_value(), c.refused) << c.label;
        if (c.message) {
            EXPECT_EQ(reporter.messages, std::vector<std::string>{c.message}) << c.label;
        } else {
            EXPECT_TRUE(reporter.messages.empty()) << c.label;
        }
        if (defs) {
            EXPECT_EQ(defs->size(), c.definitions) << c.label;
        }
    }
    RecordingReporter reporter;
    // An empty path means no file was chosen: the result is an empty set, no message and no
    // refusal.
    auto none = LoadSignatureFile("", false, reporter);
    ASSERT_TRUE(none);
    EXPECT_TRUE(none->empty());
    EXPECT_TRUE(reporter.messages.empty());
}

// The last record claims index 255, signature lengths of 200 and 11 (both beyond the 10-byte
// fields) and a size offset of 0.
TEST(SignatureFile, HostileRecordsStayInsideTheirFields) {
    TempDir dir;
    // The last record claims 256 records and 200-byte signatures.
    auto path = WriteRecords(dir, 2, [](FileSettingRecord& r) {
        r.index = 255;
        r.startSignatureLength = 200;
        r.endSignatureLength = 11;
        r.sizeOffset = 0;
    });
    RecordingReporter reporter;
    auto defs = LoadSignatureFile(path, false, reporter);
    ASSERT_TRUE(defs);
    ASSERT_EQ(defs->size(), 2u);  // only what the file holds
    // Both lengths are clamped to the 10-byte field.
    EXPECT_EQ((*defs)[1].startSignatureLength, 10);
    EXPECT_EQ((*defs)[1].endSignatureLength, 10);
    EXPECT_EQ((*defs)[1].sizeOffset, -1);  // 0 or less reads as none
}

// With the last index byte set to 0, only one of the three records loads. Together with the
// previous test, this shows the count is that byte plus one, capped at the records the file holds.
TEST(SignatureFile, CountComesFromTheLastIndexByte) {
    TempDir dir;
    auto path = WriteRecords(dir, 3, [](FileSettingRecord& r) { r.index = 0; });
    RecordingReporter reporter;
    auto defs = LoadSignatureFile(path, false, reporter);
    ASSERT_TRUE(defs);
    EXPECT_EQ(defs->size(), 1u);
}

}  // namespace
}  // namespace tarnwick
