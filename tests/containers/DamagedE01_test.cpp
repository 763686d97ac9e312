// An E01 chunk whose checksum fails is unreadable like a failed sector: the
// files over it come out incomplete with zeros in its place, exactly as from
// the raw image with a rescue map that marks the same chunk bad.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <random>

#include "tests/support/TestSupport.h"

namespace tarnwick {
namespace {

using test::CliPath;
using test::Quote;

// The same width sets chunkStart's alignment, the zeroed hole in DataWithHole, the bad range in
// Mapfile, and the 32768 bytes the recover output must report.
constexpr std::int64_t kChunk = 32768;  // ewfacquirestream's default chunk

// The constructor makes a FAT16 volume holding note.txt and data.bin and acquires it as an
// uncompressed E01. It then flips one byte of one stored chunk that lies wholly inside data.bin.
struct DamagedE01 {
    test::TempDir dir;
    std::vector<std::uint8_t> data;  // data.bin, over the damaged chunk
    std::string note = "a small file away from the damage\n";
    std::int64_t dataStart = 0;  // of data.bin in the volume image
    std::int64_t chunkStart = 0;

    DamagedE01() {
        // A fixed seed makes data.bin the same on every run. Random content makes its first 64
        // bytes unlikely to occur elsewhere in the volume.
        std::mt19937 random(17);
        data.resize(300000);
        for (auto& b : data) b = static_cast<std::uint8_t>(random());
        test::WriteFileBytes(dir / "data.bin", data);
        std::ofstream(dir / "note.txt") << note;
        const std::string volume = Quote((dir / "volume.img").string());
        // -C creates volume.img of 16384 KiB blocks, which is 16 MiB.
        test::MustRun("mkfs.fat -C -F 16 " + volume + " 16384 >/dev/null");
        test::MustRun("mcopy -i " + volume + " " + Quote((dir / "note.txt").string()) + " " +
                      Quote((dir / "data.bin").string()) + " ::/");
        // Uncompressed, so that the stored chunk holds the bytes as they are.
        test::MustRun("ewfacquirestream -q -c none -t " + Quote((dir / "ev").string()) + " < " +
                      volume + " >/dev/null");

        const std::vector<std::uint8_t> image = test::ReadFileBytes(dir / "volume.img");
        auto at = std::search(image.begin(), image.end(), data.begin(), data.begin() + 64);
        EXPECT_NE(at, image.end());
        // Byte offset of data.bin's first cluster in volume.img.
        dataStart = at - image.begin();
        // A whole chunk inside the file's (contiguous) clusters.
        chunkStart = (dataStart + 100000) / kChunk * kChunk;
        const std::vector<std::uint8_t> evidence = test::ReadFileBytes(dir / "ev.E01");
        // Because the chunk is stored uncompressed, bytes 100 to 163 of it appear verbatim in
        // ev.E01. The first byte of the match is the one damaged.
        auto stored =
            std::search(evidence.begin(), evidence.end(), image.begin() + chunkStart + 100,
                        image.begin() + chunkStart + 164);
        EXPECT_NE(stored, evidence.end());
        // XOR with 0xFF changes every bit, so the stored byte certainly differs and the chunk's
        // checksum fails.
        test::PatchFile(dir / "ev.E01", stored - evidence.begin(),
                        {static_cast<std::uint8_t>(*stored ^ 0xFF)});
    }

    // data.bin with the damaged chunk's bytes as zeros.
    std::vector<std::uint8_t> DataWithHole() const {
        std::vector<std::uint8_t> expected = data;
        // The hole starts chunkStart - dataStart bytes into the file and is one chunk long.
        std::fill_n(expected.begin() + (chunkStart - dataStart), kChunk, 0);
        return expected;
    }

    // Writes a ddrescue-style map of volume.img with three blocks: 0 to chunkStart finished (+),
    // then one chunk bad (-), then the rest up to the file size finished (+). With a 16777216-byte
    // volume and chunkStart 229376, the last block starts at 0x00040000 and is 0x00fc0000 long.
    std::filesystem::path Mapfile() const {
        const std::filesystem::path path = dir / "rescue.map";
        const auto size =
            static_cast<unsigned long long>(std::filesystem::file_size(dir / "volume.img"));
        const auto bad = static_cast<unsigned long long>(chunkStart);
        char text[256];
        std::snprintf(text, sizeof text,
                      "# Rescue Logfile\n0x00000000 +\n0x00000000 0x%08llx +\n0x%08llx 0x%08llx "
                      "-\n0x%08llx 0x%08llx +\n",
                      bad, bad, static_cast<unsigned long long>(kChunk), bad + kChunk,
                      size - bad - kChunk);
        std::ofstream(path) << text;
        return path;
    }
};

// Made once for the test program.
const DamagedE01& Fixture() {
    // Static, so the mkfs.fat, mcopy and ewfacquirestream work runs once and both tests share its
    // files.
    static DamagedE01 fixture;
    return fixture;
}

// The damaged E01 alone, and the undamaged raw volume with a map marking the same chunk bad, must
// give identical results. Both report one incomplete file, 32768 unreadable bytes and exit code 3.
// Both yield data.bin with that chunk zeroed and note.txt intact.
TEST(DamagedE01, RecoverGivesWhatTheRawImageWithTheChunkMappedBadGives) {
    const DamagedE01& e01 = Fixture();
    // Stops the test if data.bin was not located in the volume.
    ASSERT_GT(e01.dataStart, 0);
    struct Case {
        std::string image;
        std::string extra;
    };
    const std::vector<Case> cases = {
        {(e01.dir / "ev.E01").string(), ""},
        {(e01.dir / "volume.img").string(), " --bad-map " + Quote(e01.Mapfile().string())},
    };
    for (std::size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(cases[i].image);
        // A folder per case, so the second run never meets the first run's output.
        const std::filesystem::path out = e01.dir / ("out" + std::to_string(i));
        test::CommandResult r = test::Run(Quote(CliPath()) + " recover " + Quote(cases[i].image) +
                                          cases[i].extra + " --out " + Quote(out.string()));
        EXPECT_EQ(r.exitCode, 3) << r.output;
        EXPECT_NE(r.output.find("incomplete: 1"), std::string::npos) << r.output;
        EXPECT_NE(r.output.find("incomplete: " + (out / "data.bin").string()), std::string::npos)
            << r.output;
        EXPECT_NE(r.output.find("unreadable sectors met: 32768 bytes"), std::string::npos)
            << r.output;
        EXPECT_EQ(test::ReadFileBytes(out / "data.bin"), e01.DataWithHole());
        const std::vector<std::uint8_t> note = test::ReadFileBytes(out / "note.txt");
        EXPECT_EQ(std::string(note.begin(), note.end()), e01.note);
    }
    // The undamaged raw image gives the file whole.
    test::CommandResult whole =
        test::Run(Quote(CliPath()) + " recover " + Quote((e01.dir / "volume.img").string()) +
                  " --out " + Quote((e01.dir / "whole").string()));
    EXPECT_EQ(whole.exitCode, 0) << whole.output;
    EXPECT_EQ(test::ReadFileBytes(e01.dir / "whole" / "data.bin"), e01.data);
}

// --bad-map applies only to a plain image or device. Given with an E01, it must fail with exit
// code 1 and a message naming the detected format.
TEST(DamagedE01, ARescueMapOfAContainerIsRefused) {
    const DamagedE01& e01 = Fixture();
    ASSERT_GT(e01.dataStart, 0);
    test::CommandResult r =
        test::Run(Quote(CliPath()) + " ls " + Quote((e01.dir / "ev.E01").string()) + " --bad-map " +
                  Quote(e01.Mapfile().string()));
    EXPECT_EQ(r.exitCode, 1) << r.output;
    EXPECT_NE(
        r.output.find("--bad-map: " + (e01.dir / "ev.E01").string() +
                      " is not a plain image but E01; a rescue map describes a plain image or a "
                      "device"),
        std::string::npos)
        << r.output;
}

}  // namespace
}  // namespace tarnwick
