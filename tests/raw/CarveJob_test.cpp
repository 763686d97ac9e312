// A carving run as both front ends make it: which definitions it loads, how
// far the carver reads of a listed volume, and a run's finds saved through
// the volume it carved.
#include "raw/CarveJob.h"

#include <gtest/gtest.h>

#include <fstream>
#include <limits>

#include "core/Text.h"
#include "disk/VolumeRecord.h"
#include "raw/SignatureFile.h"
#include "raw/myJpg.h"
#include "tests/support/MemoryDisk.h"
#include "tests/support/TestSupport.h"

namespace tarnwick {
namespace {

using test::RecordingReporter;
using test::TempDir;

// Saves one signature record to file with its messages discarded; a failed save fails the test.
// Saving to a path that already holds records adds the new one after them, so two calls on one
// path give a two-type file. The size guess defaults to "0".
void AddRecord(const std::filesystem::path& file, const std::string& ext, const std::string& header,
               const std::string& category, const std::string& approx = "0") {
    SignatureInput in;
    in.extension = ext;
    in.startSignature = header;
    in.category = category;
    in.approxFileSize = approx;
    RecordingReporter quiet;
    ASSERT_TRUE(SaveSignatureRecord(file, in, quiet));
}

TEST(CarveJob, WhichDefinitionsAParseLoads) {
    TempDir dir;
    const auto twoTypes = dir / "two";
    // The headers are written both with and without the 0x prefix; both forms parse to the same
    // bytes.
    AddRecord(twoTypes, "png", "0x89,0x50,0x4E,0x47", "Images");
    AddRecord(twoTypes, "pdf", "25,50,44,46", "Documents");
    const auto oneType = dir / "one";
    AddRecord(oneType, "zip", "50,4B,03,04", "Archives");
    const auto tooShort = dir / "short";
    // 170 bytes is one short of a whole 171-byte record, so loading this file reports "not a valid
    // file..".
    std::ofstream(tooShort, std::ios::binary) << std::string(170, 'x');
    const auto missing = dir / "missing";

    // Inputs of one gather and its expected outcome. Refused means no value came back, extensions
    // lists the loaded definitions in order, and messages holds everything the reporter got.
    // Default definitions come first, then the user file's; a missing default file is silent, but
    // any failure of the user file refuses the whole gather.
    struct Case {
        const char* label;
        std::filesystem::path defaultFile;
        bool loadDefault;
        std::filesystem::path userFile;
        bool refused;
        std::vector<std::string> extensions;
        std::vector<std::string> messages;
    } cases[] = {
        {"default then user", twoTypes, true, oneType, false, {"png", "pdf", "zip"}, {}},
        {"default twice", twoTypes, true, twoTypes, false, {"png", "pdf", "png", "pdf"}, {}},
        {"box unticked", twoTypes, false, oneType, false, {"zip"}, {}},
        {"no user file", twoTypes, true, "", false, {"png", "pdf"}, {}},
        {"nothing at all", twoTypes, false, "", false, {}, {}},
        {"default missing: silent", missing, true, "", false, {}, {}},
        {"default too short: said, user file still read",
         tooShort,
         true,
         oneType,
         false,
         {"zip"},
         {"not a valid file.."}},
        {"user file missing drops the default ones",
         twoTypes,
         true,
         missing,
         true,
         {},
         {"can not open file"}},
        {"user file too short", twoTypes, true, tooShort, true, {}, {"not a valid file.."}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        RecordingReporter reporter;
        auto loaded =
            GatherSignatureDefinitions(c.defaultFile, c.loadDefault, c.userFile, reporter);
        EXPECT_EQ(!loaded.has_value(), c.refused);
        std::vector<std::string> extensions;
        // Extensions are held as UTF-16, so they are turned to UTF-8 before the comparison.
        if (loaded)
            for (const auto& d : *loaded) extensions.push_back(Utf16ToUtf8(d.extension));
        EXPECT_EQ(extensions, c.extensions);
        EXPECT_EQ(reporter.messages, c.messages);
    }
}

// RawVolumeBytes gives the volume's size cut at the medium's end. A 100 MiB volume at base 1 MiB
// on a 4 MiB medium yields 4 - 1 = 3 MiB, and a base past the end yields 0. With the medium's size
// unknown, the listed size stands, even the largest int64.
TEST(CarveJob, VolumeBytesStopAtTheMediumsEnd) {
    constexpr std::int64_t kMiB = 1048576;
    constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
    struct Case {
        std::int64_t sizeBytes;
        std::int64_t medium;  // 0: the medium's size is unknown
        std::int64_t base;
        std::int64_t bytes;
    } cases[] = {
        {3 * kMiB, 10 * kMiB, 0, 3 * kMiB},
        {3 * kMiB, 0, 0, 3 * kMiB},
        {100 * kMiB, 4 * kMiB, kMiB, 3 * kMiB},  // cut at the medium's end
        {2 * kMiB, 4 * kMiB, 5 * kMiB, 0},       // starts past the end
        {0, 10 * kMiB, 0, 0},
        {kMax, 0, 0, kMax},
    };
    for (const Case& c : cases) {
        test::MemoryDisk disk;
        // medium - 1 is the medium's last byte offset; a medium of 0 leaves the disk as
        // constructed.
        if (c.medium > 0) disk.At(c.medium - 1, 1);
        VolumeRecord volume;
        volume.sizeBytes = c.sizeBytes;
        EXPECT_EQ(RawVolumeBytes(volume, VolumeView(&disk, c.base, c.sizeBytes)), c.bytes)
            << c.sizeBytes << " on " << c.medium;
    }
}

// A run on a volume inside a disk: the finds count from the volume's first
// byte, their categories are counted, and saving reads them through the same
// volume; a file refused ends the run before it starts.
TEST(CarveJob, RunsAndSavesThroughTheVolumeItCarved) {
    // The volume starts 8192 bytes into the disk. Every other byte is 0x33, so saved bytes past a
    // header can be told apart from zeros.
    constexpr std::int64_t kStart = 8192;
    std::vector<std::uint8_t> disk(kStart + 64 * 1024, 0x33);
    const std::uint8_t png[] = {0x89, 0x50, 0x4E, 0x47};
    const std::uint8_t pdf[] = {0x25, 0x50, 0x44, 0x46};
    // Headers go at volume offsets 4096 and 8192 for png and 16384 for pdf, which is kStart higher
    // on the disk.
    for (int at : {4096, 8192})
        std::copy(std::begin(png), std::end(png), disk.begin() + kStart + at);
    std::copy(std::begin(pdf), std::end(pdf), disk.begin() + kStart + 16384);
    test::MemoryDisk reader(disk);

    TempDir dir;
    AddRecord(dir / "sig", "png", "89,50,4E,47", "Images", "100");
    AddRecord(dir / "sig", "pdf", "25,50,44,46", "Documents", "100");
    RecordingReporter reporter;
    CarveSettings settings;
    settings.loadDefault = false;
    settings.userSignatures = dir / "sig";
    CarveJob job;
    ASSERT_TRUE(job.LoadDefinitions(settings, reporter));
    ASSERT_TRUE(job.HasDefinitions());
    // SetVolume refuses a view of zero bytes.
    EXPECT_FALSE(job.SetVolume(VolumeView(&reader, kStart, 0)));
    ASSERT_TRUE(job.SetVolume(VolumeView(&reader, kStart, 64 * 1024)));
    ASSERT_TRUE(job.Run(&reporter, nullptr, nullptr));
    EXPECT_FALSE(job.FindLimitReached());
    std::vector<std::int64_t> starts;
    for (const CarvedItem& item : job.Engine().Items()) starts.push_back(item.start);
    // Starts are volume offsets: the first png sits at disk offset 12288 but is reported as 4096.
    EXPECT_EQ(starts, (std::vector<std::int64_t>{4096, 8192, 16384}));
    EXPECT_EQ(job.Engine().CategoryCounts(),
              (std::vector<std::pair<std::string, std::int64_t>>{{"Images", 2}, {"Documents", 1}}));

    // Indices 2 and 0 are the pdf and the first png in scan order. The pdf is expected under
    // out/Documents, named by its start and extension.
    const CarveSaveSummary summary = job.Save({2, 0}, dir / "out", reporter);
    EXPECT_EQ(summary.saved, 2);
    const std::vector<std::uint8_t> saved =
        test::ReadFileBytes(dir / "out" / "Documents" / "16384.pdf");
    // The saved length is the record's size guess of 100. The bytes come from disk offset 8192 +
    // 16384 = 24576. Read without the volume's base, they would start at disk offset 16384, where
    // the second png header lies, and the first bytes would not match.
    ASSERT_EQ(saved.size(), 100u);
    EXPECT_TRUE(std::equal(std::begin(pdf), std::end(pdf), saved.begin()));
    EXPECT_EQ(saved[99], 0x33);

    // A missing user file makes LoadDefinitions fail and report "can not open file".
    settings.userSignatures = dir / "missing";
    CarveJob refused;
    EXPECT_FALSE(refused.LoadDefinitions(settings, reporter));
    EXPECT_EQ(reporter.messages.back(), "can not open file");
}

}  // namespace
}  // namespace tarnwick
