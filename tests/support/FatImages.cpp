/*
 * Builds FAT fixture images by running mkfs.fat and then mtools commands through the shell, and
 * records in a FatFixture what each step put on the volume. MakeFatFixture creates the folders
 * first, copies generated files in with fixed modification times, then deletes some of them and
 * marks those records deleted. It may finally patch the OEM name in the boot sector. RecycleInfo
 * produces the recycle-bin information files that are copied in among the other files. The order
 * of calls matters, because mtools places each new file in the lowest free clusters.
 */
#include "tests/support/FatImages.h"

#include <gtest/gtest.h>

#include <random>

#include "core/Bytes.h"
#include "tests/support/TestSupport.h"

namespace tarnwick::test {
namespace {

// Keeps the low byte of each 32-bit Mersenne Twister output, so the same size and seed always give
// the same bytes.
std::vector<std::uint8_t> Pattern(std::size_t size, std::uint32_t seed) {
    std::mt19937 random(seed);
    std::vector<std::uint8_t> bytes(size);
    for (auto& b : bytes) b = static_cast<std::uint8_t>(random());
    return bytes;
}

// Returns only the command prefix with the image option; callers append the remaining arguments
// and the '::/'-rooted paths.
std::string Mtools(const std::string& tool, const std::filesystem::path& image) {
    return "MTOOLS_SKIP_CHECK=1 MTOOLS_NO_VFAT=0 " + tool + " -i " + Quote(image.string());
}

}  // namespace

std::vector<std::uint8_t> RecycleInfo(int version, const std::u16string& path) {
    // Version 1 has a fixed 520-byte path field (260 UTF-16 units) after the 24-byte header.
    // Version 2 stores the unit count, terminator included, at 24 and the path at 28. The zero
    // fill supplies the terminator in both versions. Example: a 10-unit path in version 2 takes 28
    // + 22 = 50 bytes.
    std::vector<std::uint8_t> bytes(version == 1 ? 24 + 520 : 28 + 2 * (path.size() + 1), 0);
    PutLe64(bytes.data(), static_cast<std::uint64_t>(version));
    PutLe64(bytes.data() + 8, 12345);  // original size
    PutLe64(bytes.data() + 16, 0x01D0000000000000ull);
    std::size_t at = 24;
    if (version == 2) {
        PutLe32(bytes.data() + 24, static_cast<std::uint32_t>(path.size() + 1));
        at = 28;
    }
    for (std::size_t i = 0; i < path.size(); ++i) PutLe16(bytes.data() + at + 2 * i, path[i]);
    return bytes;
}

FatFixture MakeFatFixture(const std::filesystem::path& folder, int fatBits, const std::string& oem,
                          const std::string& mkfsOptions) {
    FatFixture fx;
    fx.fatBits = fatBits;
    fx.image = folder / ("fat" + std::to_string(fatBits) + ".img");
    // FAT32 gets 512-byte clusters, while FAT12 and FAT16 get 4 sectors, so 2048-byte clusters;
    // the image size in KiB is chosen per FAT width.
    int sectorsPerCluster = fatBits == 32 ? 1 : 4;
    int kib = fatBits == 12 ? 2048 : fatBits == 16 ? 16384 : 40960;
    fx.clusterSize = 512u * sectorsPerCluster;
    const std::size_t cs = fx.clusterSize;
    fx.mkfsOptions = "-F " + std::to_string(fatBits) + " -s " + std::to_string(sectorsPerCluster) +
                     " -S 512 -n TESTVOL " + mkfsOptions;
    MustRun("mkfs.fat -C " + fx.mkfsOptions + " " + Quote(fx.image.string()) + " " +
            std::to_string(kib) + " >/dev/null");

    std::filesystem::path source = folder / "source";
    std::filesystem::create_directories(source);
    std::int64_t time = 1600000000;  // 2020-09-13, even
    std::uint32_t seed = 1;
    auto put = [&](const std::string& path, std::size_t size) {
        FatFixtureFile file;
        file.path = path;
        // The seed is read and then incremented, so the local name below uses the next value: the
        // first file is made from seed 1 and named f2, and names never collide.
        file.bytes = Pattern(size, seed++);
        // Each file is 90002 seconds later than the previous one; since the start and the step are
        // both even, every mtime stays even, which FAT's two-second time resolution can hold
        // exactly.
        file.mtime = (time += 86400 + 3602);
        std::filesystem::path local = source / ("f" + std::to_string(seed));
        WriteFileBytes(local, file.bytes);
        MustRun("touch -d @" + std::to_string(file.mtime) + " " + Quote(local.string()));
        MustRun(Mtools("mcopy -m", fx.image) + " " + Quote(local.string()) + " " +
                Quote("::/" + path));
        fx.files.push_back(std::move(file));
    };
    // Creates the entry through put with zero bytes to get a manifest record and an mtime, then
    // overwrites the entry with mcopy -o using the given bytes and that same mtime.
    auto putBytes = [&](const std::string& path, const std::vector<std::uint8_t>& bytes) {
        put(path, 0);
        auto& file = fx.files.back();
        file.bytes = bytes;
        std::filesystem::path local = source / "raw";
        WriteFileBytes(local, bytes);
        MustRun("touch -d @" + std::to_string(file.mtime) + " " + Quote(local.string()));
        MustRun(Mtools("mcopy -o -m", fx.image) + " " + Quote(local.string()) + " " +
                Quote("::/" + path));
    };
    auto mkdir = [&](const std::string& path) {
        MustRun(Mtools("mmd", fx.image) + " " + Quote("::/" + path));
        fx.folders.push_back(path);
    };
    auto remove = [&](const std::string& path) {
        MustRun(Mtools("mdel", fx.image) + " " + Quote("::/" + path));
        for (auto& file : fx.files)
            if (file.path == path) file.deleted = true;
    };

    mkdir("Documents");
    mkdir("Documents/Reports 2020");
    mkdir("Music");
    mkdir("Pictures");
    mkdir("frag");
    mkdir("Trash");
    mkdir("OldFolder");
    mkdir("$Recycle.Bin");
    mkdir("$Recycle.Bin/S-1-5-21-1000");
    put("Documents/Long file name with spaces \xc3\xa9.txt", 3 * cs + 17);
    put("Documents/Reports 2020/summary-report-final.docx", cs + 1);
    put("Documents/Reports 2020/ONE.TXT", 1);
    put("README.MD", cs - 1);
    put("NOEXT", cs);
    put("EMPTY.DAT", 0);
    put("Music/track01.mp3", 10 * cs);
    put("Pictures/a.jpg", 20);
    put("Pictures/jpgfile.txt", 10);
    put("HIDDEN.SYS", 100);
    // Must come after HIDDEN.SYS is copied in; sets hidden and read-only and clears the archive
    // bit.
    MustRun(Mtools("mattrib", fx.image) + " +h +r -a ::/HIDDEN.SYS");
    put("OldFolder/inner.txt", 200);
    put("Trash/gone.txt", 100);
    put("Trash/bigdeleted.bin", 3 * cs + 5);
    putBytes("$Recycle.Bin/$IABC123.txt", RecycleInfo(1, u"C:\\Users\\me\\report.txt"));
    put("$Recycle.Bin/$RABC123.txt", 30);
    putBytes("$Recycle.Bin/S-1-5-21-1000/$IXYZ.pdf", RecycleInfo(2, u"C:\\Docs\\plan.pdf"));
    put("$Recycle.Bin/S-1-5-21-1000/$RXYZ.pdf", 40);
    // A, B, C in a row; B deleted; D takes B's clusters and continues after C.
    put("frag/A.BIN", 2 * cs);
    put("frag/B.BIN", 2 * cs);
    put("frag/C.BIN", 2 * cs);
    remove("frag/B.BIN");
    // D takes B's directory slot as well as its clusters: B is gone.
    fx.files.erase(fx.files.end() - 2);
    // Nothing may be written between removing B and this put, or that write would take B's freed
    // clusters instead of D.
    put("frag/D.BIN", 5 * cs);

    remove("Trash/gone.txt");
    remove("Trash/bigdeleted.bin");
    MustRun(Mtools("mdeltree", fx.image) + " ::/OldFolder");
    // rfind at position 0 is a prefix test, so every file under OldFolder, at any depth, is marked
    // deleted.
    for (auto& file : fx.files)
        if (file.path.rfind("OldFolder/", 0) == 0) file.deleted = true;
    std::erase(fx.folders, std::string("OldFolder"));
    fx.deletedFolders.push_back("OldFolder");

    if (!oem.empty()) {
        // The OEM name field is 8 bytes at boot-sector offset 3; longer names are cut to 8 bytes
        // and shorter ones are padded with spaces.
        std::vector<std::uint8_t> name(8, ' ');
        std::copy(oem.begin(), oem.begin() + std::min<std::size_t>(8, oem.size()), name.begin());
        PatchFile(fx.image, 3, name);
    }
    return fx;
}

}  // namespace tarnwick::test
