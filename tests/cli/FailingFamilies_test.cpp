// The failing device across the file-system families and carving: what a
// run reads from a device that answers EIO in some blocks must equal what
// the same run reads from a copy with those blocks zeroed, the files that
// touch them are named incomplete, the run exits with 3 and ends well
// inside its time limit. Each row makes its image with the real tools.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <map>
#include <sstream>

#include "tests/support/ExFatImage.h"
#include "tests/support/FailingDevice.h"
#include "tests/support/TestSupport.h"

namespace tarnwick::test {
namespace {

namespace fs = std::filesystem;

// What a row makes: the image, its bad blocks, the command's arguments
// after the image, and what must come out.
struct Prepared {
    fs::path image;
    std::vector<BadArea> bad;
    std::string arguments;
    std::vector<std::string> incomplete;       // names (and reasons) on "incomplete:" lines
    std::map<std::string, std::string> whole;  // file name -> SHA-256, away from the bad blocks
};

struct FailingCase {
    const char* name;
    const char* command;  // "recover" or "carve"
    std::function<Prepared(const TempDir&)> prepare;
};

std::string Sha256(const fs::path& file) {
    return Run("sha256sum " + Quote(file.string())).output.substr(0, 64);
}

// The first file called `name` below `folder`.
fs::path FindFile(const fs::path& folder, const std::string& name) {
    for (const auto& item : fs::recursive_directory_iterator(folder))
        if (item.is_regular_file() && item.path().filename() == name) return item.path();
    return {};
}

// Whether a line "incomplete: ..." names `name`.
bool NamedIncomplete(const std::string& output, const std::string& name) {
    std::istringstream lines(output);
    for (std::string line; std::getline(lines, line);)
        if (line.rfind("incomplete: ", 0) == 0 && line.find(name) != std::string::npos) return true;
    return false;
}

// Writes `bytes` as `folder/name` and returns its SHA-256.
std::string Put(const fs::path& folder, const std::string& name,
                const std::vector<std::uint8_t>& bytes) {
    WriteFileBytes(folder / name, bytes);
    return Sha256(folder / name);
}

// The committed exFAT volume exfat-fuse wrote (1 KiB clusters). Its files'
// contents are a SHA-256 chain seeded with a name, as its script wrote them.
fs::path ExFatVolume(const TempDir& dir) {
    fs::path image = dir / "exfat.img";
    UnpackFixtureVolume(image);
    return image;
}
std::vector<std::uint8_t> ExFatContents(const TempDir& dir, const std::string& seed, int size) {
    fs::path out = dir / ("seed-" + seed);
    MustRun(
        "python3 -c 'import hashlib,sys\nb=hashlib.sha256(sys.argv[1].encode()).digest()\n"
        "o=bytearray()\nwhile len(o)<int(sys.argv[2]): o+=b; b=hashlib.sha256(b).digest()\n"
        "sys.stdout.buffer.write(bytes(o[:int(sys.argv[2])]))' " +
        seed + " " + std::to_string(size) + " > " + Quote(out.string()));
    return ReadFileBytes(out);
}

Prepared ExFatFolderCluster(const TempDir& dir) {
    Prepared p;
    p.image = ExFatVolume(dir);
    // The block holding a name entry of the folder "many" (40 files).
    std::vector<std::uint8_t> name;
    for (char c : std::string("f20.txt")) name.insert(name.end(), {std::uint8_t(c), 0});
    const std::int64_t at = FindInFile(p.image, name);
    EXPECT_GT(at, 0);
    p.bad = {{at / kFailBlock * kFailBlock}};
    // The folder's other clusters keep their entries.
    for (const char* kept : {"01", "40"})
        p.whole["f" + std::string(kept) + ".txt"] =
            Put(dir.path(), "kept.expected",
                std::vector<std::uint8_t>{'f', 'i', 'l', 'e', ' ', std::uint8_t(kept[0]),
                                          std::uint8_t(kept[1]), '\n'});
    p.whole["deep.bin"] = Put(dir.path(), "deep.expected", ExFatContents(dir, "deep", 3000));
    p.whole["contiguous.bin"] =
        Put(dir.path(), "contiguous.expected", ExFatContents(dir, "contiguous", 5000));
    return p;
}

Prepared ExFatData(const TempDir& dir) {
    Prepared p;
    p.image = ExFatVolume(dir);
    const auto contiguous = ExFatContents(dir, "contiguous", 5000);
    const std::int64_t at =
        FindInFile(p.image, std::vector<std::uint8_t>(contiguous.begin(), contiguous.begin() + 64));
    EXPECT_GT(at, 0);
    p.bad = {{BlockAtOrAfter(at)}};
    p.incomplete = {"contiguous.bin"};
    p.whole["deep.bin"] = Put(dir.path(), "deep.expected", ExFatContents(dir, "deep", 3000));
    return p;
}

// An ext4 volume from mke2fs -d: enough small files that the inode table
// spans many blocks, and a file of many blocks.
Prepared Ext4(const TempDir& dir, bool inodeTable) {
    Prepared p;
    const fs::path tree = dir / "tree";
    fs::create_directories(tree / "sub");
    const auto big = PatternBytes(96 * 1024, 21);
    p.whole["first.bin"] = Put(tree, "first.bin", PatternBytes(5000, 22));
    const std::string bigSum = Put(tree / "sub", "big.bin", big);
    for (int i = 0; i < 60; ++i)
        Put(tree, "note" + std::to_string(100 + i) + ".txt",
            PatternBytes(700, 300u + static_cast<std::uint32_t>(i)));
    p.whole["last.bin"] = Put(tree, "last.bin", PatternBytes(7000, 23));
    p.image = dir / "ext4.img";
    MustRun("mke2fs -q -t ext4 -b 1024 -d " + Quote(tree.string()) + " " + Quote(p.image.string()) +
            " 8M");
    auto debugfs = [&](const std::string& request) {
        return Run("debugfs -R " + Quote(request) + " " + Quote(p.image.string()) + " 2>/dev/null")
            .output;
    };
    if (inodeTable) {
        // "located at block B, offset 0xO": the 4 KiB of the inode table
        // around a file's inode.
        auto inodeBlock = [&](const std::string& path) -> std::int64_t {
            const std::string where = debugfs("imap " + path);
            const auto b = where.find("located at block "), o = where.find("offset ");
            if (b == std::string::npos || o == std::string::npos) return -1;
            const std::int64_t at = std::stoll(where.substr(b + 17)) * 1024 +
                                    std::stoll(where.substr(o + 7), nullptr, 16);
            return at / kFailBlock * kFailBlock;
        };
        // mke2fs -d takes the folder in readdir order: pick a note whose
        // inode shares no block with those of the files that must come back.
        const std::int64_t keep[] = {inodeBlock("/first.bin"), inodeBlock("/last.bin"),
                                     inodeBlock("/sub"), inodeBlock("/sub/big.bin")};
        for (int i = 0; i < 60 && p.bad.empty(); ++i) {
            const std::int64_t block = inodeBlock("/note" + std::to_string(100 + i) + ".txt");
            if (block > 0 && std::find(std::begin(keep), std::end(keep), block) == std::end(keep))
                p.bad = {{block}};
        }
        p.whole["big.bin"] = bigSum;
    } else {
        // The volume block holding block 40 of sub/big.bin.
        const std::int64_t block = std::stoll("0" + debugfs("bmap /sub/big.bin 40"));
        EXPECT_GT(block, 0);
        p.bad = {{block * 1024 / kFailBlock * kFailBlock}};
        // The whole bad block lies inside the file: its reason names where
        // the unreadable bytes begin.
        p.incomplete = {"big.bin", "unreadable at byte " + std::to_string(p.bad.front().offset) +
                                       " of the volume"};
    }
    return p;
}

// An HFS+ volume as xorriso writes it beside ISO 9660 (inside an Apple
// partition map): one file's extent fails.
Prepared HfsPlus(const TempDir& dir) {
    Prepared p;
    const fs::path tree = dir / "tree";
    fs::create_directories(tree / "docs");
    const auto big = PatternBytes(128 * 1024, 31);
    Put(tree / "docs", "big.bin", big);
    p.whole["small.txt"] = Put(tree, "small.txt", PatternBytes(3000, 32));
    p.whole["after.bin"] = Put(tree / "docs", "after.bin", PatternBytes(40000, 33));
    p.image = dir / "hfs.iso";
    MustRun("xorriso -as mkisofs -quiet -hfsplus -o " + Quote(p.image.string()) + " " +
            Quote(tree.string()));
    const std::vector<std::uint8_t> bytes = ReadFileBytes(p.image);
    std::int64_t start = -1;
    for (std::size_t s = 2; s * 512 + 4 <= bytes.size() && start < 0; ++s)
        if (bytes[s * 512] == 'H' && bytes[s * 512 + 1] == '+' && bytes[s * 512 + 3] == 4)
            start = static_cast<std::int64_t>(s) - 2;
    EXPECT_GT(start, 0);
    p.arguments = " --start-sector " + std::to_string(start) + " --as HFS+";
    const std::int64_t at =
        FindInFile(p.image, std::vector<std::uint8_t>(big.begin(), big.begin() + 64));
    EXPECT_GT(at, 0);
    p.bad = {{BlockAtOrAfter(at + 50000)}};
    p.incomplete = {"big.bin"};
    return p;
}

// A raw image with JPEG photos (ImageMagick) at known places: one with a
// bad block inside it, a dying stretch in the first MiB, and finds after it.
Prepared Carving(const TempDir& dir) {
    Prepared p;
    p.image = dir / "raw.img";
    MustRun("truncate -s 4M " + Quote(p.image.string()));
    const std::int64_t places[] = {0x20000, 0x140000, 0x300000};
    for (int i = 0; i < 3; ++i) {
        const fs::path photo = dir / ("photo" + std::to_string(i) + ".jpg");
        MustRun("convert -seed " + std::to_string(7 + i) + " -size 160x120 plasma:fractal " +
                "-quality 92 " + Quote(photo.string()));
        PatchFile(p.image, places[i], ReadFileBytes(photo));
        const std::string name = std::to_string(places[i]) + ".jpg";
        // The photo with a bad block may come out whole or as its valid
        // beginning (NAME.partial.jpg): either way named by its offset.
        if (i == 1)
            p.incomplete = {std::to_string(places[i]) + "."};
        else
            p.whole[name] = Sha256(photo);
    }
    // 64 KiB that fail in a row (a dying stretch the reader skips across),
    // then one block inside the second photo.
    p.bad = {{0x80000, 16 * kFailBlock}, {0x140000 + 2 * kFailBlock}};
    return p;
}

void PrintTo(const FailingCase& row, std::ostream* out) {
    *out << row.name;
}

class FailingFamilies : public ::testing::TestWithParam<FailingCase> {};

TEST_P(FailingFamilies, DeviceReadsLikeTheZeroedCopyAndNamesWhatIsIncomplete) {
    const FailingCase& row = GetParam();
    TempDir dir;
    const Prepared p = row.prepare(dir);
    ASSERT_FALSE(p.bad.empty());
    WriteRescueMap(dir / "rescue.map", static_cast<std::int64_t>(fs::file_size(p.image)), p.bad);
    FailingDevice device(p.image, dir / "rescue.map", dir.path());
    ASSERT_TRUE(device.Ready()) << device.Log();
    ASSERT_TRUE(device.Fails(p.bad.front().offset));
    WriteZeroedCopy(p.image, dir / "zeroed.img", p.bad);

    auto run = [&](const fs::path& image, const fs::path& out) {
        return test::Run("timeout 60 " + Quote(CliPath()) + " " + row.command + " " +
                         Quote(image.string()) + p.arguments + " --out " + Quote(out.string()));
    };
    const auto started = std::chrono::steady_clock::now();
    const CommandResult failing = run(device.Device(), dir / "from-device");
    const auto took = std::chrono::steady_clock::now() - started;
    const CommandResult zeroed = run(dir / "zeroed.img", dir / "from-copy");

    EXPECT_EQ(failing.exitCode, 3) << failing.output;
    // A bad block costs itself and nothing more: what the run read as
    // zeros lies within the bad blocks.
    std::int64_t badBytes = 0;
    for (const BadArea& area : p.bad) badBytes += area.length;
    const std::string met = "unreadable sectors met: ";
    const std::size_t at = failing.output.find(met);
    ASSERT_NE(at, std::string::npos) << failing.output;
    const std::int64_t zeros = std::stoll(failing.output.substr(at + met.size()));
    EXPECT_GT(zeros, 0);
    EXPECT_LE(zeros, badBytes) << failing.output;
    EXPECT_EQ(zeroed.output.find("unreadable"), std::string::npos) << zeroed.output;
    EXPECT_LT(took, std::chrono::seconds(30));
    // File for file, the same bytes as from the zeroed copy.
    const CommandResult diff = test::Run("diff -r " + Quote((dir / "from-device").string()) + " " +
                                         Quote((dir / "from-copy").string()));
    EXPECT_EQ(diff.exitCode, 0) << diff.output;
    for (const std::string& name : p.incomplete)
        EXPECT_TRUE(NamedIncomplete(failing.output, name)) << name << "\n" << failing.output;
    ASSERT_FALSE(p.whole.empty());
    for (const auto& [name, sum] : p.whole) {
        const fs::path saved = FindFile(dir / "from-device", name);
        ASSERT_FALSE(saved.empty()) << name << " missing\n" << failing.output;
        EXPECT_EQ(Sha256(saved), sum) << name;
        EXPECT_FALSE(NamedIncomplete(failing.output, name)) << name;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Rows, FailingFamilies,
    ::testing::Values(
        FailingCase{"ExFatFolderCluster", "recover", ExFatFolderCluster},
        FailingCase{"ExFatData", "recover", ExFatData},
        FailingCase{"Ext4InodeTable", "recover", [](const TempDir& d) { return Ext4(d, true); }},
        FailingCase{"Ext4Data", "recover", [](const TempDir& d) { return Ext4(d, false); }},
        FailingCase{"HfsPlusExtent", "recover", HfsPlus}, FailingCase{"Carving", "carve", Carving}),
    [](const ::testing::TestParamInfo<FailingCase>& row) { return std::string(row.param.name); });

}  // namespace
}  // namespace tarnwick::test
