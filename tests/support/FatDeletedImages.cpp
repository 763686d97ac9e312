/*
 * Builds FAT16 test volumes with `mkfs.fat` and mtools, deleting files through mtools, and records
 * each file's expected bytes and whether it was deleted. SeededBytes gives each path its own
 * repeatable content. Mtools runs one tool against the image. MarkLiveAgain patches deleted
 * directory slots back to live. MakeSixDeletedFiles orders copies and deletions so that some
 * deleted files end up in chosen fragmented layouts.
 */
#include "tests/support/FatDeletedImages.h"

#include <gtest/gtest.h>

#include <random>

#include "tests/support/TestSupport.h"

namespace tarnwick::test {

std::vector<std::uint8_t> SeededBytes(std::size_t size, const std::string& seed) {
    std::seed_seq sequence(seed.begin(), seed.end());
    // The seed sequence is built from the string's characters, so a path always gives the same
    // bytes; each byte is the low byte of one draw.
    std::mt19937 random(sequence);
    std::vector<std::uint8_t> bytes(size);
    for (auto& b : bytes) b = static_cast<std::uint8_t>(random());
    return bytes;
}

void Mtools(const std::filesystem::path& image, const std::string& command) {
    // The first word is the tool and the rest, starting with its space or empty, follows `-i
    // <image>`.
    std::string tool = command.substr(0, command.find(' '));
    std::string rest = command.substr(tool.size());
    MustRun("MTOOLS_SKIP_CHECK=1 " + tool + " -i " + Quote(image.string()) + rest);
}

void MarkLiveAgain(const std::filesystem::path& image, const std::string& name11) {
    std::vector<std::uint8_t> bytes = ReadFileBytes(image);
    int marked = 0;
    // Scans every 32-byte-aligned slot of the whole image, not only directories, and rewrites each
    // matching slot's first byte with name11's first character.
    for (std::size_t at = 0; at + 32 <= bytes.size(); at += 32) {
        if (bytes[at] != 0xE5 || bytes[at + 11] == 0x0F) continue;
        // Bytes 1 to 10 must match, because byte 0 holds the 0xE5 mark instead of the name's first
        // character.
        if (!std::equal(name11.begin() + 1, name11.end(), bytes.begin() + at + 1)) continue;
        PatchFile(image, static_cast<std::int64_t>(at), {static_cast<std::uint8_t>(name11[0])});
        ++marked;
    }
    EXPECT_GT(marked, 0) << name11;
}

DeletedVolume MakeSixDeletedFiles(const std::filesystem::path& folder) {
    DeletedVolume v;
    v.image = folder / "six.img";
    v.clusterSize = 1024;
    // `-s 2` with 512-byte sectors makes 1024-byte clusters, matching clusterSize; the image is
    // 6144 blocks of 1 KiB.
    MustRun("mkfs.fat -C -F 16 -s 2 -S 512 -n UNDELETE " + Quote(v.image.string()) +
            " 6144 >/dev/null");
    std::filesystem::path source = folder / "six-source";
    std::filesystem::create_directories(source);
    // Content is seeded by the full path, but the local copy uses only the file name; the deleted
    // flag is only recorded here, and the actual deletion comes later.
    auto put = [&](const std::string& path, std::size_t size, bool deleted) {
        PutFile file{path, SeededBytes(size, path), deleted};
        std::filesystem::path local = source / std::filesystem::path(path).filename();
        WriteFileBytes(local, file.bytes);
        Mtools(v.image, "mcopy " + Quote(local.string()) + " " + Quote("::/" + path));
        v.files.push_back(std::move(file));
    };
    // 1000 bytes take exactly one cluster, so each scratch file reserves a one-cluster hole for
    // later.
    auto scratch = [&](const std::string& name) {
        std::filesystem::path local = source / name;
        WriteFileBytes(local, SeededBytes(1000, name));
        Mtools(v.image, "mcopy " + Quote(local.string()) + " ::/" + name);
    };
    // Sizes as the forensic test has them; one cluster is 1 KiB.
    put("sing.dat", 780, true);
    put("mult1.dat", 3801, true);
    // frag1.dat fills two holes around keep1.txt; frag2.dat fills the hole
    // before frag1.dat and continues after it.
    scratch("u1");
    scratch("t1");
    put("keep1.txt", 900, false);
    scratch("t2");
    Mtools(v.image, "mdel ::/t1 ::/t2");
    // 1584 bytes need 2 clusters, which are the holes t1 and t2 left.
    put("frag1.dat", 1584, true);
    Mtools(v.image, "mdel ::/u1");
    // 3873 bytes need 4 clusters: u1's freed cluster first, then more.
    put("frag2.dat", 3873, true);
    Mtools(v.image, "mmd ::/dir1");
    put("dir1/mult2.dat", 1715, true);
    Mtools(v.image, "mmd ::/dir1/dir2");
    scratch("t3");
    put("keep2.txt", 900, false);
    scratch("t4");
    Mtools(v.image, "mdel ::/t3 ::/t4");
    put("dir1/dir2/frag3.dat", 2027, true);
    // Later files take the scratch files' slots: no stale entry names their clusters.
    put("keep3.txt", 900, false);
    put("keep4.txt", 900, false);
    Mtools(v.image, "mdel ::/sing.dat ::/mult1.dat ::/frag1.dat ::/frag2.dat");
    // Removes dir1 with dir2, mult2.dat and frag3.dat, so every file marked deleted is deleted by
    // this point.
    Mtools(v.image, "mdeltree ::/dir1");
    v.deletedFolders = {"dir1", "dir1/dir2"};
    return v;
}

}  // namespace tarnwick::test
