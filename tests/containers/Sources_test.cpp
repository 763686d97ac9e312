// The sources behind the factory: what a path holds is told by its content,
// split sets read as one medium, and damaged containers are refused with a
// message that says what is wrong.
#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <random>

#include "core/Bytes.h"
#include "disk/sources/EwfSource.h"
#include "disk/sources/ImageSource.h"
#include "disk/sources/SourceFactory.h"
#include "disk/sources/SplitRawSource.h"
#include "tests/containers/ContainerImages.h"
#include "tests/support/TestSupport.h"

namespace tarnwick {
namespace {

using test::Quote;

std::vector<std::uint8_t> RandomBytes(std::size_t count, unsigned seed) {
    std::mt19937 random(seed);
    std::vector<std::uint8_t> bytes(count);
    for (auto& b : bytes) b = static_cast<std::uint8_t>(random());
    return bytes;
}

// Copies every file of an image into `dir` (the folder of a set).
std::filesystem::path CopySet(const test::ContainerImage& image, const std::filesystem::path& dir) {
    std::filesystem::create_directories(dir);
    for (const auto& file : image.files) std::filesystem::copy_file(file, dir / file.filename());
    return dir / image.path.filename();
}

TEST(Sources, EveryFormatOpensByContentWithTheRawDisksBytes) {
    const std::vector<std::uint8_t> raw = test::ReadFileBytes(test::RawSampleDisk());
    for (const test::ContainerImage& image : test::ContainerImages()) {
        SCOPED_TRACE(image.format);
        ImageSource source;
        ASSERT_TRUE(source.Open(image.path.string())) << source.Error();
        EXPECT_EQ(SourceFormatName(source.Format()), image.format);
        ASSERT_EQ(source.MediumBytes(), static_cast<std::int64_t>(raw.size()));
        // Reads across chunk, grain, block and piece boundaries, and past the end.
        const std::int64_t offsets[] = {0, 510, 1048575, 31457280 - 7, 20000000, 104857600 - 100};
        for (std::int64_t offset : offsets) {
            std::vector<std::uint8_t> got(4096, 0xAA);
            const std::int64_t inside =
                std::min<std::int64_t>(4096, static_cast<std::int64_t>(raw.size()) - offset);
            EXPECT_EQ(source.ReadAt(offset, got.data(), 4096), inside == 4096) << offset;
            EXPECT_TRUE(std::equal(got.begin(), got.begin() + inside, raw.begin() + offset))
                << offset;
            EXPECT_TRUE(std::all_of(got.begin() + inside, got.end(), [](auto b) { return b == 0; }))
                << "the tail past the end reads as zeros";
        }
    }
}

TEST(Sources, AnExtensionDoesNotDecideTheFormat) {
    test::TempDir dir;
    // A qcow2 image named like a raw image, and a raw image named like an E01.
    std::filesystem::copy_file(test::ContainerOf("qcow2").path, dir / "disk.img");
    std::filesystem::copy_file(test::RawSampleDisk(), dir / "disk.E01");
    OpenedSource qcow = OpenSource((dir / "disk.img").string());
    ASSERT_TRUE(qcow.source) << qcow.error;
    EXPECT_EQ(qcow.format, SourceFormat::Qcow);
    OpenedSource raw = OpenSource((dir / "disk.E01").string());
    ASSERT_TRUE(raw.source) << raw.error;
    EXPECT_EQ(raw.format, SourceFormat::Raw);
}

TEST(Sources, SplitSetsAreNamedByTheirFirstPiece) {
    test::TempDir dir;
    const auto bytes = RandomBytes(10000, 1);
    struct Case {
        std::vector<std::string> pieces;  // the first names the set
        std::size_t expected;             // pieces read as one
    };
    const Case cases[] = {
        {{"a.001", "a.002", "a.003"}, 3}, {{"b.000", "b.001"}, 2}, {{"xaa", "xab", "xac"}, 3},
        {{"c.img.aa", "c.img.ab"}, 2},    {{"d.002", "d.003"}, 1},  // not a first piece: read alone
        {{"e.001", "e.003"}, 1},  // the next piece is missing: the set ends
        {{"photo2019.jpg"}, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pieces.front());
        const std::size_t size = bytes.size() / c.pieces.size();
        for (std::size_t i = 0; i < c.pieces.size(); ++i)
            test::WriteFileBytes(dir / c.pieces[i],
                                 std::vector<std::uint8_t>(bytes.begin() + i * size,
                                                           bytes.begin() + (i + 1) * size));
        EXPECT_EQ(SplitRawSource::SegmentNames((dir / c.pieces.front()).string(), 1000).size(),
                  c.expected);
    }
    // Pieces of unequal length read as one: every read across a boundary.
    test::WriteFileBytes(dir / "u.001", {bytes.begin(), bytes.begin() + 3000});
    test::WriteFileBytes(dir / "u.002", {bytes.begin() + 3000, bytes.begin() + 3001});
    test::WriteFileBytes(dir / "u.003", {bytes.begin() + 3001, bytes.end()});
    SplitRawSource split;
    ASSERT_TRUE(split.Open((dir / "u.001").string())) << split.Error();
    EXPECT_EQ(split.SegmentCount(), 3u);
    ASSERT_EQ(split.MediumBytes(), 10000);
    for (std::int64_t offset : {0, 2990, 2999, 3000, 3001, 9990}) {
        std::uint8_t got[20] = {};
        const std::int64_t inside = std::min<std::int64_t>(20, 10000 - offset);
        EXPECT_EQ(split.ReadAt(offset, got, 20), inside == 20) << offset;
        EXPECT_TRUE(std::equal(got, got + inside, bytes.begin() + offset)) << offset;
    }
}

TEST(Sources, DamagedContainersAreRefusedInWords) {
    test::TempDir dir;
    const test::ContainerImage& e01 = test::ContainerOf("E01");
    ASSERT_GE(e01.files.size(), 4u) << "the E01 set should span several segments";

    const std::filesystem::path missing = CopySet(e01, dir / "missing");
    std::filesystem::remove(missing.parent_path() / "disk.E03");
    const std::filesystem::path cut = CopySet(e01, dir / "cut");
    std::filesystem::resize_file(cut.parent_path() / "disk.E02", 1000000);
    const std::filesystem::path qcow = dir / "bad.qcow2";
    std::filesystem::copy_file(test::ContainerOf("qcow2").path, qcow);
    // The cluster-bits field: 2^99-byte clusters.
    test::PatchFile(qcow, 20, {0, 0, 0, 99});
    // The disk-size field: 2^60 bytes, which no scan could ever cover.
    const std::filesystem::path huge = dir / "huge.qcow2";
    std::filesystem::copy_file(test::ContainerOf("qcow2").path, huge);
    test::PatchFile(huge, 24, {0x10, 0, 0, 0, 0, 0, 0, 0});
    const std::filesystem::path overlay = dir / "overlay.qcow2";
    test::MustRun("qemu-img create -q -f qcow2 -F qcow2 -b " +
                  Quote(test::ContainerOf("qcow2").path.string()) + " " + Quote(overlay.string()));

    struct Case {
        std::filesystem::path path;
        const char* message;
    };
    const Case cases[] = {
        {missing, "E01 segment 3 missing"},
        {cut, "E01 segment 2 (disk.E02) is cut short or damaged"},
        {e01.path.parent_path() / "disk.E02", "disk.E02 is segment 2 of an E01 set"},
        {qcow, "cannot open bad.qcow2 as a qcow2 image: its header is damaged"},
        {overlay, "qcow2 image overlay.qcow2 is an overlay of"},
        {huge, "huge.qcow2 claims a disk of 1152921504606846976 bytes"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path.string());
        OpenedSource opened = OpenSource(c.path.string());
        EXPECT_FALSE(opened.source);
        EXPECT_NE(opened.error.find(c.message), std::string::npos) << opened.error;
        // The command line says the same and fails.
        auto r = test::Run(Quote(test::CliPath()) + " volumes " + Quote(c.path.string()));
        EXPECT_EQ(r.exitCode, 1) << r.output;
        EXPECT_NE(r.output.find(c.message), std::string::npos) << r.output;
    }
}

void PutBe64(std::uint8_t* p, std::uint64_t v) {
    for (int i = 7; i >= 0; --i, v >>= 8) p[i] = static_cast<std::uint8_t>(v);
}

std::size_t Find(const std::vector<std::uint8_t>& bytes, const std::string& text) {
    auto at = std::search(bytes.begin(), bytes.end(), text.begin(), text.end());
    EXPECT_NE(at, bytes.end()) << text;
    return at == bytes.end() ? 0 : static_cast<std::size_t>(at - bytes.begin());
}

// An E01 section's data ends in its Adler-32.
void SealEwfVolume(std::vector<std::uint8_t>& bytes, std::size_t data) {
    std::uint32_t a = 1, b = 0;
    for (std::size_t i = data; i < data + 1048; ++i) {
        a = (a + bytes[i]) % 65521;
        b = (b + a) % 65521;
    }
    PutLe32(&bytes[data + 1048], (b << 16) | a);
}

// A VHD footer's checksum is the complement of the sum of its other bytes.
void SealVhdFooter(std::vector<std::uint8_t>& bytes, std::size_t footer) {
    PutLe32(&bytes[footer + 64], 0);
    std::uint32_t sum = 0;
    for (std::size_t i = footer; i < footer + 512; ++i) sum += bytes[i];
    const std::uint32_t checksum = ~sum;
    for (int i = 0; i < 4; ++i)
        bytes[footer + 64 + i] = static_cast<std::uint8_t>(checksum >> (24 - 8 * i));
}

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
const std::string kMemoryCap;  // the sanitizers reserve terabytes of address space
#else
const std::string kMemoryCap = "ulimit -v 400000; ";
#endif

// Each kind made small by its own tool, then its header made to claim a disk
// of 2^54 bytes or more, kept consistent (checksums, copies) so that only the
// size is wrong: the open fails at once with a message, nothing is allocated
// for the claimed size and no scan starts.
TEST(Sources, HeadersThatClaimHugeDisksAreRefusedInWords) {
    test::TempDir dir;
    test::WriteFileBytes(dir / "small.img", RandomBytes(1 << 20, 3));
    const std::string small = Quote((dir / "small.img").string());
    constexpr std::uint64_t kHuge = std::uint64_t{1} << 60;
    struct Case {
        std::string file;
        std::string make;  // the tool's command; FILE stands for the file
        std::function<void(std::vector<std::uint8_t>&)> claim;
        std::string message;
    };
    const Case cases[] = {
        {"huge.E01",
         "ewfacquirestream -q -c none -t " + Quote((dir / "huge").string()) + " < " + small +
             " >/dev/null",
         [](std::vector<std::uint8_t>& b) {
             // The volume section and its copy in the data section: sector count.
             for (const std::size_t section :
                  {Find(b, std::string("volume\0\0\0\0\0\0\0\0\0\0", 16)),
                   Find(b, std::string("data\0\0\0\0\0\0\0\0\0\0\0\0", 16))}) {
                 PutLe64(&b[section + 76 + 16], std::uint64_t{1} << 45);
                 SealEwfVolume(b, section + 76);
             }
         },
         "huge.E01 claims a disk of 18014398509481984 bytes"},
        {"huge.vhd", "qemu-img create -q -f vpc FILE 10M",
         [](std::vector<std::uint8_t>& b) {
             // Original and current size in the footer and in its copy at the start.
             for (const std::size_t footer : {std::size_t{0}, b.size() - 512}) {
                 PutBe64(&b[footer + 40], kHuge);
                 PutBe64(&b[footer + 48], kHuge);
                 SealVhdFooter(b, footer);
             }
         },
         "huge.vhd claims a disk of 1152921504606846976 bytes"},
        {"huge.vmdk", "qemu-img create -q -f vmdk FILE 10M",
         [](std::vector<std::uint8_t>& b) {
             // The sparse header's capacity and the descriptor's extent, in sectors.
             PutLe64(&b[12], std::uint64_t{1} << 45);
             const std::string extent = "RW 20480 SPARSE";
             const std::string claimed = "RW 35184372088832 SPARSE";
             const std::size_t at = Find(b, extent);
             // The descriptor is text padded with zeros: room to grow.
             const auto end = std::find(b.begin() + at, b.end(), 0);
             std::vector<std::uint8_t> tail(b.begin() + at + extent.size(), end);
             std::copy(claimed.begin(), claimed.end(), b.begin() + at);
             std::copy(tail.begin(), tail.end(), b.begin() + at + claimed.size());
         },
         // libvmdk refuses it itself: the grain directory cannot be read.
         "cannot open the extent files of VMDK image huge.vmdk"},
        {"huge.vhdx", "qemu-img create -q -f vhdx FILE 10M",
         [](std::vector<std::uint8_t>& b) {
             // The Virtual Disk Size item of the metadata table.
             const std::size_t table = Find(b, "metadata");
             const std::uint8_t sizeItem[16] = {0x24, 0x42, 0xa5, 0x2f, 0x1b, 0xcd, 0x76, 0x48,
                                                0xb2, 0x11, 0x5d, 0xbe, 0xd8, 0x3b, 0xf4, 0xb8};
             for (std::size_t e = table + 32; e < table + 32 + 32 * Le16(&b[table + 10]); e += 32)
                 if (std::equal(sizeItem, sizeItem + 16, &b[e]))
                     return PutLe64(&b[table + Le32(&b[e + 16])], kHuge);
             ADD_FAILURE() << "no Virtual Disk Size item";
         },
         // libvhdi refuses it itself, beyond the format's 64 TiB.
         "cannot open huge.vhdx as a VHD/VHDX image"},
        {"huge.qcow2", "qemu-img create -q -f qcow2 FILE 10M",
         [](std::vector<std::uint8_t>& b) { PutBe64(&b[24], kHuge); },
         "huge.qcow2 claims a disk of 1152921504606846976 bytes"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        const std::filesystem::path path = dir / c.file;
        std::string make = c.make;
        if (const auto at = make.find("FILE"); at != std::string::npos)
            make.replace(at, 4, Quote(path.string()));
        test::MustRun(make);
        std::vector<std::uint8_t> bytes = test::ReadFileBytes(path);
        c.claim(bytes);
        test::WriteFileBytes(path, bytes);
        OpenedSource opened = OpenSource(path.string());
        EXPECT_FALSE(opened.source);
        EXPECT_NE(opened.error.find(c.message), std::string::npos) << opened.error;
        // Under a cap far below what the claimed size would take to hold.
        auto r =
            test::Run(kMemoryCap + Quote(test::CliPath()) + " ls " + Quote(path.string()) + " -r");
        EXPECT_EQ(r.exitCode, 1) << r.output;
        EXPECT_NE(r.output.find(c.message), std::string::npos) << r.output;
    }
}

TEST(Sources, AnE01ChunkWhoseChecksumFailsIsAnUnreadableRange) {
    test::TempDir dir;
    const auto bytes = RandomBytes(1 << 20, 7);
    test::WriteFileBytes(dir / "raw.img", bytes);
    // Uncompressed, so that the stored chunk holds the bytes as they are.
    test::MustRun("ewfacquirestream -q -c none -t " + Quote((dir / "ev").string()) + " < " +
                  Quote((dir / "raw.img").string()) + " >/dev/null");
    const std::filesystem::path e01 = dir / "ev.E01";
    std::vector<std::uint8_t> evidence = test::ReadFileBytes(e01);
    // Chunks are 32 KiB: damage one byte of the third one where it is stored.
    const std::size_t chunk = 2 * 32768;
    auto at = std::search(evidence.begin(), evidence.end(), bytes.begin() + chunk + 100,
                          bytes.begin() + chunk + 164);
    ASSERT_NE(at, evidence.end());
    test::PatchFile(e01, at - evidence.begin(), {static_cast<std::uint8_t>(*at ^ 0xFF)});

    EwfSource source;
    ASSERT_TRUE(source.Open(e01.string())) << source.Error();
    std::vector<std::uint8_t> got(4096);
    EXPECT_TRUE(source.ReadAt(0, got.data(), 4096));
    EXPECT_TRUE(std::equal(got.begin(), got.end(), bytes.begin()));
    EXPECT_FALSE(source.ReadAt(chunk + 1000, got.data(), 4096));
    EXPECT_TRUE(std::all_of(got.begin(), got.end(), [](auto b) { return b == 0; }))
        << "a damaged chunk reads as zeros, not as its damaged bytes";
    ASSERT_EQ(source.ChecksumErrors().size(), 1u);
    EXPECT_EQ(source.ChecksumErrors()[0].offset, static_cast<std::int64_t>(chunk));
    EXPECT_EQ(source.ChecksumErrors()[0].length, 32768);
    // The chunks after it read as before.
    EXPECT_TRUE(source.ReadAt(3 * 32768, got.data(), 4096));
    EXPECT_TRUE(std::equal(got.begin(), got.end(), bytes.begin() + 3 * 32768));
}

}  // namespace
}  // namespace tarnwick
