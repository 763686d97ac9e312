// Carving real files (made by ImageMagick, ghostscript, zip, Python's wave and
// sqlite3 modules) laid at sector starts between random filler, with the
// default signature file, and saving them cut at their true ends.
#include <gtest/gtest.h>

#include <random>

#include "disk/FileReadSeek.h"
#include "formats/Formats.h"
#include "raw/CarvedItemSaver.h"
#include "raw/SignatureFile.h"
#include "raw/myJpg.h"
#include "tests/support/MemoryDisk.h"
#include "tests/support/TestSupport.h"

namespace tarnwick {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;
using test::MustRun;
using test::Quote;

// Real files of the shipped families, made once per test program.
class RealFiles : public ::testing::Test {
  protected:
    // Runs once for all tests here: builds the sample files with external tools in one shell
    // command, then derives exif.jpg and twice.pdf from the generated photo, thumbnail and PDF, so
    // each test reads ready files through File().
    static void SetUpTestSuite() {
        dir_ = new test::TempDir();
        const std::string d = Quote(dir_->path().string());
        MustRun(
            "cd " + d +
            " && convert -size 320x240 plasma:fractal -seed 7 photo.jpg"
            " && convert -size 64x48 gradient:red-blue thumb.jpg"
            " && convert -size 200x150 plasma:fractal -seed 8 picture.png"
            " && convert -size 120x90 -delay 10 gradient:green-yellow gradient:blue-red anim.gif"
            " && convert -size 97x61 gradient:white-black picture.bmp"
            " && gs -q -dNOPAUSE -dBATCH -sDEVICE=pdfwrite -sOutputFile=doc.pdf"
            "    -c '/Helvetica findfont 20 scalefont setfont 72 700 moveto (carved) show showpage'"
            " && head -c 30000 /dev/urandom > blob.bin && seq 1 5000 > numbers.txt"
            " && zip -q archive.zip blob.bin numbers.txt"
            " && echo 'a comment that follows the end record' | zip -q -z archive.zip"
            " && python3 -c \"import wave,os; w=wave.open('sound.wav','wb'); w.setnchannels(1);"
            " w.setsampwidth(2); w.setframerate(8000); w.writeframes(os.urandom(30001)); "
            "w.close()\""
            " && python3 -c \"import sqlite3; c=sqlite3.connect('data.db');"
            " c.execute('create table t(x)'); c.executemany('insert into t values(?)',"
            " [(str(i)*20,) for i in range(3000)]); c.commit()\"");
        // A JPEG whose APP1 carries an EXIF block with a whole thumbnail JPEG
        // (with its own end-of-image marker) inside it.
        Bytes photo = test::ReadFileBytes(dir_->path() / "photo.jpg");
        Bytes thumb = test::ReadFileBytes(dir_->path() / "thumb.jpg");
        // The APP1 payload is the Exif identifier and a small TIFF header, followed by the whole
        // thumbnail, so a complete inner image with its own FF D9 sits before the outer image's
        // end.
        Bytes app1 = {'E', 'x', 'i', 'f', 0, 0, 'I', 'I', 0x2A, 0, 8, 0, 0, 0, 0, 0, 0, 0, 0, 0};
        app1.insert(app1.end(), thumb.begin(), thumb.end());
        // The segment length counts its own two bytes but not the marker; e.g. a 1000-byte
        // thumbnail gives a 1020-byte payload and a length of 1022, written high byte first. The
        // field holds 16 bits, so the thumbnail must stay small.
        const std::size_t length = app1.size() + 2;
        Bytes exif = {0xFF,
                      0xD8,
                      0xFF,
                      0xE1,
                      static_cast<std::uint8_t>(length >> 8),
                      static_cast<std::uint8_t>(length)};
        exif.insert(exif.end(), app1.begin(), app1.end());
        // Skips the photo's own two-byte start marker, because the new header above already opens
        // the image.
        exif.insert(exif.end(), photo.begin() + 2, photo.end());
        test::WriteFileBytes(dir_->path() / "exif.jpg", exif);
        // A PDF with an incremental update: two "%%EOF" lines.
        Bytes pdf = test::ReadFileBytes(dir_->path() / "doc.pdf");
        // The update begins with a newline, so its "xref" keyword starts one byte past the old
        // end; startxref points there.
        const std::size_t xref = pdf.size() + 1;
        std::string update =
            "\nxref\n0 1\n0000000000 65535 f \ntrailer\n<< /Size 1 >>\n"
            "startxref\n" +
            std::to_string(xref) + "\n%%EOF\n";
        pdf.insert(pdf.end(), update.begin(), update.end());
        test::WriteFileBytes(dir_->path() / "twice.pdf", pdf);
    }
    static void TearDownTestSuite() {
        delete dir_;
        dir_ = nullptr;
    }
    static fs::path File(const std::string& name) { return dir_->path() / name; }
    // Loads the build's signature file; if it is missing or empty, the failure is recorded and an
    // empty list is returned so the test still runs.
    static std::vector<SignatureDefinition> DefaultDefinitions() {
        test::RecordingReporter reporter;
        auto defs =
            LoadSignatureFile(fs::path(TARNWICK_BINARY_DIR) / "FileSetting.txt", true, reporter);
        EXPECT_TRUE(defs && !defs->empty()) << "build/FileSetting.txt missing";
        return defs ? *defs : std::vector<SignatureDefinition>{};
    }

    // Owned by the suite: created in SetUpTestSuite and deleted in TearDownTestSuite.
    static test::TempDir* dir_;
};
test::TempDir* RealFiles::dir_ = nullptr;

// One file laid into the image; offset is filled in while building and becomes the saved file's
// name under its category folder.
struct Placed {
    std::string file;
    std::string category;
    std::string ext;
    std::int64_t offset = 0;
};

TEST_F(RealFiles, EveryPlacedFileIsSavedByteIdentical) {
    std::vector<Placed> placed = {
        {"exif.jpg", "Images (JPEG)", "jpg"},
        {"picture.png", "Images (PNG)", "png"},
        {"anim.gif", "Images (GIF)", "gif"},
        {"twice.pdf", "Documents (PDF)", "pdf"},
        {"archive.zip", "Archives (ZIP, Office, ODF, JAR)", "zip"},
        {"data.db", "Databases (SQLite)", "db"},
        {"picture.bmp", "Images (BMP)", "bmp"},
        {"sound.wav", "Audio (WAV)", "wav"},
    };
    // A fixed seed makes the filler, and so the image, the same on every run.
    std::mt19937 random(12345);
    Bytes image;
    auto filler = [&](std::size_t sectors) {
        for (std::size_t i = 0; i < sectors * 512; ++i)
            image.push_back(static_cast<std::uint8_t>(random()));
    };
    // Three sectors of filler first, so the first file starts at 1536 rather than at offset 0.
    filler(3);
    for (auto& p : placed) {
        p.offset = static_cast<std::int64_t>(image.size());
        Bytes bytes = test::ReadFileBytes(File(p.file));
        image.insert(image.end(), bytes.begin(), bytes.end());
        // Random bytes up to the next sector start, then a few random sectors.
        while (image.size() % 512) image.push_back(static_cast<std::uint8_t>(random()));
        // Adds 1 to 5 whole sectors, since random() % 5 gives 0 to 4.
        filler(1 + random() % 5);
    }
    test::TempDir work;
    test::WriteFileBytes(work / "disk.img", image);

    FileReadSeek reader;
    ASSERT_TRUE(reader.Open((work / "disk.img").string()));
    myJpg engine;
    engine.AddDefinitions(DefaultDefinitions());
    engine.volume = VolumeView(&reader, 0, reader.MediumBytes());
    ASSERT_TRUE(engine.ScanVolume());

    // Every find is saved, including any chance matches in the filler; none may fail.
    std::vector<std::size_t> all(engine.Items().size());
    for (std::size_t i = 0; i < all.size(); ++i) all[i] = i;
    test::RecordingReporter reporter;
    CarvedItemSaver saver(engine.volume, reporter);
    CarveSaveSummary summary = saver.SaveItems(engine, all, work / "out");
    EXPECT_EQ(summary.failed, 0);
    for (const auto& p : placed) {
        // The saved path is the category folder plus the start offset and extension, e.g. "Images
        // (JPEG)/1536.jpg".
        fs::path saved = work / "out" / p.category / (std::to_string(p.offset) + "." + p.ext);
        ASSERT_TRUE(fs::exists(saved)) << p.file << " at " << p.offset;
        EXPECT_EQ(test::FileHash(saved), test::FileHash(File(p.file))) << p.file;
    }
    ASSERT_FALSE(reporter.statuses.empty());
    EXPECT_NE(reporter.statuses.back().find("file(s) saved"), std::string::npos);

    // Saving again never overwrites: the second copies get numbered names.
    saver.SaveItems(engine, {0}, work / "out");
    const CarvedItem& first = engine.Items()[0];
    // Item 0 is expected to be the JPEG at 1536, so the earlier copy's name is taken and this one
    // gets " (1)".
    fs::path again = work / "out" / placed[0].category /
                     (std::to_string(first.nameOffset) + " (1)." + placed[0].ext);
    EXPECT_TRUE(fs::exists(again));
}

// The end rules on each real file followed by bytes that would mislead a
// carver that stops at footer-like bytes or at the item's end, and then by a
// second copy of the file at the next sector start.
TEST_F(RealFiles, TrueEndOfEachFamilyIgnoresWhatFollows) {
    const char* files[] = {"exif.jpg",  "picture.png", "anim.gif",  "picture.bmp",
                           "twice.pdf", "archive.zip", "sound.wav", "data.db"};
    for (const char* name : files) {
        Bytes bytes = test::ReadFileBytes(File(name));
        const auto size = static_cast<std::int64_t>(bytes.size());
        Bytes trailing = bytes;
        // Holds the JPEG end marker, PNG's IEND, the PDF end line, the ZIP end-record signature
        // and GIF's ';' trailer, each repeated 40 times below.
        std::string junk = "\xFF\xD9 IEND %%EOF\n PK\x05\x06 ;";
        for (int i = 0; i < 40; ++i) trailing.insert(trailing.end(), junk.begin(), junk.end());
        // Pads with ';' to the next multiple of 512, always adding at least one byte; e.g. 5000
        // bytes become 5120.
        trailing.resize((trailing.size() / 512 + 1) * 512, 0x3B);
        trailing.insert(trailing.end(), bytes.begin(), bytes.end());
        // Bytes past the buffer read as zeros, so a read beyond the end does not fail.
        const ReadBytesAt read = [&trailing](std::int64_t offset, std::uint8_t* buffer,
                                             std::int64_t count) {
            for (std::int64_t i = 0; i < count; ++i) {
                const auto at = static_cast<std::size_t>(offset + i);
                buffer[i] = at < trailing.size() ? trailing[at] : 0;
            }
        };
        // Given the whole buffer from offset 0, the end found must be the file's own size, not any
        // junk marker or the second copy.
        EXPECT_EQ(FileEnd(read, 0, static_cast<std::int64_t>(trailing.size())), size) << name;
        // An item shorter than the file has no end inside it; only a PDF's
        // earlier "%%EOF" (before its update) is an end of its own.
        std::optional<std::int64_t> shorter;
        if (std::string(name) == "twice.pdf")
            shorter = static_cast<std::int64_t>(fs::file_size(File("doc.pdf")));
        // Cutting the last 6 bytes removes every family's true end; only twice.pdf still has
        // doc.pdf's earlier "%%EOF" inside the range, so its end is doc.pdf's size and every other
        // file gives no end.
        EXPECT_EQ(FileEnd(read, 0, size - 6), shorter) << name;
    }
}

TEST(CarvedItemSaver, ClipsAtTheVolumeEndAndSkipsEmptyItems) {
    Bytes volume(4096, 0x5A);
    // Two start signatures, each at a sector start: one with room for a full find, one 512 bytes
    // before the volume's end.
    volume[1024] = 0x10, volume[1025] = 0x20;
    volume[3584] = 0x10, volume[3585] = 0x20;
    test::MemoryDisk reader(volume);
    myJpg engine;
    SignatureDefinition d;
    d.extension = u"raw";
    // d is reused below, so the second definition keeps this extension and length.
    d.startSignature[0] = 0x10, d.startSignature[1] = 0x20;
    d.startSignatureLength = 2;
    // A 1000-byte find at 1024 ends at 2024, inside the volume; the one at 3584 has only 512 bytes
    // before 4096.
    d.approxFileSize = 1000;
    // A category with a parent step: the check below still expects each file exactly two levels
    // under the output folder.
    d.category = u"../escape";
    engine.AddDefinition(d);
    // 0x5A 0x5A matches most of the filler, so this definition makes many finds, all of length 0.
    d.startSignature[0] = 0x5A, d.startSignature[1] = 0x5A;
    d.approxFileSize = 0;  // finds of length 0: nothing to write
    d.category = u"";
    engine.AddDefinition(d);
    engine.volume = VolumeView(&reader, 0, 4096);
    ASSERT_TRUE(engine.ScanVolume());
    test::TempDir out;
    test::RecordingReporter reporter;
    std::vector<std::size_t> all(engine.Items().size());
    for (std::size_t i = 0; i < all.size(); ++i) all[i] = i;
    CarveSaveSummary summary =
        CarvedItemSaver(VolumeView(&reader, 0, 4096), reporter).SaveItems(engine, all, out.path());
    EXPECT_EQ(summary.saved, 2);
    // Every find besides the two raw ones is counted as skipped, not saved or failed.
    EXPECT_EQ(summary.skipped, static_cast<std::int64_t>(all.size()) - 2);
    std::vector<std::string> names;
    for (const auto& f : summary.files) {
        EXPECT_EQ(f.path.parent_path().parent_path(), out.path());  // inside the output folder
        names.push_back(f.path.filename().string());
    }
    ASSERT_EQ(summary.files.size(), 2u);
    // The first saved file is the find at 1024, so the files come in offset order.
    EXPECT_EQ(names[0], "1024.raw");
    EXPECT_EQ(fs::file_size(summary.files[0].path), 1000u);
    EXPECT_EQ(fs::file_size(summary.files[1].path), 512u);  // clipped at the volume's end
}

}  // namespace
}  // namespace tarnwick
