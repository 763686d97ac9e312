// `tarnwick carve` on images of real files: laid contiguous between random
// filler with orphan headers, fragmented on a FAT volume made with mkfs.fat
// and mtools, and embedded at odd offsets; the output is scored against what
// was laid into the image.
#include <gtest/gtest.h>

#include <algorithm>
#include <nlohmann/json.hpp>
#include <random>
#include <set>
#include <sstream>

#include "core/Bytes.h"
#include "tests/support/CarveSamples.h"
#include "tests/support/TestSupport.h"

namespace tarnwick {
namespace {

namespace fs = std::filesystem;
using test::Quote;

std::string Cli() {
    return Quote(test::CliPath());
}
std::string Script(const std::string& name) {
    return "python3 " + Quote((test::CarveFixtureScripts() / name).string());
}

nlohmann::json Score(const fs::path& image, const fs::path& out) {
    auto r = test::Run(Script("score_carve.py") + " " + Quote(image.string() + ".truth.json") +
                       " " + Quote(out.string()) + " tarnwick --json");
    EXPECT_EQ(r.exitCode, 0) << r.output;
    return nlohmann::json::parse(r.output);
}

std::vector<fs::path> FilesBelow(const fs::path& dir) {
    std::vector<fs::path> out;
    for (const auto& e : fs::recursive_directory_iterator(dir))
        if (e.is_regular_file()) out.push_back(e.path());
    return out;
}

TEST(CarveImages, ContiguousFilesExactOrphansPartialAndNoGiantJunk) {
    test::TempDir work;
    const fs::path image = work / "contiguous.img";
    test::MustRun(Script("make_carve_images.py") + " " +
                  Quote(test::CarveSamplesFolder().string()) + " contiguous " +
                  Quote(image.string()) + " 16");
    const fs::path out = work / "out";
    auto run =
        test::Run(Cli() + " carve " + Quote(image.string()) + " --out " + Quote(out.string()));
    ASSERT_EQ(run.exitCode, 0) << run.output;
    const auto score = Score(image, out);
    EXPECT_EQ(score["exact"], score["files"]) << score.dump();
    // Orphan headers come out as their valid beginning, not as files of the
    // definition's maximum size.
    EXPECT_LE(score["writtenRatio"].get<double>(), 1.2) << score.dump();
    std::set<std::string> extensions;
    int partial = 0;
    for (const fs::path& f : FilesBelow(out)) {
        extensions.insert(f.extension().string().substr(1));
        partial += f.filename().string().find(".partial.") != std::string::npos;
    }
    EXPECT_GT(partial, 0);
    // Every family is named by its own extension (docx, odt, nef, dng, webm, ...).
    for (const auto& sample : test::CarveSamples())
        EXPECT_TRUE(extensions.count(sample.family)) << sample.family;

    // --skip-partial leaves the orphans out and keeps every whole file.
    const fs::path lean = work / "lean";
    run = test::Run(Cli() + " carve " + Quote(image.string()) + " --skip-partial --out " +
                    Quote(lean.string()));
    ASSERT_EQ(run.exitCode, 0) << run.output;
    for (const fs::path& f : FilesBelow(lean))
        EXPECT_EQ(f.filename().string().find(".partial."), std::string::npos) << f;
    EXPECT_EQ(Score(image, lean)["exact"], score["files"]);
}

// A FAT16 volume (4 KiB clusters) whose free space is only holes: a JPEG
// with restart markers and a PNG written into them lie in pieces.
TEST(CarveImages, FragmentedJpegAndPngOnAFatVolumeAreReassembled) {
    test::TempDir work;
    const fs::path image = work / "fat.img";
    const std::string img = Quote(image.string());
    // A baseline JPEG with restart markers and a PNG, each several clusters long.
    const fs::path jpeg = work / "photo.jpg", png = work / "picture.png";
    test::MustRun(
        "cd " + Quote(work.path().string()) +
        " && convert -size 640x480 -seed 3 plasma:fractal +noise Gaussian -quality 85 p.jpg"
        " && jpegtran -restart 1 p.jpg > photo.jpg && rm p.jpg"
        " && convert -size 200x150 -seed 4 plasma:fractal picture.png");
    const std::int64_t cluster = 4096;
    auto rounded = [&](std::int64_t n) { return (n + cluster - 1) / cluster * cluster; };
    const std::int64_t jpegSize = static_cast<std::int64_t>(fs::file_size(jpeg));
    const std::int64_t pngSize = static_cast<std::int64_t>(fs::file_size(png));
    ASSERT_GT(jpegSize, 3 * cluster);
    // Holes: the JPEG fills 1 + 1 + the rest clusters, then the PNG 2 + the rest.
    const std::vector<std::int64_t> holes = {cluster, cluster, rounded(jpegSize - 2 * cluster),
                                             2 * cluster, rounded(pngSize - 2 * cluster)};
    std::string make =
        "set -e; cd " + Quote(work.path().string()) +
        "; mkfs.fat -F 16 -s 8 -C fat.img 16384 >/dev/null; export MTOOLS_SKIP_CHECK=1;"
        " mmd -i fat.img ::/DCIM;";
    for (std::size_t i = 0; i < holes.size(); ++i) {
        make += " head -c " + std::to_string(holes[i]) + " /dev/urandom > hole" +
                std::to_string(i) + "; head -c " + std::to_string(3 * cluster + 1000) +
                " /dev/urandom > live" + std::to_string(i) + ";";
        make += " mcopy -i fat.img hole" + std::to_string(i) + " live" + std::to_string(i) +
                " ::/DCIM/;";
    }
    // The rest of the volume is taken, so new files can only go into the holes.
    make +=
        " head -c $(( $(mdir -i fat.img ::/ | sed -n 's/.* \\([0-9 ]*\\) bytes free/\\1/p' | tr -d "
        "' ') ))"
        " /dev/urandom > rest; mcopy -i fat.img rest ::/DCIM/;"
        " mdel -i fat.img ::/DCIM/hole0 ::/DCIM/hole1 ::/DCIM/hole2 ::/DCIM/hole3 ::/DCIM/hole4;"
        " mcopy -i fat.img " +
        Quote(jpeg.string()) + " " + Quote(png.string()) + " ::/DCIM/";
    test::MustRun(make);
    // The layout really is fragmented: The Sleuth Kit lists more than one run.
    auto runs =
        test::Run("for n in $(fls -r " + img +
                  " | grep -E 'photo.jpg|picture.png' | sed 's/.*r\\/r \\([0-9]*\\):.*/\\1/');"
                  " do istat -r " +
                  img + " $n | grep -c 'Starting address'; done");
    EXPECT_EQ(runs.output, "3\n2\n") << runs.output;

    // As it is (the photos' own chains give their pieces), and with both FATs
    // zeroed as a quick format leaves them: then only their contents tell
    // where their pieces lie.
    std::vector<std::uint8_t> formatted = test::ReadFileBytes(image);
    const std::size_t fatStart = Le16(formatted.data() + 14) * 512u;
    const std::size_t fatBytes = formatted[16] * Le16(formatted.data() + 22) * 512u;
    std::fill_n(formatted.begin() + static_cast<std::ptrdiff_t>(fatStart), fatBytes, 0);
    test::WriteFileBytes(work / "formatted.img", formatted);
    for (const fs::path& carved : {image, work / "formatted.img"}) {
        SCOPED_TRACE(carved.filename().string());
        const fs::path out = work / ("out-" + carved.stem().string());
        auto run =
            test::Run(Cli() + " carve " + Quote(carved.string()) + " --out " + Quote(out.string()));
        ASSERT_EQ(run.exitCode, 0) << run.output;
        EXPECT_NE(run.output.find(" 2 reassembled"), std::string::npos) << run.output;
        std::set<std::string> hashes;
        for (const fs::path& f : FilesBelow(out)) hashes.insert(test::FileHash(f));
        EXPECT_TRUE(hashes.count(test::FileHash(jpeg))) << run.output;
        EXPECT_TRUE(hashes.count(test::FileHash(png))) << run.output;
    }
}

// A deleted JPEG on a FAT16 volume lies in two pieces, and a live file right
// after its first piece holds a copy of its rest: that copy decodes as well,
// but clusters a live file owns are not searched, so the rest comes from the
// photo's own (free) clusters after the live file.
TEST(CarveImages, FragmentSearchLeavesOutClustersLiveFilesOwn) {
    test::TempDir work;
    const fs::path image = work / "fat.img";
    const std::string img = Quote(image.string());
    const std::int64_t cluster = 4096;
    test::MustRun("cd " + Quote(work.path().string()) +
                  " && convert -size 480x360 -seed 5 plasma:fractal +noise Gaussian -quality 85"
                  " photo.jpg && tail -c +4097 photo.jpg > copy.bin");
    const auto photoSize = static_cast<std::int64_t>(fs::file_size(work / "photo.jpg"));
    ASSERT_GT(photoSize, 3 * cluster);
    const std::int64_t rest = (photoSize - cluster + cluster - 1) / cluster * cluster;
    // hole0 (one cluster), a live cluster of random bytes, the live copy,
    // hole1 (the rest's clusters), then the volume filled; the photo goes into
    // the two holes and is deleted.
    test::MustRun(
        "set -e; cd " + Quote(work.path().string()) +
        "; mkfs.fat -F 16 -s 8 -C fat.img 16384 >/dev/null; export MTOOLS_SKIP_CHECK=1;"
        " head -c 4096 /dev/urandom > hole0; head -c 4096 /dev/urandom > gap; head -c " +
        std::to_string(rest) +
        " /dev/urandom > hole1;"
        " mcopy -i fat.img hole0 gap copy.bin hole1 ::/;"
        " head -c $(mdir -i fat.img ::/ | grep 'bytes free' | tr -dc 0-9) /dev/urandom > fill;"
        " mcopy -i fat.img fill ::/;"
        " mdel -i fat.img ::/hole0 ::/hole1; mcopy -i fat.img photo.jpg ::/;"
        " mdel -i fat.img ::/photo.jpg");
    // The live copy's sectors, as The Sleuth Kit lists them.
    auto sectors = test::Run("istat " + img + " $(fls " + img +
                             " | sed -n 's/^r\\/r \\([0-9]*\\):\\tcopy.bin$/\\1/p') |"
                             " sed -n '/^Sectors:/,$p' | tail -n +2");
    ASSERT_EQ(sectors.exitCode, 0) << sectors.output;
    std::int64_t firstSector = -1, lastSector = -1;
    for (std::istringstream in(sectors.output); in;) {
        std::int64_t n = -1;
        if (!(in >> n)) break;
        if (n <= 0) continue;
        if (firstSector < 0) firstSector = n;
        lastSector = std::max(lastSector, n);
    }
    ASSERT_GT(firstSector, 0) << sectors.output;

    auto run = test::Run(Cli() + " carve " + img + " --list --json 2>/dev/null");
    ASSERT_EQ(run.exitCode, 0) << run.output;
    const auto items = nlohmann::json::parse(run.output)["items"];
    int photos = 0;
    for (const auto& item : items) {
        if (item["category"] != "Images (JPEG)") continue;
        ++photos;
        EXPECT_EQ(item["end"], "exact") << item.dump();
        EXPECT_EQ(item["length"], photoSize) << item.dump();
        ASSERT_EQ(item["pieces"].size(), 2u) << item.dump();
        for (const auto& piece : item["pieces"]) {
            const std::int64_t start = piece["start"], length = piece["length"];
            EXPECT_TRUE(start + length <= firstSector * 512 || start > lastSector * 512)
                << "piece " << piece.dump() << " inside the live file, sectors " << firstSector
                << "-" << lastSector;
        }
    }
    EXPECT_EQ(photos, 1) << run.output;
    // And the bytes written are the photo's.
    const fs::path out = work / "out";
    run = test::Run(Cli() + " carve " + img + " --out " + Quote(out.string()));
    ASSERT_EQ(run.exitCode, 0) << run.output;
    bool found = false;
    for (const fs::path& f : FilesBelow(out))
        found = found || test::FileHash(f) == test::FileHash(work / "photo.jpg");
    EXPECT_TRUE(found) << run.output;
}

// Formats whose end is only a size field (BMP, WAV) say nothing when the
// bytes after a break are another file's: on a FAT volume a find is laid over
// the clusters free for it, or its own chain while it is live. A deleted BMP
// and a live WAV, each in two pieces around live files, come out whole.
TEST(CarveImages, SizeFieldFormatsFollowTheClustersFreeForThem) {
    test::TempDir work;
    const fs::path image = work / "fat.img";
    const std::string img = Quote(image.string());
    const std::int64_t cluster = 4096;
    test::MustRun("cd " + Quote(work.path().string()) +
                  " && convert -size 120x90 -seed 6 plasma:fractal picture.bmp"
                  " && python3 -c \"import wave, random; r = random.Random(8); w = wave.open("
                  "'sound.wav', 'wb'); w.setnchannels(1); w.setsampwidth(2); w.setframerate(8000);"
                  " w.writeframes(bytes(r.randrange(256) for _ in range(30000)))\"");
    auto rounded = [&](std::int64_t n) { return (n + cluster - 1) / cluster * cluster; };
    const auto bmpSize = static_cast<std::int64_t>(fs::file_size(work / "picture.bmp"));
    const auto wavSize = static_cast<std::int64_t>(fs::file_size(work / "sound.wav"));
    ASSERT_GT(bmpSize, 3 * cluster);
    ASSERT_GT(wavSize, 3 * cluster);
    // Each file fills a hole of two clusters and then the hole after the next
    // live file; the rest of the volume is taken.
    const std::vector<std::int64_t> holes = {2 * cluster, rounded(bmpSize - 2 * cluster),
                                             2 * cluster, rounded(wavSize - 2 * cluster)};
    std::string make =
        "set -e; cd " + Quote(work.path().string()) +
        "; mkfs.fat -F 16 -s 8 -C fat.img 16384 >/dev/null; export MTOOLS_SKIP_CHECK=1;";
    for (std::size_t i = 0; i < holes.size(); ++i)
        make += " head -c " + std::to_string(holes[i]) + " /dev/urandom > hole" +
                std::to_string(i) + "; head -c 5000 /dev/urandom > live" + std::to_string(i) +
                "; mcopy -i fat.img hole" + std::to_string(i) + " live" + std::to_string(i) +
                " ::/;";
    make +=
        " head -c $(mdir -i fat.img ::/ | grep 'bytes free' | tr -dc 0-9) /dev/urandom > fill;"
        " mcopy -i fat.img fill ::/; mdel -i fat.img ::/hole0 ::/hole1 ::/hole2 ::/hole3;"
        " mcopy -i fat.img picture.bmp sound.wav ::/; mdel -i fat.img ::/picture.bmp";
    test::MustRun(make);
    auto runs = test::Run("istat -r " + img + " $(fls " + img +
                          " | sed -n 's/^r\\/r \\([0-9]*\\):\\tsound.wav$/\\1/p')"
                          " | grep -c 'Starting address'");
    EXPECT_EQ(runs.output, "2\n") << "the WAV is not in two pieces";

    const fs::path out = work / "out";
    auto run = test::Run(Cli() + " carve " + img + " --out " + Quote(out.string()));
    ASSERT_EQ(run.exitCode, 0) << run.output;
    std::set<std::string> hashes;
    for (const fs::path& f : FilesBelow(out)) hashes.insert(test::FileHash(f));
    EXPECT_TRUE(hashes.count(test::FileHash(work / "picture.bmp"))) << run.output;
    EXPECT_TRUE(hashes.count(test::FileHash(work / "sound.wav"))) << run.output;
}

// A ZIP in two pieces with foreign clusters between them, no file system to
// tell where its rest lies: the piece after the break is found by the record
// that must start at the same place in its cluster, and proved by the
// member's CRC-32 (inflated for a deflated member) or, in the central
// directory, by the end record. One row per place the break falls.
TEST(CarveImages, FragmentedZipIsReassembledByItsRecords) {
    test::TempDir work;
    const fs::path zip = work / "archive.zip";
    test::MustRun("set -e; cd " + Quote(work.path().string()) +
                  "; seq 1 40000 > big.txt; convert -size 200x150 -seed 9 plasma:fractal"
                  " +noise Gaussian photo.jpg; mkdir t;"
                  " long=$(printf 'n%.0s' $(seq 180));"
                  " for i in $(seq 100 399); do echo $i > t/${long}_$i.txt; done;"
                  " zip -q -n jpg archive.zip big.txt photo.jpg t/*");
    const std::vector<std::uint8_t> bytes = test::ReadFileBytes(zip);
    const auto size = static_cast<std::int64_t>(bytes.size());
    // Where each member's data and the central directory lie.
    auto find = [&](std::string_view text, std::int64_t from) {
        auto it = std::search(bytes.begin() + from, bytes.end(), text.begin(), text.end());
        return static_cast<std::int64_t>(it - bytes.begin());
    };
    const std::int64_t photoHeader = find("PK\x03\x04", 4);
    const std::int64_t tinyHeader = find("PK\x03\x04", photoHeader + 4);
    const std::int64_t directory = find("PK\x01\x02", 0);
    ASSERT_LT(directory, size);
    ASSERT_EQ(bytes[8], 8) << "big.txt is not deflated";
    ASSERT_EQ(bytes[static_cast<std::size_t>(photoHeader) + 8], 0) << "photo.jpg is not stored";
    ASSERT_GT(size - directory, 3 * 4096) << "the directory spans no cluster boundary";
    const std::int64_t cluster = 4096;
    // A cluster boundary inside a tiny member's name (its fixed header whole).
    std::int64_t inName = 0;
    for (std::int64_t at = (tinyHeader / cluster + 1) * cluster; at < directory && !inName;
         at += cluster) {
        const std::int64_t header = static_cast<std::int64_t>(
            std::find_end(bytes.begin(), bytes.begin() + at, std::begin("PK\x03\x04"),
                          std::end("PK\x03\x04") - 1) -
            bytes.begin());
        const std::int64_t nameLength = bytes[header + 26] | bytes[header + 27] << 8;
        if (at > header + 30 && at < header + 30 + nameLength) inName = at;
    }
    ASSERT_GT(inName, 0) << "no cluster boundary falls in a name";
    // A cluster boundary inside a directory entry's fixed 46-byte header: the
    // lengths read across the break are not the entry's.
    std::int64_t inEntryHeader = 0;
    for (std::int64_t entry = directory; !inEntryHeader && entry + 46 <= size;) {
        const auto le16 = [&](std::int64_t at) { return bytes[at] | bytes[at + 1] << 8; };
        if (bytes[entry + 2] != 1 || bytes[entry + 3] != 2) break;
        const std::int64_t boundary = (entry / cluster + 1) * cluster;
        if (entry > directory && boundary < entry + 46) inEntryHeader = boundary;
        entry += 46 + le16(entry + 28) + le16(entry + 30) + le16(entry + 32);
    }
    ASSERT_GT(inEntryHeader, 0) << "no cluster boundary falls in a directory entry's header";
    const struct {
        const char* where;
        std::int64_t breakAt;        // a cluster boundary in the archive
        std::int64_t after, before;  // the part it must fall in
    } rows[] = {
        {"in the deflated member", 2 * cluster, 0, photoHeader},
        {"in the stored member", (photoHeader / cluster + 2) * cluster, photoHeader, tinyHeader},
        {"in a member's name", inName, tinyHeader, directory},
        {"in the central directory", (directory / cluster + 1) * cluster, directory, size},
        {"in a directory entry's fixed header", inEntryHeader, directory, size},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.where);
        ASSERT_GT(row.breakAt, row.after + 100);
        ASSERT_LT(row.breakAt, row.before);
        // 40 clusters of zeros, the archive's first piece, three clusters of
        // random bytes, its rest, then random bytes.
        const fs::path image = work / "image.img";
        std::vector<std::uint8_t> disk(static_cast<std::size_t>(40 * cluster));
        disk.insert(disk.end(), bytes.begin(), bytes.begin() + row.breakAt);
        std::mt19937 random(11);
        for (int i = 0; i < 3 * cluster; ++i) disk.push_back(static_cast<std::uint8_t>(random()));
        disk.insert(disk.end(), bytes.begin() + row.breakAt, bytes.end());
        while (disk.size() % cluster || disk.size() < (1u << 20))
            disk.push_back(static_cast<std::uint8_t>(random()));
        test::WriteFileBytes(image, disk);

        const fs::path out = work / "out";
        fs::remove_all(out);
        auto run =
            test::Run(Cli() + " carve " + Quote(image.string()) + " --out " + Quote(out.string()));
        ASSERT_EQ(run.exitCode, 0) << run.output;
        EXPECT_NE(run.output.find(" 1 reassembled"), std::string::npos) << run.output;
        bool found = false;
        for (const fs::path& f : FilesBelow(out))
            found = found || test::FileHash(f) == test::FileHash(zip);
        EXPECT_TRUE(found) << run.output;
    }
}

// A PNG pasted into a document at an odd offset: found only with --unaligned.
TEST(CarveImages, UnalignedFindsEmbeddedFiles) {
    test::TempDir work;
    fs::path png;
    for (const auto& s : test::CarveSamples())
        if (s.family == "png") png = s.path;
    std::vector<std::uint8_t> image(300, 'x');
    const auto bytes = test::ReadFileBytes(png);
    image.insert(image.end(), bytes.begin(), bytes.end());
    image.resize(image.size() + 4096, 'y');
    test::WriteFileBytes(work / "doc.bin", image);
    auto aligned = test::Run(Cli() + " carve " + Quote((work / "doc.bin").string()) +
                             " --list --json 2>/dev/null");
    ASSERT_EQ(aligned.exitCode, 0) << aligned.output;
    EXPECT_TRUE(nlohmann::json::parse(aligned.output)["items"].empty());
    auto found = test::Run(Cli() + " carve " + Quote((work / "doc.bin").string()) +
                           " --unaligned --list --json 2>/dev/null");
    ASSERT_EQ(found.exitCode, 0) << found.output;
    const auto items = nlohmann::json::parse(found.output)["items"];
    ASSERT_EQ(items.size(), 1u) << found.output;
    EXPECT_EQ(items[0]["start"], 300);
    EXPECT_EQ(items[0]["length"], static_cast<std::int64_t>(bytes.size()));
    EXPECT_EQ(items[0]["end"], "exact");
}

}  // namespace
}  // namespace tarnwick
