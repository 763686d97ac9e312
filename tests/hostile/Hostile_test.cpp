// Hostile volumes of every family through the common scan interface and the
// command line: each must end in a clear message or fewer entries, with no
// crash, no hang, no memory or output in proportion to a lying size field and
// nothing written outside the output folder.
#include <gtest/gtest.h>

#include <functional>
#include <regex>

#include "core/Bytes.h"
#include "core/WorkerControl.h"
#include "disk/FileReadSeek.h"
#include "scan/SaveProcedure.h"
#include "scan/ScanSession.h"
#include "tests/support/ExFatImage.h"
#include "tests/support/FatVolume.h"
#include "tests/support/HfsImageBuilder.h"
#include "tests/support/NtfsImageBuilder.h"
#include "tests/support/TestSupport.h"

namespace tarnwick {
namespace {

namespace fs = std::filesystem;
using test::Quote;
using Bytes = std::vector<std::uint8_t>;

// All 64 bits set; it stands in every place a size or sector field is made to claim the largest
// value it can hold: the exFAT size, NTFS sizes and the GPT last sector.
constexpr std::uint64_t kAllOnes = ~0ull;
// What one command may hold at most, however large a size field claims to be.
#if defined(__SANITIZE_ADDRESS__)
// AddressSanitizer's shadow memory and its quarantine of freed blocks add a
// few hundred MiB of their own to the same work.
constexpr long kMaxRssKiB = 1536 * 1024;
#else
// 512 MiB, counted in KiB because /usr/bin/time's %M reports peak resident size in KiB. Each
// command-line run in the test must stay below it.
constexpr long kMaxRssKiB = 512 * 1024;
#endif

// Names no output folder may take as they are.
const std::u16string kHostileNames[] = {
    u"a/b",      u"..",       u"../up", std::u16string(u"nu\0l", 4), u"ctl\x01\x1f\x7f",
    u"hi\xD800", u"\xDC00lo", u".",
};

// Writes the high byte first, so 0x1234 becomes 12 34. HFS+ stores its fields in this order.
void PutBe16(std::uint8_t* p, std::uint16_t v) {
    p[0] = static_cast<std::uint8_t>(v >> 8);
    p[1] = static_cast<std::uint8_t>(v);
}
// Splits the value into two big-endian halves: 0x00000001 becomes 00 00 00 01.
void PutBe32(std::uint8_t* p, std::uint32_t v) {
    PutBe16(p, static_cast<std::uint16_t>(v >> 16));
    PutBe16(p + 2, static_cast<std::uint16_t>(v));
}

// One case of the Hostile suite. `name` becomes the gtest name. `label` is passed both as
// ScanTarget::fileSystem and to --as, so it must match the family names the scanner and command
// line accept. `mode` picks the recovery mode, and --mode deep on the command line.
struct Row {
    const char* name;
    const char* label;
    RecoveryMode mode;
    // Makes the image in the folder and returns its path.
    std::function<fs::path(const fs::path& dir)> make;
    // A message the scan must show, or nullptr when the scan is to complete.
    const char* message = nullptr;
};

// ---- FAT32 ----------------------------------------------------------------

fs::path FatChainOutside(const fs::path& dir) {
    test::FatVolume v(dir / "fat.img");
    // A file entry (attribute 0x20) in the root starting at cluster 70 and claiming 0xFFFFFFFF
    // bytes. Any save must stop at what the chain really maps.
    v.Short(v.RootCluster(), 0, "BIG     BIN", 0x20, 70, 0xFFFFFFFF);
    v.SetFat(70, 0x0FFFFF00);  // beyond the last cluster
    // A file whose first cluster is far past any cluster this image has.
    v.Short(v.RootCluster(), 1, "FAR     BIN", 0x20, 0x0FFFFFF0, 4096);
    // The same far cluster for a folder (attribute 0x10), so the folder walk must not read outside
    // the volume.
    v.Short(v.RootCluster(), 2, "FARDIR     ", 0x10, 0x0FFFFFF0);
    return v.Write();
}

// Patches the FAT boot sector: byte 13 is sectors per cluster and bytes 11-12 are bytes per
// sector, little-endian. The rows use 0×512, 1×0 and 255×32768 (8,355,840 bytes per cluster). Each
// must be refused with "not in Fat32 Format".
fs::path FatClusterSize(const fs::path& dir, std::uint8_t sectorsPerCluster,
                        std::uint16_t bytesPerSector) {
    test::FatVolume v(dir / "fat.img");
    v.Bytes()[13] = sectorsPerCluster;
    PutLe16(&v.Bytes()[11], bytesPerSector);
    return v.Write();
}

fs::path FatNames(const fs::path& dir) {
    test::FatVolume v(dir / "fat.img");
    std::uint32_t root = v.RootCluster();
    // Marks cluster 50 as the end of its chain, so every name below shares one single-cluster
    // 5-byte file.
    v.SetFat(50, 0x0FFFFFFF);
    int index = 0;
    // Twelve chars hold the 11-char short name plus its terminator. Index 4 is the digit, bumped
    // once per name, so the eight hostile names get NAME0 to NAME7 and no two short entries
    // collide.
    char short11[12] = "NAME0   TXT";
    for (const auto& name : kHostileNames) {
        // Each name takes two slots: the long-name entry first, then the short entry it belongs
        // to. That is the order FAT expects, and it is why `index` advances twice per name.
        v.Long(root, index++, name, short11);
        v.Short(root, index++, short11, 0x20, 50, 5);
        ++short11[4];
    }
    return v.Write();
}

// A chain of folders, each the only child of the one before.
fs::path FatDeep(const fs::path& dir) {
    // 100000 nested folders. A walk that recurses once per level would need that many frames.
    constexpr std::uint32_t kDepth = 100000;
    constexpr std::uint32_t kFirst = 10;
    test::FatVolume v(dir / "fat.img", 60 * 1024);
    // The chain starts in the root with folder D at cluster 10. Folder i lives in cluster 10 + i,
    // so the last is cluster 100009.
    v.Short(v.RootCluster(), 0, "D          ", 0x10, kFirst);
    for (std::uint32_t i = 0; i < kDepth; ++i) {
        std::uint32_t cluster = kFirst + i;
        // Dot entries point at the folder itself and its parent. The first level passes 0 as its
        // parent, which in FAT means the root.
        v.DotEntries(cluster, i == 0 ? 0 : cluster - 1);
        if (i + 1 < kDepth)
            v.Short(cluster, 2, "D          ", 0x10, cluster + 1);
        else
            v.Short(cluster, 2, "END     TXT", 0x20, 0);
    }
    return v.Write();
}

// ---- exFAT ----------------------------------------------------------------

fs::path Save(const test::ExFatImage& image, const fs::path& dir) {
    // Writes the built image and returns its path for Row::make.
    image.Save(dir / "exfat.img");
    return dir / "exfat.img";
}

fs::path ExFatLyingSets(const fs::path& dir) {
    test::ExFatImage image(64);
    // PutSet returns how many 32-byte slots a set used. Adding it to `slot` packs the sets back to
    // back in cluster 2.
    std::uint32_t slot = 0;
    test::EntrySetSpec longName;
    longName.name = std::u16string(255, u'x');
    longName.nameEntries = 1;  // the name length claims 255 units, one entry holds 15
    longName.firstCluster = 5;
    longName.size = 10;
    slot += image.PutSet(2, slot, longName);
    test::EntrySetSpec huge;
    huge.name = u"huge";
    huge.firstCluster = 6;
    huge.size = kAllOnes;
    slot += image.PutSet(2, slot, huge);
    test::EntrySetSpec fourGiB;
    fourGiB.name = u"four";
    fourGiB.firstCluster = 7;
    fourGiB.size = 1ull << 32;
    fourGiB.flags = 0x01;  // through the FAT: a chain that loops
    // Clusters 7 and 8 point at each other. A 4 GiB (4294967296-byte) read through the FAT would
    // go round this loop forever unless bounded.
    image.SetFat(7, 8);
    image.SetFat(8, 7);
    slot += image.PutSet(2, slot, fourGiB);
    // The last set in the folder claims 255 secondary entries.
    test::EntrySetSpec runaway;
    runaway.name = u"runaway";
    // 32-byte entries per cluster, minus three. The set is placed so it only just fits in the
    // folder's cluster. With a 4096-byte cluster that is slot 125 of 128.
    std::uint32_t last = image.ClusterSize() / 32 - 3;
    image.PutSet(2, last, runaway);
    // Byte 1 of an exFAT file entry is its secondary count. Setting it to 255 makes the set claim
    // entries well past the end of the cluster.
    image.Slot(2, last)[1] = 255;
    return Save(image, dir);
}

fs::path ExFatShift(const fs::path& dir, std::uint8_t sectorShift, std::uint8_t clusterShift) {
    test::ExFatImage image(64);
    // Bytes 108 and 109 of the exFAT boot sector hold the sector and cluster size as powers of
    // two. 9 with 0xFF claims clusters of 2^255 sectors, and 0 claims one-byte sectors. Both rows
    // expect a message containing "not".
    image.bytes[108] = sectorShift;
    image.bytes[109] = clusterShift;
    return Save(image, dir);
}

fs::path ExFatNames(const fs::path& dir) {
    test::ExFatImage image(64);
    std::uint32_t slot = 0;
    for (const auto& name : kHostileNames) {
        test::EntrySetSpec spec;
        spec.name = name;
        // Every hostile name points at the same cluster with 5 bytes, so only the name handling
        // differs between entries.
        spec.firstCluster = 10;
        spec.size = 5;
        slot += image.PutSet(2, slot, spec);
    }
    return Save(image, dir);
}

// ---- HFS+ -----------------------------------------------------------------

fs::path SaveBytes(const Bytes& bytes, const fs::path& dir) {
    // Writes the raw bytes as hfs.img and returns its path.
    test::WriteFileBytes(dir / "hfs.img", bytes);
    return dir / "hfs.img";
}

// The catalog record of the file called `name` (ASCII): its data fork's
// logical size field.
std::size_t LogicalSizeAt(const Bytes& image, const std::string& name) {
    // Builds the UTF-16 big-endian form of an ASCII name (a zero byte before each char) and finds
    // its first occurrence in the image. A catalog key holds key length (2 bytes), parent ID (4)
    // and name length (2) before the name, so the key starts 8 bytes earlier. The record follows
    // the key-length field plus that many bytes: for "huge.bin" the key length is 6 + 16 = 22, so
    // the record starts 24 bytes after the key. The data fork begins 88 bytes into a file record,
    // and its first field is the 64-bit logical size.
    std::string be;
    for (char c : name) be += {'\0', c};
    std::string all(image.begin(), image.end());
    std::size_t at = all.find(be);
    // EXPECT rather than ASSERT because the function returns a value. The test's HasFailure check
    // then stops before the image is used.
    EXPECT_NE(at, std::string::npos);
    std::size_t key = at - 8;
    std::size_t record = key + 2 + Be16(&image[key]);
    return record + 88;
}

fs::path HfsLyingSizes(const fs::path& dir) {
    test::HfsImageBuilder b(512, 4096);
    b.AddFolder(2, 1, u"Vol");
    b.AddFile(16, 2, u"huge.bin", Bytes(700, 'h'));
    b.AddFile(17, 2, u"four.bin", Bytes(700, 'f'));
    Bytes image = b.Build();
    // All eight bytes of the logical size set to 0xFF, claiming 2^64 - 1 bytes.
    for (std::size_t i = 0; i < 8; ++i) image[LogicalSizeAt(image, "huge.bin") + i] = 0xFF;
    // Only the high 32 bits are written, with 1. The low half keeps 700, so the claimed size is
    // 4294967296 + 700 bytes.
    PutBe32(&image[LogicalSizeAt(image, "four.bin")], 1);  // 4 GiB
    return SaveBytes(image, dir);
}

// The fragmented file's overflow record holds only empty extents: looking up
// the next piece finds the same record again.
fs::path HfsCyclicOverflow(const fs::path& dir) {
    test::HfsImageBuilder b(512, 1024);
    b.AddFolder(2, 1, u"Vol");
    b.AddFile(17, 2, u"frag.bin", Bytes(12 * 512, 0x5A), 12);
    b.AddFile(18, 2, u"plain.bin", Bytes(10, 'p'));
    // A second record for the same file and start block, pointing back.
    b.AddRawOverflow(17, 0, 8, {{1, 0}, {1, 0}});
    Bytes image = b.Build();
    // Skips the 14-byte B-tree node descriptor, landing on the first record of extents node 1.
    std::size_t leaf = b.ExtentsNodeOffset(1) + 14;
    // An extent key is 12 bytes, and each of the eight extent descriptors that follow holds a
    // start block and then a block count. Offset 16 + 8*d is therefore the count of descriptor d,
    // and zeroing all eight leaves only empty extents.
    for (int d = 0; d < 8; ++d) PutBe32(&image[leaf + 16 + 8 * d], 0);
    return SaveBytes(image, dir);
}

fs::path HfsNames(const fs::path& dir) {
    test::HfsImageBuilder b(512, 4096);
    b.AddFolder(2, 1, u"Vol");
    std::uint32_t cnid = 16;
    for (const auto& name : kHostileNames) b.AddFile(cnid++, 2, name, Bytes(5, 'n'));
    // A real folder literally named "..", holding a child, so saving it must not climb above the
    // output folder.
    b.AddFolder(cnid, 2, u"..");
    b.AddFile(cnid + 1, cnid, u"inner", Bytes(5, 'i'));
    return SaveBytes(b.Build(), dir);
}

fs::path HfsDeep(const fs::path& dir) {
    constexpr std::uint32_t kDepth = 100000;
    test::HfsImageBuilder b(4096, 8192);
    b.AddFolder(2, 1, u"Vol");
    // Folder i gets CNID 16 + i and its parent is the previous folder (15 + i). Only the first
    // hangs from the root folder, CNID 2; for example, i = 1 gives CNID 17 under 16.
    for (std::uint32_t i = 0; i < kDepth; ++i) b.AddFolder(16 + i, i ? 15 + i : 2, u"d");
    // 15 + kDepth is the CNID of the deepest folder.
    b.AddFile(16 + kDepth, 15 + kDepth, u"end.txt", Bytes(3, 'e'));
    return SaveBytes(b.Build(), dir);
}

// ---- ext4 -----------------------------------------------------------------

// A small ext4 volume with one file; `patch` edits that file's inode.
fs::path Ext4WithInode(const fs::path& dir, const std::function<void(std::uint8_t*)>& patch) {
    // mke2fs -d fills a 4 MiB ext4 image with 1024-byte blocks from this folder. keep.txt stays
    // intact, so part of the volume is still readable after the patch.
    fs::create_directories(dir / "root");
    test::WriteFileBytes(dir / "root" / "file.bin", Bytes(5000, 'e'));
    test::WriteFileBytes(dir / "root" / "keep.txt", Bytes(10, 'k'));
    fs::path image = dir / "ext4.img";
    test::MustRun("mke2fs -q -F -t ext4 -b 1024 -d " + Quote((dir / "root").string()) + " " +
                  Quote(image.string()) + " 4M");
    // debugfs imap reports the block holding the inode and its offset in that block.
    auto r = test::Run("debugfs -R 'imap /file.bin' " + Quote(image.string()) + " 2>/dev/null");
    std::smatch m;
    std::regex located("block (\\d+), offset (0x[0-9a-fA-F]+)");
    EXPECT_TRUE(std::regex_search(r.output, m, located)) << r.output;
    // The byte position is block × 1024 plus the hex offset: block 5 with offset 0x100 gives 5376.
    std::size_t at = std::stoull(m[1]) * 1024 + std::stoull(m[2], nullptr, 16);
    Bytes bytes = test::ReadFileBytes(image);
    patch(&bytes[at]);
    test::WriteFileBytes(image, bytes);
    return image;
}

fs::path Ext4LyingExtents(const fs::path& dir) {
    // The magic at the start of the header is left as written, so the header is still taken for an
    // extent header while its counts lie.
    return Ext4WithInode(dir, [](std::uint8_t* inode) {
        std::uint8_t* header = inode + 40;  // i_block holds the extent header
        PutLe16(header + 2, 0xFFFF);        // entries
        PutLe16(header + 4, 0xFFFF);        // maximum
        PutLe16(header + 6, 0xFFFF);        // depth
    });
}

fs::path Ext4HugeSize(const fs::path& dir) {
    return Ext4WithInode(dir, [](std::uint8_t* inode) {
        // Offsets 4 and 108 are the low and high halves of the inode's size. Together they claim
        // 2^64 - 1 bytes.
        PutLe32(inode + 4, 0xFFFFFFFF);
        PutLe32(inode + 108, 0xFFFFFFFF);
    });
}

fs::path Ext4BlockShift(const fs::path& dir) {
    fs::path image = Ext4WithInode(dir, [](std::uint8_t*) {});
    // The superblock starts at byte 1024, and its field at 24 is the log of the block size (1024
    // << value). 0xFFFF makes that shift absurd. This row names no message, so the test accepts
    // either a message or a finished scan.
    test::PatchFile(image, 1024 + 24, {0xFF, 0xFF, 0x00, 0x00});
    return image;
}

// ---- NTFS -----------------------------------------------------------------

fs::path SaveNtfs(const test::NtfsImageBuilder& b, const fs::path& dir,
                  const std::function<void(Bytes&)>& patch = {}) {
    Bytes image = b.Build();
    // The patch runs on the built bytes before they are written, which is the only way to break
    // what the builder keeps consistent.
    if (patch) patch(image);
    test::WriteFileBytes(dir / "ntfs.img", image);
    return dir / "ntfs.img";
}

// Runlists that map one cluster again and again, that leave the volume, that
// run backwards before cluster 0; the MFT's own runlist maps itself twice.
fs::path NtfsLoopingRunlists(const fs::path& dir) {
    test::NtfsImageBuilder b;
    const std::uint64_t lcn = b.Allocate(1);
    // 500 runs, each mapping the same single cluster, behind a size of 500 × 4096 = 2048000 bytes.
    std::vector<test::NtfsRunSpec> again(500, {static_cast<std::int64_t>(lcn), 1});
    test::NtfsRecordBuilder loop = b.FileRecord(5, u"loop.bin");
    loop.NonResident(0x80, u"", again, 500 * 4096);
    b.SetRecord(16, loop);
    test::NtfsRecordBuilder outside = b.FileRecord(5, u"outside.bin");
    // The first run is real; the second starts at cluster 2^30, far past the volume.
    outside.NonResident(0x80, u"", {{static_cast<std::int64_t>(lcn), 1}, {1 << 30, 8}}, 9 * 4096);
    b.SetRecord(17, outside);
    test::NtfsRecordBuilder huge = b.FileRecord(5, u"longrun.bin");
    // A single run of 2^39 clusters starting at cluster 2, behind a size of 2^63 - 1.
    huge.NonResident(0x80, u"", {{2, 1ull << 39}}, kAllOnes >> 1);
    b.SetRecord(18, huge);
    test::NtfsRecordBuilder mft(1, 1);
    mft.Resident(0x30, u"", test::NtfsFileNameValue(test::NtfsRef(5, 5), u"$MFT", 3))
        .NonResident(0x80, u"", std::vector<test::NtfsRunSpec>(4000, {2, 16}), kAllOnes >> 1);
    b.SetRecord(0, mft);
    return SaveNtfs(b, dir);
}

// Attributes whose lengths, name offsets and value lengths leave the record.
fs::path NtfsAttributesPastTheRecord(const fs::path& dir) {
    test::NtfsImageBuilder b;
    // Each pair is an offset into an attribute header and the lie written there. In the NTFS
    // header, 4 is the total length, 10 the name offset, 16 the resident value length and 20 the
    // value offset. A length of 0 would stop a walk that advances by length from moving.
    const std::vector<std::pair<std::size_t, std::uint32_t>> lies = {
        {4, 0xFFFFFFF0}, {4, 0}, {10, 0xFFF0}, {16, 0x7FFFFFFF}, {20, 0xFFFF}, {32, 0xFFFF}};
    std::uint64_t number = 16;
    for (const auto& [at, value] : lies) {
        // A throwaway record built only to take the bytes of one named resident $DATA attribute
        // from it.
        Bytes attribute = test::NtfsRecordBuilder()
                              .Resident(0x80, u"s", Bytes(40, 'x'))
                              .Build(0, 1024)  // an attribute's bytes out of a record
            ;
        // The first attribute of that record, with one field lying.
        const std::size_t first = Le16(&attribute[20]);
        Bytes lying(attribute.begin() + static_cast<std::ptrdiff_t>(first),
                    attribute.begin() + static_cast<std::ptrdiff_t>(first + 88));
        // The fields at 10, 20 and 32 are written as 16 bits; the others as 32.
        if (at == 10 || at == 20 || at == 32)
            PutLe16(&lying[at], static_cast<std::uint16_t>(value));
        else
            PutLe32(&lying[at], value);
        test::NtfsRecordBuilder r =
            b.FileRecord(5, u"lying" + std::u16string(1, u'0' + number % 10));
        r.Raw(lying);
        b.SetRecord(number++, r);
    }
    // An attribute list that names itself and records past the MFT.
    Bytes list;
    for (const Bytes& e :
         {test::NtfsAttributeListEntry(0x80, u"", 0, test::NtfsRef(30, 1), 0),
          test::NtfsAttributeListEntry(0x80, u"", 4, test::NtfsRef(1ull << 40, 1), 0),
          test::NtfsAttributeListEntry(0x30, u"", 0, test::NtfsRef(31, 1), 0)})
        list.insert(list.end(), e.begin(), e.end());
    test::NtfsRecordBuilder self = b.FileRecord(5, u"selfish.bin");
    self.Resident(0x20, u"", list).NonResident(0x80, u"", {{3, 2}}, 8192);
    b.SetRecord(30, self);
    test::NtfsRecordBuilder back(1, 1, test::NtfsRef(30, 1));
    back.Resident(0x30, u"", test::NtfsFileNameValue(test::NtfsRef(30, 1), u"back", 1))
        .Resident(0x20, u"", list);
    b.SetRecord(31, back);
    return SaveNtfs(b, dir);
}

// Every user record and the root's index block torn.
fs::path NtfsFixupMismatches(const fs::path& dir) {
    test::NtfsImageBuilder b;
    // Records 16 to 39, 24 files in all, each under the same name in the root.
    for (std::uint64_t n = 16; n < 40; ++n) b.AddFile(n, 5, u"torn.txt", Bytes(10, 't'));
    return SaveNtfs(b, dir, [&b](Bytes& image) {
        // Bytes 510-511 end the record's first sector, and the update sequence is checked there.
        // XOR with 0x5A changes the byte whatever it held, so every record fails its check.
        for (std::uint64_t n = 16; n < 40; ++n) image[b.RecordOffset(n) + 510] ^= 0x5A;
    });
}

// Sizes of 2^63 and more: data, initialized and allocated sizes, a name's size,
// the records a compression unit claims.
fs::path NtfsHugeSizes(const fs::path& dir) {
    test::NtfsImageBuilder b;
    const std::uint64_t lcn = b.Allocate(1);
    b.WriteClusters(lcn, Bytes(4096, 'h'));
    test::NtfsRecordBuilder data = b.FileRecord(5, u"huge.bin");
    // One real cluster behind a data size of 2^63.
    data.NonResident(0x80, u"", {{static_cast<std::int64_t>(lcn), 1}}, 1ull << 63);
    b.SetRecord(16, data);
    test::NtfsRecordBuilder all = b.FileRecord(5, u"allones.bin");
    all.NonResident(0x80, u"", {{static_cast<std::int64_t>(lcn), 1}}, kAllOnes, 0, 0, 0, kAllOnes);
    b.SetRecord(17, all);
    test::NtfsRecordBuilder unit = b.FileRecord(5, u"unit.bin");
    unit.NonResident(0x80, u"", {{static_cast<std::int64_t>(lcn), 1}, {-1, 15}}, 1ull << 62, 0x0001,
                     0, 0xFFFF);
    b.SetRecord(18, unit);
    // Record 19 holds only a $FILE_NAME, whose size is all ones, and no $DATA.
    test::NtfsRecordBuilder named(1, 1);
    named.Resident(0x30, u"",
                   test::NtfsFileNameValue(test::NtfsRef(5, 5), u"named", 1, 0, kAllOnes));
    b.SetRecord(19, named);
    return SaveNtfs(b, dir);
}

fs::path NtfsNames(const fs::path& dir) {
    test::NtfsImageBuilder b;
    std::uint64_t number = 16;
    for (const auto& name : kHostileNames) b.AddFile(number++, 5, name, Bytes(5, 'n'));
    // As with HFS+, a folder named ".." with a child, under the NTFS root (record 5).
    b.AddFolder(number, 5, u"..");
    b.AddFile(number + 1, number, u"inner", Bytes(5, 'i'));
    return SaveNtfs(b, dir);
}

const Row kRows[] = {
    {"FatChainAndFolderOutsideTheVolume", "FAT32", RecoveryMode::Standard, FatChainOutside},
    {"FatClusterSizeZero", "FAT32", RecoveryMode::Standard,
     [](const fs::path& d) { return FatClusterSize(d, 0, 512); }, "not in Fat32 Format"},
    {"FatSectorSizeZero", "FAT32", RecoveryMode::Standard,
     [](const fs::path& d) { return FatClusterSize(d, 1, 0); }, "not in Fat32 Format"},
    {"FatClusterSizeAbsurd", "FAT32", RecoveryMode::Standard,
     [](const fs::path& d) { return FatClusterSize(d, 0xFF, 0x8000); }, "not in Fat32 Format"},
    {"FatHostileNames", "FAT32", RecoveryMode::Standard, FatNames},
    {"FatHundredThousandLevels", "FAT32", RecoveryMode::Standard, FatDeep},
    {"ExFatLyingNameLengthsCountsAndSizes", "exFAT", RecoveryMode::Standard, ExFatLyingSets},
    {"ExFatClusterShiftAbsurd", "exFAT", RecoveryMode::Standard,
     [](const fs::path& d) { return ExFatShift(d, 9, 0xFF); }, "not"},
    {"ExFatSectorShiftZero", "exFAT", RecoveryMode::Standard,
     [](const fs::path& d) { return ExFatShift(d, 0, 0); }, "not"},
    {"ExFatHostileNames", "exFAT", RecoveryMode::Standard, ExFatNames},
    {"HfsLyingSizes", "HFS+", RecoveryMode::Standard, HfsLyingSizes},
    {"HfsLyingSizesDeep", "HFS+", RecoveryMode::Deep, HfsLyingSizes},
    {"HfsCyclicOverflowRecords", "HFS+", RecoveryMode::Standard, HfsCyclicOverflow},
    {"HfsHostileNames", "HFS+", RecoveryMode::Standard, HfsNames},
    {"HfsHundredThousandLevels", "HFS+", RecoveryMode::Standard, HfsDeep},
    {"Ext4LyingExtentHeader", "extX", RecoveryMode::Standard, Ext4LyingExtents},
    {"Ext4SizeAllOnes", "extX", RecoveryMode::Standard, Ext4HugeSize},
    {"Ext4BlockShiftAbsurd", "extX", RecoveryMode::Standard, Ext4BlockShift},
    {"NtfsRunlistsThatLoopOrLeaveTheVolume", "NTFS", RecoveryMode::Standard, NtfsLoopingRunlists},
    {"NtfsAttributeLengthsPastTheRecord", "NTFS", RecoveryMode::Standard,
     NtfsAttributesPastTheRecord},
    {"NtfsFixupMismatches", "NTFS", RecoveryMode::Standard, NtfsFixupMismatches},
    {"NtfsSizesOfTwoToThe63", "NTFS", RecoveryMode::Standard, NtfsHugeSizes},
    {"NtfsHostileNames", "NTFS", RecoveryMode::Standard, NtfsNames},
    {"NtfsBootSectorsLost", "NTFS", RecoveryMode::Standard,
     [](const fs::path& d) {
         return SaveNtfs(test::NtfsImageBuilder(), d, [](Bytes& image) {
             // Fills the first and last 512 bytes with 0xFF. NTFS keeps a backup boot sector at
             // the volume end, so both copies are lost and the scan must say "not in NTFS Format".
             std::fill(image.begin(), image.begin() + 512, 0xFF);
             std::fill(image.end() - 512, image.end(), 0xFF);
         });
     },
     "not in NTFS Format"},
};

// Every file and folder below `folder`, or a failure when there are more than
// `limit` (a walk that does not end).
std::int64_t CountEntries(const FileSystemScanner& scanner, EntryKey folder, std::int64_t limit) {
    // Walks with an explicit stack rather than recursion, so the 100000-level images cost no
    // stack. The limit is checked once per folder, not once per child. A folder graph that loops
    // stops soon after passing the limit, and the returned count then exceeds it.
    std::int64_t count = 0;
    std::vector<EntryKey> pending{folder};
    while (!pending.empty() && count <= limit) {
        EntryKey current = pending.back();
        pending.pop_back();
        for (EntryKey child : scanner.Children(current)) {
            ++count;
            // Only entries the scanner would save as folders are descended into.
            if (scanner.IsSaveFolder(child)) pending.push_back(child);
        }
    }
    return count;
}

// Whatever is below `fence` must be below `fence`/out; returns the largest file.
std::uintmax_t CheckFence(const fs::path& fence) {
    // At depth 0 only "out" may exist, so anything written beside it fails the test. The largest
    // regular file is returned for the caller to compare with the image size: no lying size may
    // produce more output than the image holds.
    std::uintmax_t largest = 0;
    for (auto it = fs::recursive_directory_iterator(fence);
         it != fs::recursive_directory_iterator(); ++it) {
        if (it.depth() == 0) {
            EXPECT_EQ(it->path().filename(), "out");
        }
        if (it->is_regular_file()) largest = std::max(largest, it->file_size());
    }
    return largest;
}

class Hostile : public ::testing::TestWithParam<Row> {};

TEST_P(Hostile, EndsWithAMessageOrFewerEntriesInsideTheOutputFolder) {
    const Row& row = GetParam();
    test::TempDir dir;
    fs::path image = row.make(dir.path());
    // Image makers record problems with EXPECT, for example a name not found or debugfs output
    // that does not match. This stops before a broken image is scanned.
    ASSERT_FALSE(HasFailure());
    const auto imageBytes = fs::file_size(image);
    // Taken before either pass. It is compared at the end to prove that neither the scan interface
    // nor the command line wrote to the image.
    const std::string before = test::FileHash(image);

    // Through the scan interface.
    {
        FileReadSeek reader;
        ASSERT_TRUE(reader.Open(image.string()));
        test::RecordingReporter reporter;
        WorkerControl control;
        ScanContext context;
        context.reporter = &reporter;
        context.control = &control;
        ScanSession session(context);
        ScanTarget target;
        // The volume list gives whole MiB.
        target.volume =
            VolumeView(&reader, 0, static_cast<std::int64_t>((imageBytes / 1048576 + 1) * 1048576));
        target.fileSystem = row.label;
        ScanOutcome outcome = session.Run(target, row.mode);
        std::string messages;
        for (const auto& m : reporter.messages) messages += m + "\n";
        // Status lines count as well, so a reason given only as a status still satisfies the
        // message checks.
        for (const auto& m : reporter.statuses) messages += m + "\n";
        if (row.message) {
            EXPECT_NE(messages.find(row.message), std::string::npos) << messages;
        }
        // Only a finished scan with a scanner is walked and saved. Any other ending must have left
        // at least one message.
        if (outcome == ScanOutcome::Done && session.Scanner()) {
            FileSystemScanner& scanner = *session.Scanner();
            // The deep images hold about 100000 entries, so a count above a million means the walk
            // did not end.
            EXPECT_LE(CountEntries(scanner, scanner.RootEntry(), 1000000), 1000000);
            test::TempDir fence;
            fs::create_directory(fence / "out");
            // Saves everything from the root into the fence's "out" folder, whatever the names or
            // sizes claim.
            SaveFolder(scanner, scanner.RootEntry(), fence / "out", session.Context());
            EXPECT_LE(CheckFence(fence.path()), imageBytes);
        } else {
            EXPECT_FALSE(messages.empty()) << "ended without telling why";
        }
    }

    // Through the command line, with the memory it took.
    test::TempDir fence;
    const std::string volume = Quote(image.string()) + " --start-sector 0 --size-mib " +
                               std::to_string(imageBytes / 1048576 + 1) + " --as " +
                               Quote(row.label) +
                               (row.mode == RecoveryMode::Deep ? " --mode deep" : "");
    for (const std::string& command :
         {"ls -r " + volume, "recover " + volume + " --out " + Quote((fence / "out").string())}) {
        auto rss = fence / "rss";
        // /usr/bin/time -f %M -o writes the command's peak resident size in KiB to the rss file.
        // The command's own output is discarded.
        auto r = test::Run("/usr/bin/time -f %M -o " + Quote(rss.string()) + " " +
                           Quote(test::CliPath()) + " " + command + " >/dev/null 2>&1");
        EXPECT_GE(r.exitCode, 0) << command;
        // Through the shell, a code of 128 or more means the command died from a signal, as a
        // crash or sanitizer abort would.
        EXPECT_LT(r.exitCode, 128) << command << "\n" << r.output;
        // The last line holds the peak size; a line before it may tell the exit status.
        auto used = test::ReadFileBytes(rss);
        std::string text(used.begin(), used.end());
        while (!text.empty() && text.back() == '\n') text.pop_back();
        // With only one line, find_last_of returns npos; npos + 1 wraps to 0, so the whole text is
        // read. atol yields 0 for a non-number, which the next check rejects.
        long kib = std::atol(text.substr(text.find_last_of('\n') + 1).c_str());
        EXPECT_GT(kib, 0) << command;
        EXPECT_LT(kib, kMaxRssKiB) << command;
        // Removed so the next command cannot pass on a stale peak size.
        fs::remove(rss);
    }
    EXPECT_LE(CheckFence(fence.path()), imageBytes);
    EXPECT_EQ(test::FileHash(image), before);
}

INSTANTIATE_TEST_SUITE_P(Images, Hostile, ::testing::ValuesIn(kRows),
                         [](const ::testing::TestParamInfo<Row>& p) {
                             // Each row's name becomes its test name, so the names must be unique,
                             // valid gtest identifiers.
                             return std::string(p.param.name);
                         });

// A dangling link in the output folder carrying the name a file is saved under:
// the save takes another name instead of creating the link's target.
// GPT entries that end past the disk, or whose sectors overflow any byte
// count: left out, never read from or sized by.
TEST(HostileGpt, EntriesPastTheDiskOrOverflowingAreLeftOut) {
    test::TempDir dir;
    const fs::path image = dir / "gpt.img";
    // sgdisk lays out two partitions on an 8 MiB disk: sectors 2048-4095 and 4096-8191.
    test::MustRun("truncate -s 8M " + Quote(image.string()) + " && sgdisk -q -n 1:2048:4095 " +
                  "-n 2:4096:8191 " + Quote(image.string()) + " >/dev/null");
    // Entries start at sector 2, 128 bytes each: first and last sector at 32, 40.
    auto bytes = test::ReadFileBytes(image);
    // Writes a 64-bit little-endian value, the byte order of GPT fields.
    auto put64 = [&](std::size_t at, std::uint64_t v) {
        for (int i = 0; i < 8; ++i) bytes[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
    };
    // Entry 0 sits at byte 1024 (sector 2). Its last sector becomes all ones, so it ends past the
    // disk.
    put64(1024 + 40, kAllOnes);
    put64(1024 + 128 + 32, (1ull << 63) - 10);
    // Entry 1, at 1024 + 128, spans sectors 2^63 - 10 to 2^63 + 5. Its byte offset, 512 times the
    // sector, no longer fits in 64 bits.
    put64(1024 + 128 + 40, (1ull << 63) + 5);
    test::WriteFileBytes(image, bytes);
    const std::string cli = Quote(test::CliPath()) + " ";
    auto listed = test::Run(cli + "volumes --gpt --json " + Quote(image.string()) + " 2>&1");
    EXPECT_EQ(listed.exitCode, 0) << listed.output;
    // No "volume" key in the JSON means neither entry was listed.
    EXPECT_EQ(listed.output.find("\"volume\""), std::string::npos) << listed.output;
    for (const char* volume : {"0", "1"}) {
        auto read =
            test::Run(cli + "ls --gpt --volume " + volume + " " + Quote(image.string()) + " 2>&1");
        // Both entry numbers must be refused with exit 1 and "not found" instead of being read.
        EXPECT_EQ(read.exitCode, 1) << read.output;
        EXPECT_NE(read.output.find("not found"), std::string::npos) << read.output;
    }
}

TEST(HostileOutputFolder, SavesNeverWriteThroughALink) {
    struct Family {
        const char* label;
        std::function<fs::path(const fs::path& dir)> make;
    } families[] = {
        {"FAT32",
         [](const fs::path& d) {
             test::FatVolume v(d / "fat.img");
             // Cluster 50 ends its own chain, so HELLO.TXT is one cluster holding 5 bytes.
             v.SetFat(50, 0x0FFFFFFF);
             v.Short(v.RootCluster(), 0, "HELLO   TXT", 0x20, 50, 5);
             return v.Write();
         }},
        {"exFAT",
         [](const fs::path& d) {
             test::ExFatImage image(64);
             test::EntrySetSpec spec;
             spec.name = u"HELLO.TXT";
             spec.firstCluster = 10;
             spec.size = 5;
             image.PutSet(2, 0, spec);
             return Save(image, d);
         }},
        {"HFS+",
         [](const fs::path& d) {
             test::HfsImageBuilder b(512, 4096);
             b.AddFolder(2, 1, u"Vol");
             b.AddFile(16, 2, u"HELLO.TXT", Bytes(5, 'h'));
             return SaveBytes(b.Build(), d);
         }},
    };
    for (const auto& family : families) {
        SCOPED_TRACE(family.label);
        test::TempDir dir;
        fs::path image = family.make(dir.path());
        FileReadSeek reader;
        ASSERT_TRUE(reader.Open(image.string()));
        ScanSession session(ScanContext{});
        ScanTarget target = test::WholeTarget(reader, family.label);
        ASSERT_EQ(session.Run(target, RecoveryMode::Standard), ScanOutcome::Done);
        test::TempDir fence;
        fs::create_directories(fence / "out");
        fs::create_directories(fence / "outside");
        // create_symlink takes the target first: out/HELLO.TXT becomes a dangling link to
        // outside/victim, under exactly the name the save would use.
        fs::create_symlink(fence / "outside" / "victim", fence / "out" / "HELLO.TXT");
        SaveSummary summary = SaveFolder(*session.Scanner(), session.Scanner()->RootEntry(),
                                         fence / "out", session.Context());
        EXPECT_EQ(summary.written, 1);
        EXPECT_TRUE(fs::is_empty(fence / "outside"));
        // The file is still written exactly once, under the next free name, and the link's target
        // is never created.
        EXPECT_TRUE(fs::exists(fence / "out" / "HELLO (1).TXT"));
        // Handed a link as its target, the extractor itself refuses it.
        FileSystemScanner& scanner = *session.Scanner();
        std::vector<EntryKey> files = scanner.Children(scanner.RootEntry());
        ASSERT_FALSE(files.empty());
        // Saving straight to the link path must fail, and the outside folder must stay empty.
        EXPECT_FALSE(
            test::Saved(test::SaveThrough(fence / "out" / "HELLO.TXT", [&](RecoveredFile& f) {
                scanner.SaveEntry(files.back(), f);
            })));
        EXPECT_TRUE(fs::is_empty(fence / "outside"));
    }
}

}  // namespace
}  // namespace tarnwick
