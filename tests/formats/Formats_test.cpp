// The registered formats as the carver, the default signature file and the
// file systems' end rules ask them: which format sizes a definition's finds,
// which format a file's first bytes name, that every default definition is
// sized by the format that carries it, and that formats/ stays below the
// layers that use it.
#include "formats/Formats.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <string>

#include "core/Text.h"
#include "raw/FileSettingRecord.h"
#include "raw/SignatureFile.h"
#include "tests/support/TestSupport.h"

namespace tarnwick {
namespace {

std::string NameOf(const FormatDescriptor* format) {
    return format ? std::string(format->name) : "none";
}

TEST(Formats, ExtensionsNameTheFormatThatSizesTheirFinds) {
    const std::pair<const char*, const char*> cases[] = {
        {"jpg", "JPEG"},
        {"jpeg", "JPEG"},
        {"png", "PNG"},
        {"gif", "GIF"},
        {"bmp", "BMP"},
        {"tif", "TIFF"},
        {"nef", "TIFF"},
        {"dng", "TIFF"},
        {"cr2", "TIFF"},
        {"heic", "HEIF"},
        {"avif", "HEIF"},
        {"pdf", "PDF"},
        {"zip", "ZIP"},
        {"docx", "ZIP"},
        {"odp", "ZIP"},
        {"jar", "ZIP"},
        {"7z", "7z"},
        {"rar", "RAR"},
        {"gz", "gzip"},
        {"wav", "WAV"},
        {"avi", "AVI"},
        {"webp", "WebP"},
        {"mp3", "MP3"},
        {"mp4", "MP4"},
        {"mov", "MP4"},
        {"m4a", "MP4"},
        {"3gp", "MP4"},
        {"mkv", "Matroska"},
        {"webm", "Matroska"},
        {"db", "SQLite"},
        {"flac", "FLAC"},
        {"ogg", "Ogg"},
        {"eml", "Mail"},
        {"mbox", "Mail"},
        // Definitions of other extensions keep their rules, and the
        // comparison is exact, as a signature file stores the extension.
        {"xyz", "none"},
        {"JPG", "none"},
        {"", "none"},
        {"jp", "none"},
    };
    for (const auto& [extension, name] : cases)
        EXPECT_EQ(NameOf(FormatForExtension(Utf8ToUtf16(extension))), name) << extension;
}

TEST(Formats, EveryDefaultDefinitionIsSizedByItsOwnFormat) {
    std::set<std::string> claimed;
    std::int64_t records = 0;
    for (const FormatDescriptor* format : AllFormats()) {
        SCOPED_TRACE(std::string(format->name));
        ASSERT_NE(format->check, nullptr);
        EXPECT_FALSE(format->category.empty());
        // An extension two formats claim would leave the later one's check unused.
        for (std::string_view extension : format->extensions)
            EXPECT_TRUE(claimed.insert(std::string(extension)).second) << extension;
        for (const DefaultSignature& signature : format->signatures) {
            const BuiltRecord built =
                BuildSettingRecord(DefaultSignatureInput(*format, signature), records++);
            ASSERT_TRUE(built.record) << signature.extension << ": " << built.refusal;
            const SignatureDefinition d = built.record->ToDefinition();
            EXPECT_EQ(FormatForExtension(d.extension), format) << signature.extension;
            EXPECT_EQ(Utf16ToUtf8(d.category), format->category);
            EXPECT_GT(d.approxFileSize, 0) << signature.extension;
        }
    }
    EXPECT_GT(records, 0);
}

TEST(Formats, FirstBytesNameAFormat) {
    const std::string gzipStampedFtyp(
        "\x1F\x8B\x08\x00"
        "ftyp",
        8);
    const struct {
        const char* label;
        std::string head;
        const char* name;
    } cases[] = {
        {"JPEG", "\xFF\xD8\xFF\xE0", "JPEG"},
        {"PNG", "\x89PNG\r\n\x1A\n", "PNG"},
        {"PNG cut short", "\x89PNG\r\n", "none"},
        {"GIF", "GIF89a", "GIF"},
        {"GIF of no version", "GIF8xa", "none"},
        {"TIFF", std::string("MM\0*", 4), "TIFF"},
        {"box type at byte 4",
         std::string("\0\0\0\x18"
                     "ftypheic",
                     12),
         "HEIF"},
        {"RIFF", "RIFF\x10\0\0\0WAVE", "WAV"},
        {"SQLite", std::string("SQLite format 3\0", 16), "SQLite"},
        {"SQLite without its terminator", "SQLite format 3", "none"},
        // A time stamp that reads "ftyp" does not make a gzip stream media.
        {"gzip stamped ftyp", gzipStampedFtyp, "gzip"},
        {"text", "Received: from", "none"},
    };
    for (const auto& c : cases) {
        const auto* head = reinterpret_cast<const std::uint8_t*>(c.head.data());
        EXPECT_EQ(NameOf(FormatOfBytes(head, c.head.size())), c.name) << c.label;
    }
}

// Formats are below the file systems and the carver that use them: a format
// that reached up (to raw/, fs/, scan/) would tie them into a cycle.
TEST(Formats, FormatsImportOnlyCoreAndEachOther) {
    const std::filesystem::path folder = test::SourceDir() / "formats";
    int files = 0;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        ++files;
        std::ifstream in(entry.path());
        for (std::string line; std::getline(in, line);) {
            if (line.rfind("#include \"", 0) != 0) continue;
            const std::string target = line.substr(10);
            EXPECT_TRUE(target.rfind("core/", 0) == 0 || target.rfind("formats/", 0) == 0)
                << entry.path().filename() << ": " << line;
        }
    }
    EXPECT_GT(files, 0);
}

}  // namespace
}  // namespace tarnwick
