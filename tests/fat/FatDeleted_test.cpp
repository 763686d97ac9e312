// Deleted and damaged FAT volumes made with mkfs.fat and mtools, damaged by
// small scripted writes: files in deleted folders, deleted files written
// around live files and around other deleted files, live entries whose chain
// the FAT freed or cut, a first FAT wiped, a deleted folder's cluster taken by
// a live folder. One row per damage; every file is compared by content with
// what was put in.
#include <gtest/gtest.h>
#include <zlib.h>

#include <cstring>
#include <functional>
#include <map>

#include "core/Bytes.h"
#include "core/Text.h"
#include "disk/FileReadSeek.h"
#include "fs/fat/FatBootSector.h"
#include "scan/ScanSession.h"
#include "tests/fat/FatAdvancedSupport.h"
#include "tests/support/FatDeletedImages.h"
#include "tests/support/TestSupport.h"

namespace tarnwick::test {
namespace {

// Splits on '/' and lowercases ASCII letters only, in UTF-16 so that U+FFE5 is a single unit. A
// trailing slash or an empty path yields an empty last component.
std::vector<std::u16string> Components(const std::string& path) {
    std::vector<std::u16string> parts;
    std::size_t start = 0;
    while (start <= path.size()) {
        std::size_t end = path.find('/', start);
        if (end == std::string::npos) end = path.size();
        std::u16string part = Utf8ToUtf16(path.substr(start, end - start));
        for (char16_t& c : part)
            if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c - u'A' + u'a');
        parts.push_back(part);
        start = end + 1;
    }
    return parts;
}

// A listed path names what was put in at `path`: a deleted entry's first
// character reads U+FFE5; case is not compared (short names).
bool Names(const std::string& listed, const std::string& path) {
    // Paths match when they have the same number of components and each pair is equal, or the
    // listed one starts with U+FFE5 and the rest agree. The first character of `path` is then not
    // compared, since a deleted entry has lost it.
    std::vector<std::u16string> a = Components(listed), b = Components(path);
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (a[i] == b[i]) continue;
        if (a[i].empty() || b[i].empty() || a[i][0] != u'\uFFE5' ||
            a[i].substr(1) != b[i].substr(1))
            return false;
    }
    return true;
}

// Every listed entry that matches is returned. Callers require exactly one, so a duplicate or a
// missing entry both fail.
std::vector<EntryKey> Find(const std::multimap<std::string, EntryKey>& listed,
                           const std::string& path) {
    std::vector<EntryKey> keys;
    for (const auto& [name, key] : listed)
        if (Names(name, path)) keys.push_back(key);
    return keys;
}

struct Expect {
    std::string path;
    std::vector<std::uint8_t> bytes;
    bool deleted = false;
    std::string note;  // a part of the listing's note ("" for none)
};

// `label` is passed to WholeTarget as the file system type to scan as. `files` holds the expected
// content, deleted flag and note of each file.
struct Built {
    std::filesystem::path image;
    std::string label = "FAT16";
    std::vector<Expect> files;
    std::vector<std::string> deletedFolders;
    // Folders that must list nothing (their cluster belongs to someone else).
    std::vector<std::string> emptyFolders;
    // Names of folders as listed.
    std::vector<std::string> folderNames;
};

struct Case {
    const char* name;
    // Builds the damaged image inside the given temporary folder and returns what must be found in
    // it.
    std::function<Built(const std::filesystem::path&)> make;
};

// Copies the volume's files with no expected note.
Built FromVolume(const DeletedVolume& v) {
    Built b;
    b.image = v.image;
    for (const PutFile& f : v.files) b.files.push_back({f.path, f.bytes, f.deleted, ""});
    b.deletedFolders = v.deletedFolders;
    return b;
}

// Returns the note by reference so that callers can assign to it. An unknown path records a
// failure and hands back a shared dummy string, so the assignment changes nothing.
std::string& NoteOf(Built& b, const std::string& path) {
    for (Expect& e : b.files)
        if (e.path == path) return e.note;
    ADD_FAILURE() << path;
    static std::string none;
    return none;
}

Built SixDeleted(const std::filesystem::path& dir) {
    Built b = FromVolume(MakeSixDeletedFiles(dir));
    // These three files were stored in fragments, so their listing must say they were rebuilt.
    for (const char* p : {"frag1.dat", "frag2.dat", "dir1/dir2/frag3.dat"})
        NoteOf(b, p) = "rebuilt from fragments";
    return b;
}

// The FAT entries of the file whose first cluster is `first`, in both copies.
void SetFat16(const std::filesystem::path& image, std::uint32_t cluster, std::uint16_t value) {
    // The whole image is read only to parse its first sector.
    std::vector<std::uint8_t> boot = ReadFileBytes(image);
    auto g = ParseFatBootSector(boot.data());
    ASSERT_TRUE(g);
    // Every FAT copy is patched, so both copies agree. FAT16 entries are 2 bytes, so cluster 10
    // lies 20 bytes into each copy.
    for (std::uint32_t copy = 0; copy < g->numberOfFats; ++copy) {
        std::uint8_t v[2];
        PutLe16(v, value);
        PatchFile(image, static_cast<std::int64_t>(g->fatStart + copy * g->fatBytes + 2 * cluster),
                  {v[0], v[1]});
    }
}

// Scans every 32-byte-aligned slot of the whole image for the 11-byte short name and skips
// long-name slots (0x0F). The first match wins, and its low cluster word at offset 26 is returned.
// Returns 0 after a failure if nothing matches.
std::uint32_t FirstClusterOf(const std::filesystem::path& image, const std::string& name11) {
    std::vector<std::uint8_t> bytes = ReadFileBytes(image);
    for (std::size_t at = 0; at + 32 <= bytes.size(); at += 32)
        if (std::equal(name11.begin(), name11.end(), bytes.begin() + at) && bytes[at + 11] != 0x0F)
            return Le16(bytes.data() + at + 26);
    ADD_FAILURE() << name11;
    return 0;
}

// A small volume with live files, one of them in two pieces.
DeletedVolume LiveVolume(const std::filesystem::path& dir) {
    DeletedVolume v;
    v.image = dir / "live.img";
    v.clusterSize = 1024;
    // 6144 KiB with 2 sectors of 512 bytes per cluster gives the 1024-byte clusters recorded
    // above.
    MustRun("mkfs.fat -C -F 16 -s 2 -S 512 " + Quote(v.image.string()) + " 6144 >/dev/null");
    auto put = [&](const std::string& name, std::size_t size) {
        std::filesystem::path local = dir / name;
        WriteFileBytes(local, SeededBytes(size, name));
        Mtools(v.image, "mcopy " + Quote(local.string()) + " ::/" + name);
        v.files.push_back({name, SeededBytes(size, name), false});
    };
    // A, B and C take two clusters each and BIG.BIN takes four.
    put("A.BIN", 2048);
    put("B.BIN", 2048);
    put("C.BIN", 2048);
    put("BIG.BIN", 4096);
    Mtools(v.image, "mdel ::/B.BIN");
    // Index 1 is B.BIN, which is no longer expected.
    v.files.erase(v.files.begin() + 1);
    put("D.BIN", 5120);  // B's two clusters, then after BIG.BIN
    return v;
}

// PNG stores lengths and CRCs big-endian.
void PutBe32(std::uint8_t* p, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<std::uint8_t>(v >> (24 - 8 * i));
}

// A PNG of `pixels` grey pixels in one stored (uncompressed) deflate block:
// its size is known, and every chunk carries its CRC.
std::vector<std::uint8_t> StoredPng(std::uint32_t width, std::uint32_t height,
                                    const std::string& seed) {
    std::vector<std::uint8_t> raw;
    std::vector<std::uint8_t> noise = SeededBytes(width * height, seed);
    for (std::uint32_t y = 0; y < height; ++y) {
        // Each PNG row starts with filter type 0 (none).
        raw.push_back(0);
        raw.insert(raw.end(), noise.begin() + y * width, noise.begin() + (y + 1) * width);
    }
    uLongf packedSize = compressBound(static_cast<uLong>(raw.size()));
    std::vector<std::uint8_t> packed(packedSize);
    // Level 0 makes zlib emit stored blocks, so the PNG's size follows from its pixel count.
    compress2(packed.data(), &packedSize, raw.data(), static_cast<uLong>(raw.size()), 0);
    packed.resize(packedSize);
    // The fixed 8-byte PNG signature.
    std::vector<std::uint8_t> png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    auto chunk = [&](const char* type, const std::vector<std::uint8_t>& data) {
        std::uint8_t length[4];
        PutBe32(length, static_cast<std::uint32_t>(data.size()));
        png.insert(png.end(), length, length + 4);
        // The CRC covers the chunk type and data but not the length, so it starts after the 4
        // length bytes.
        std::size_t start = png.size();
        png.insert(png.end(), type, type + 4);
        png.insert(png.end(), data.begin(), data.end());
        std::uint8_t crc[4];
        PutBe32(crc, static_cast<std::uint32_t>(
                         crc32(0, png.data() + start, static_cast<uInt>(png.size() - start))));
        png.insert(png.end(), crc, crc + 4);
    };
    // IHDR is width, height, bit depth 8 and colour type 0 (grey), with compression, filter and
    // interlace left at 0.
    std::vector<std::uint8_t> header(13, 0);
    PutBe32(header.data(), width);
    PutBe32(header.data() + 4, height);
    header[8] = 8;  // 8-bit grey
    chunk("IHDR", header);
    chunk("IDAT", packed);
    chunk("IEND", {});
    return png;
}

const Case kCases[] = {
    {"SixDeletedFilesAndTwoDeletedFolders", SixDeleted},
    // A delete that marks only the folder's own entry leaves what it held
    // marked live: it is deleted all the same.
    {"InnerEntriesOfDeletedFoldersMarkedLive",
     [](const std::filesystem::path& dir) {
         // The 11-byte short names of a folder and two files inside deleted folders.
         Built b = SixDeleted(dir);
         for (const char* name : {"DIR2       ", "MULT2   DAT", "FRAG3   DAT"})
             MarkLiveAgain(b.image, name);
         return b;
     }},
    // Two deleted images written into each other's holes: the first one's
    // pieces come back by its format (chunk checksums), trying layouts.
    {"DeletedPngsWrittenIntoEachOthersHoles",
     [](const std::filesystem::path& dir) {
         Built b;
         b.image = dir / "png.img";
         MustRun("mkfs.fat -C -F 16 -s 2 -S 512 " + Quote(b.image.string()) + " 6144 >/dev/null");
         std::vector<std::string> scratch;
         // Each 1000-byte scratch file takes one 1 KiB cluster, so S0 to S5 lie side by side.
         for (int i = 0; i < 6; ++i) {
             std::string name = "S" + std::to_string(i);
             WriteFileBytes(dir / name, SeededBytes(1000, name));
             Mtools(b.image, "mcopy " + Quote((dir / name).string()) + " ::/" + name);
         }
         // 56 x 48 grey pixels: three clusters of 1 KiB.
         std::vector<std::uint8_t> first = StoredPng(56, 48, "first");
         // 56 × 48 pixels plus 48 filter bytes is 2736 raw bytes, so the stored PNG needs exactly
         // three clusters.
         EXPECT_GT(first.size(), 2048u);
         EXPECT_LE(first.size(), 3072u);
         // Deleting every other scratch file leaves three one-cluster holes for FIRST.PNG.
         // SECOND.PNG then fills the holes S1, S3 and S5 leave.
         Mtools(b.image, "mdel ::/S0 ::/S2 ::/S4");
         WriteFileBytes(dir / "first.png", first);
         Mtools(b.image, "mcopy " + Quote((dir / "first.png").string()) + " ::/FIRST.PNG");
         Mtools(b.image, "mdel ::/S1 ::/S3 ::/S5");
         std::vector<std::uint8_t> second = StoredPng(56, 48, "second");
         WriteFileBytes(dir / "second.png", second);
         Mtools(b.image, "mcopy " + Quote((dir / "second.png").string()) + " ::/SECOND.PNG");
         // Later files take the scratch files' slots.
         for (int i = 2; i < 6; ++i) {
             std::string name = "L" + std::to_string(i);
             WriteFileBytes(dir / name, SeededBytes(100, name));
             Mtools(b.image, "mcopy " + Quote((dir / name).string()) + " ::/" + name);
         }
         Mtools(b.image, "mdel ::/FIRST.PNG ::/SECOND.PNG");
         // Only FIRST.PNG is checked: it must be rebuilt and saved whole.
         b.files.push_back({"FIRST.PNG", first, true, "rebuilt from fragments"});
         return b;
     }},
    {"LiveFolderTookADeletedFoldersCluster",
     [](const std::filesystem::path& dir) {
         Built b;
         b.image = dir / "reuse.img";
         // HOME is made before OLD, so OLD's cluster comes after HOME's.
         MustRun("mkfs.fat -C -F 16 -s 2 -S 512 " + Quote(b.image.string()) + " 6144 >/dev/null");
         WriteFileBytes(dir / "old.txt", SeededBytes(3000, "old"));
         WriteFileBytes(dir / "new.txt", SeededBytes(2500, "new"));
         Mtools(b.image, "mmd ::/HOME");
         Mtools(b.image, "mmd ::/OLD");
         Mtools(b.image, "mcopy " + Quote((dir / "old.txt").string()) + " ::/OLD/old.txt");
         Mtools(b.image, "mdeltree ::/OLD");
         // The new folder takes the lowest free cluster: the old folder's.
         Mtools(b.image, "mmd ::/HOME/NEW");
         Mtools(b.image, "mcopy " + Quote((dir / "new.txt").string()) + " ::/HOME/NEW/new.txt");
         b.files.push_back({"HOME/NEW/new.txt", SeededBytes(2500, "new"), false, ""});
         b.deletedFolders = {"OLD"};
         // OLD must be listed once, deleted and with no children, since its cluster now holds
         // NEW's entries.
         b.emptyFolders = {"OLD"};
         return b;
     }},
    {"LiveEntryWhoseChainTheFatFreed",
     [](const std::filesystem::path& dir) {
         DeletedVolume v = LiveVolume(dir);
         std::uint32_t first = FirstClusterOf(v.image, "BIG     BIN");
         // All four of BIG.BIN's clusters are freed in both FATs while its entry stays live, so it
         // must be reported deleted with that note.
         for (std::uint32_t c = first; c < first + 4; ++c) SetFat16(v.image, c, 0);
         Built b = FromVolume(v);
         for (Expect& e : b.files)
             if (e.path == "BIG.BIN")
                 e = {e.path, e.bytes, true, "marked live, but its clusters are free"};
         return b;
     }},
    {"LiveEntryWhoseChainEndsBeforeItsSize",
     [](const std::filesystem::path& dir) {
         DeletedVolume v = LiveVolume(dir);
         std::uint32_t first = FirstClusterOf(v.image, "BIG     BIN");
         // 0xFFFF ends the chain after its first cluster, and the other three are freed. That
         // leaves 1 KiB of chain for a 4096-byte file.
         SetFat16(v.image, first, 0xFFFF);
         for (std::uint32_t c = first + 1; c < first + 4; ++c) SetFat16(v.image, c, 0);
         Built b = FromVolume(v);
         for (Expect& e : b.files)
             if (e.path == "BIG.BIN")
                 e = {e.path, e.bytes, true, "the cluster chain ends before the file's size"};
         return b;
     }},
    {"FirstFatWiped",
     [](const std::filesystem::path& dir) {
         DeletedVolume v = LiveVolume(dir);
         std::vector<std::uint8_t> boot = ReadFileBytes(v.image);
         auto g = ParseFatBootSector(boot.data());
         // Only the first FAT copy is zeroed, so the second must still give every live file whole.
         PatchFile(v.image, static_cast<std::int64_t>(g->fatStart),
                   std::vector<std::uint8_t>(1024, 0));
         return FromVolume(v);
     }},
    {"FirstFatOverwrittenWithNoise",
     [](const std::filesystem::path& dir) {
         DeletedVolume v = LiveVolume(dir);
         std::vector<std::uint8_t> boot = ReadFileBytes(v.image);
         auto g = ParseFatBootSector(boot.data());
         // The first 4 bytes, FAT16 entries 0 and 1, are skipped. The noise covers entries 2 to
         // 101.
         PatchFile(v.image, static_cast<std::int64_t>(g->fatStart) + 4,
                   std::vector<std::uint8_t>(200, 0xF3));
         return FromVolume(v);
     }},
    {"RecycleBinFolderKeepsItsDot",
     [](const std::filesystem::path& dir) {
         Built b;
         b.image = dir / "bin.img";
         MustRun("mkfs.fat -C -F 16 -s 2 -S 512 " + Quote(b.image.string()) + " 6144 >/dev/null");
         // Quoted because the shell would expand "$RECYCLE".
         Mtools(b.image, "mmd " + Quote("::/$RECYCLE.BIN"));
         WriteFileBytes(dir / "x", SeededBytes(100, "x"));
         Mtools(b.image, "mcopy " + Quote((dir / "x").string()) + " " + Quote("::/$RECYCLE.BIN/X"));
         // Compared by exact key, not through Names, so the listed name must keep its "$" and its
         // dot.
         b.folderNames = {"$RECYCLE.BIN"};
         b.files.push_back({"$RECYCLE.BIN/X", SeededBytes(100, "x"), false, ""});
         return b;
     }},
};

class DeletedFat : public ::testing::TestWithParam<Case> {};

TEST_P(DeletedFat, EveryFileComesBackAsItWasPutIn) {
    TempDir dir;
    Built b = GetParam().make(dir.path());
    FileReadSeek reader;
    ASSERT_TRUE(reader.Open(b.image.string()));
    ScanSession session(ScanContext{});
    ScanTarget target = WholeTarget(reader, b.label);
    ASSERT_EQ(session.Run(target, RecoveryMode::Standard), ScanOutcome::Done);
    FileSystemScanner& scanner = *session.Scanner();
    // The listing is keyed by path, and several entries may share one path.
    std::multimap<std::string, EntryKey> listed = RecoveredPaths(scanner);
    std::string listing;
    // The whole listing goes into failure messages.
    for (const auto& [path, key] : listed) listing += path + "\n";
    for (const Expect& e : b.files) {
        SCOPED_TRACE(e.path);
        std::vector<EntryKey> keys = Find(listed, e.path);
        ASSERT_EQ(keys.size(), 1u) << listing;
        const EntryKey key = keys[0];
        EXPECT_EQ(scanner.IsDeleted(key), e.deleted);
        std::string note = scanner.Note(key);
        if (e.note.empty())
            EXPECT_EQ(note, "");
        else
            EXPECT_NE(note.find(e.note), std::string::npos) << note;
        // Every file is saved to the same path, each save replacing the last.
        SaveResult saved =
            SaveThrough(dir / "out", [&](RecoveredFile& f) { scanner.SaveEntry(key, f); });
        // A file counts as recovered only if it is saved whole and its bytes equal what was put
        // in.
        EXPECT_EQ(saved.status, SaveStatus::Whole) << saved.reason;
        EXPECT_TRUE(ReadFileBytes(dir / "out") == e.bytes);
    }
    for (const std::string& folder : b.deletedFolders) {
        std::vector<EntryKey> keys = Find(listed, folder);
        ASSERT_EQ(keys.size(), 1u) << folder << " in\n" << listing;
        EXPECT_TRUE(scanner.IsDeleted(keys[0])) << folder;
    }
    for (const std::string& folder : b.emptyFolders) {
        std::vector<EntryKey> keys = Find(listed, folder);
        ASSERT_EQ(keys.size(), 1u) << folder;
        EXPECT_TRUE(scanner.Children(keys[0]).empty()) << folder << " in\n" << listing;
    }
    for (const std::string& name : b.folderNames)
        EXPECT_EQ(listed.count(name), 1u) << name << " in\n" << listing;
}

INSTANTIATE_TEST_SUITE_P(Damage, DeletedFat, ::testing::ValuesIn(kCases),
                         [](const auto& test) { return std::string(test.param.name); });

// A medium whose bytes in [from, to) cannot be read (a bad area of the disk).
class FailingArea : public readWriteInterface {
  public:
    // Wraps another medium and makes [from, to) unreadable.
    FailingArea(readWriteInterface& inner, std::int64_t from, std::int64_t to)
        : inner_(inner), from_(from), to_(to) {}
    // The path is ignored, because the wrapped medium is already open.
    bool Open(const std::string&) override { return true; }
    bool ReadAt(std::int64_t offset, void* buffer, std::int64_t count) override {
        // The inner read runs first, so bytes outside the bad area are real. The overlap is then
        // zeroed and the read reports failure. For example, reading 4096 bytes at 0 with a bad
        // area of [512, 1536) zeroes buffer bytes 512 to 1535 and returns false.
        bool ok = inner_.ReadAt(offset, buffer, count);
        std::int64_t a = std::max(offset, from_), b = std::min(offset + count, to_);
        // No overlap: the inner result is returned unchanged.
        if (a >= b) return ok;
        std::memset(static_cast<std::uint8_t*>(buffer) + (a - offset), 0,
                    static_cast<std::size_t>(b - a));
        return false;
    }
    std::int64_t MediumBytes() const override { return inner_.MediumBytes(); }

  private:
    readWriteInterface& inner_;
    std::int64_t from_, to_;
};

TEST(DeletedFatSecondCopy, AnUnreadableFirstFatIsReadFromTheSecond) {
    TempDir dir;
    DeletedVolume v = LiveVolume(dir.path());
    std::vector<std::uint8_t> boot = ReadFileBytes(v.image);
    auto g = ParseFatBootSector(boot.data());
    ASSERT_TRUE(g);
    FileReadSeek file;
    ASSERT_TRUE(file.Open(v.image.string()));
    // The unreadable area is exactly the first FAT copy.
    FailingArea reader(file, static_cast<std::int64_t>(g->fatStart),
                       static_cast<std::int64_t>(g->fatStart + g->fatBytes));
    ScanSession session(ScanContext{});
    ASSERT_EQ(session.Run(WholeTarget(reader, "FAT16"), RecoveryMode::Standard), ScanOutcome::Done);
    FileSystemScanner& scanner = *session.Scanner();
    std::multimap<std::string, EntryKey> listed = RecoveredPaths(scanner);
    for (const PutFile& f : v.files) {
        SCOPED_TRACE(f.path);
        std::vector<EntryKey> keys = Find(listed, f.path);
        ASSERT_EQ(keys.size(), 1u);
        // Every live file must still read as live and come out whole from the second copy.
        EXPECT_FALSE(scanner.IsDeleted(keys[0]));
        SaveResult saved =
            SaveThrough(dir / "out", [&](RecoveredFile& out) { scanner.SaveEntry(keys[0], out); });
        EXPECT_EQ(saved.status, SaveStatus::Whole);
        EXPECT_TRUE(ReadFileBytes(dir / "out") == f.bytes);
    }
}

}  // namespace
}  // namespace tarnwick::test
