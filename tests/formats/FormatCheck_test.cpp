// The structure checks on real files of every family: a good file ends
// exactly at its size (with the narrower extension its contents prove), a
// truncated one is partial within what is there, a damaged one is never taken
// for the whole file; and the same file followed by other bytes still ends at
// its own size.
#include "formats/FormatCheck.h"

#include <gtest/gtest.h>

#include <random>

#include "formats/CandidateBytes.h"
#include "formats/Formats.h"
#include "tests/support/CarveSamples.h"
#include "tests/support/TestSupport.h"

namespace tarnwick {
namespace {

using Bytes = std::vector<std::uint8_t>;

struct Outcome {
    CheckStatus status;
    std::int64_t length;
    std::string extension;
};

Outcome Check(const std::string& extension, const Bytes& bytes, std::int64_t limit) {
    CandidateBytes view(
        [&bytes](std::int64_t offset, std::uint8_t* buffer, std::int64_t count) {
            for (std::int64_t i = 0; i < count; ++i) {
                const auto at = static_cast<std::size_t>(offset + i);
                buffer[i] = at < bytes.size() ? bytes[at] : 0;
            }
        },
        static_cast<std::int64_t>(bytes.size()));
    view.Reset(0, limit);
    std::u16string ext(extension.begin(), extension.end());
    const FormatDescriptor* format = FormatForExtension(ext);
    const CheckResult r = format ? format->check(view) : NotThisFormat();
    return {r.status, r.length, r.extension};
}

// Where damage must show: in the data for families whose check proves the
// data (entropy-coded data, CRCs, inflation), at the directory or trailer for
// those whose check walks only the structure. Families whose data nothing
// proves (BMP, WAV, Matroska, SQLite) are not damaged. Directory: where a
// TIFF's first directory is, or an ISO media file's second box.
enum class Damage { None, Middle, End, Directory };

struct FamilyCase {
    const char* family;
    const char* extension;  // what the check should name it ("" : the definition's)
    Damage damage;
};

const FamilyCase kFamilies[] = {
    {"jpg", "", Damage::Middle},
    {"png", "", Damage::Middle},
    {"gif", "", Damage::Middle},
    {"bmp", "", Damage::None},
    {"tif", "", Damage::Directory},
    {"nef", "nef", Damage::Directory},
    {"dng", "dng", Damage::Directory},
    {"heic", "heic", Damage::Directory},
    {"avif", "avif", Damage::Directory},
    {"pdf", "", Damage::End},
    {"zip", "", Damage::End},
    {"docx", "docx", Damage::End},
    {"xlsx", "xlsx", Damage::End},
    {"pptx", "pptx", Damage::End},
    {"odt", "odt", Damage::End},
    {"gz", "", Damage::Middle},
    {"wav", "", Damage::None},
    {"mp3", "", Damage::Middle},
    {"flac", "", Damage::Middle},
    {"ogg", "", Damage::Middle},
    {"mp4", "", Damage::End},
    {"mov", "mov", Damage::End},
    {"mkv", "mkv", Damage::None},
    {"webm", "webm", Damage::None},
    {"db", "", Damage::None},
    {"eml", "", Damage::Middle},
};

// The extension a family's definition has in the default signatures.
std::string DefinitionExtension(const std::string& family) {
    if (family == "nef" || family == "dng") return "tif";
    if (family == "docx" || family == "xlsx" || family == "pptx" || family == "odt") return "zip";
    if (family == "mov") return "mp4";
    if (family == "webm") return "mkv";
    return family;
}

TEST(FormatCheck, GoodTruncatedAndDamagedFilesOfEveryFamily) {
    std::mt19937 random(99);
    int checked = 0;
    for (const FamilyCase& c : kFamilies) {
        for (const test::CarveSample& sample : test::CarveSamples()) {
            if (sample.family != c.family) continue;
            ++checked;
            SCOPED_TRACE(sample.path.filename().string());
            const std::string ext = DefinitionExtension(c.family);
            Bytes bytes = test::ReadFileBytes(sample.path);
            const auto size = static_cast<std::int64_t>(bytes.size());
            // Good, with random bytes and then a second copy behind it.
            Bytes followed = bytes;
            for (int i = 0; i < 3000; ++i) followed.push_back(static_cast<std::uint8_t>(random()));
            followed.insert(followed.end(), bytes.begin(), bytes.end());
            Outcome good = Check(ext, followed, static_cast<std::int64_t>(followed.size()));
            EXPECT_EQ(good.status, CheckStatus::Complete);
            EXPECT_EQ(good.length, size);
            EXPECT_EQ(good.extension, c.extension);
            // Truncated: the limit cuts it.
            const std::int64_t cut = size * 2 / 3;
            Outcome truncated = Check(ext, bytes, cut);
            EXPECT_NE(truncated.status, CheckStatus::Unknown);
            EXPECT_LE(truncated.length, cut);
            if (truncated.status == CheckStatus::Complete) {  // only an earlier PDF version
                EXPECT_EQ(c.family, std::string("pdf"));
            }
            // Damaged: 4 KiB (or what there is) of random bytes.
            if (c.damage == Damage::None) continue;
            Bytes damaged = followed;
            const std::int64_t span = std::min<std::int64_t>(4096, size / 4);
            std::int64_t at = c.damage == Damage::Middle ? size / 2 : size - span;
            if (c.damage == Damage::Directory) {
                const std::uint8_t* p = bytes.data();
                at = p[0] == 'I'   ? (p[4] | p[5] << 8 | p[6] << 16 | p[7] << 24)
                     : p[0] == 'M' ? (p[4] << 24 | p[5] << 16 | p[6] << 8 | p[7])
                                   : (p[0] << 24 | p[1] << 16 | p[2] << 8 | p[3]);
                at = std::min(at, size - span);
            }
            for (std::int64_t i = 0; i < span; ++i)
                damaged[static_cast<std::size_t>(at + i)] = static_cast<std::uint8_t>(random());
            Outcome bad = Check(ext, damaged, static_cast<std::int64_t>(damaged.size()));
            EXPECT_FALSE(bad.status == CheckStatus::Complete && bad.length == size)
                << "damage at " << at << " not seen";
        }
    }
    EXPECT_GE(checked, static_cast<int>(std::size(kFamilies)));
}

TEST(FormatCheck, ForeignBytesAreNotThisFormat) {
    const Bytes text(8192, 'a');
    for (const FamilyCase& c : kFamilies) {
        if (std::string(c.family) == "eml") continue;  // text is what a mail is
        EXPECT_EQ(Check(DefinitionExtension(c.family), text, 8192).status, CheckStatus::Unknown)
            << c.family;
    }
    EXPECT_EQ(Check("xyz", text, 8192).status, CheckStatus::Unknown);
}

// A TIFF header pattern holds 2A, which signature patterns read as any byte:
// data that has the byte-order mark but not the magic breaks at byte 2,
// instead of passing as a file of unknown structure.
TEST(FormatCheck, TiffByteOrderMarkWithoutTheMagicBreaksAtOnce) {
    struct Case {
        const char* label;
        Bytes head;
        CheckStatus status;
        std::int64_t length;
    } cases[] = {
        {"little-endian mark, wrong magic", {'I', 'I', 0x5C, 0x00}, CheckStatus::Partial, 2},
        {"big-endian mark, wrong magic", {'M', 'M', 0x00, 0x7E}, CheckStatus::Partial, 2},
        {"no mark at all", {'I', 'M', 0x2A, 0x00}, CheckStatus::Unknown, 0},
    };
    for (const Case& c : cases) {
        Bytes bytes = c.head;
        bytes.resize(4096, 0x11);
        const Outcome r = Check("tif", bytes, 4096);
        EXPECT_EQ(r.status, c.status) << c.label;
        EXPECT_EQ(r.length, c.length) << c.label;
    }
}

// A Huffman table whose counts claim more codes of a length than the length
// holds (200 codes of 1, 2 or 7 bits) is where the JPEG breaks; its codes are
// never laid out past the decoder's lookup table.
TEST(FormatCheck, JpegHuffmanTableWithTooManyShortCodesBreaks) {
    for (int length : {1, 2, 7}) {
        // SOI, then a DHT segment: class 0 slot 0, 16 counts, 200 values.
        constexpr std::size_t kCounts = 7, kSegment = 2 + 1 + 16 + 200;
        Bytes bytes(8192, 0x11);
        const std::uint8_t head[] = {0xFF, 0xD8, 0xFF, 0xC4, 0x00, kSegment, 0x00};
        std::copy(std::begin(head), std::end(head), bytes.begin());
        std::fill_n(bytes.begin() + kCounts, 16, 0);
        bytes[kCounts + static_cast<std::size_t>(length) - 1] = 200;
        for (std::size_t i = 0; i < 200; ++i)
            bytes[kCounts + 16 + i] = static_cast<std::uint8_t>(i);
        const Outcome r = Check("jpg", bytes, 8192);
        EXPECT_EQ(r.status, CheckStatus::Partial) << length;
        EXPECT_LE(r.length, 4) << length;
    }
}

}  // namespace
}  // namespace tarnwick
