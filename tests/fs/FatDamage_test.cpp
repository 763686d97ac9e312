// Hand-made damage on a mkfs.fat FAT32 volume: looping chains, folders that
// contain themselves, very deep trees and hostile names must end cleanly and
// never write outside the output folder.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>

#include "core/Bytes.h"
#include "disk/FileReadSeek.h"
#include "fs/fat/FatBootSector.h"
#include "scan/SaveProcedure.h"
#include "scan/ScanSession.h"
#include "tests/support/TestSupport.h"

namespace tarnwick {
namespace {

// FAT32 end-of-chain value. DotEntries writes it so each crafted folder is one cluster long, and
// the hostile-name test writes it to end the file chain at cluster 50.
constexpr std::uint32_t kEnd = 0x0FFFFFFF;

// Builds a FAT32 image with mkfs.fat and holds a copy of its start in memory. The FAT and
// directory edits change only that copy, so Write must come after every edit and before the image
// is scanned.
class CraftedVolume {
  public:
    explicit CraftedVolume(const test::TempDir& dir) : image_(dir / "crafted.img") {
        // The count is in 1 KiB blocks, so the image is 40 MiB. -s 1 gives one sector per cluster,
        // which is why the tests count 512-byte clusters.
        test::MustRun("mkfs.fat -C -F 32 -s 1 " + test::Quote(image_.string()) +
                      " 40960 >/dev/null");
        // Only the start is edited: boot sector, FATs and the first clusters.
        std::ifstream in(image_, std::ios::binary);
        // Only the boot sector is read first, because the geometry it holds decides how much of
        // the image to keep.
        bytes_.resize(512);
        in.read(reinterpret_cast<char*>(bytes_.data()), 512);
        geometry_ = *ParseFatBootSector(bytes_.data());
        // Keeping 6000 clusters past the data start reaches beyond the highest cluster any test
        // touches, which is 100 + 5000 - 1 = 5099 in the deep-tree test.
        bytes_.resize(geometry_.dataStart + 6000ull * geometry_.clusterSize);
        // Reads again from offset 0, so the copy holds the boot sector and FATs exactly as made.
        in.seekg(0);
        in.read(reinterpret_cast<char*>(bytes_.data()),
                static_cast<std::streamsize>(bytes_.size()));
    }
    // Writes one little-endian entry at fatStart + 4 × cluster, so cluster 30 lands at fatStart +
    // 120. Only the FAT starting at fatStart is changed.
    void SetFat(std::uint32_t cluster, std::uint32_t value) {
        PutLe32(&bytes_[geometry_.fatStart + 4ull * cluster], value);
    }
    // Data clusters are numbered from 2. For example, cluster 40, index 3 is at dataStart + 38 ×
    // clusterSize + 96. With 512-byte clusters, indexes 0 to 15 fill one cluster.
    std::uint8_t* Slot(std::uint32_t cluster, int index) {
        return &bytes_[geometry_.dataStart + (cluster - 2ull) * geometry_.clusterSize +
                       32ull * index];
    }
    void Short(std::uint32_t cluster, int index, const char* name11, std::uint8_t attributes,
               std::uint32_t first, std::uint32_t size = 0) {
        std::uint8_t* slot = Slot(cluster, index);
        std::memset(slot, 0, 32);
        std::memcpy(slot, name11, 11);
        slot[11] = attributes;
        // FAT date: year since 1980 in bits 9 to 15, month in bits 5 to 8, day in bits 0 to 4.
        PutLe16(slot + 24, (40 << 9) | (1 << 5) | 1);
        // The first cluster is split: high 16 bits at offset 20, low 16 bits at offset 26.
        PutLe16(slot + 20, static_cast<std::uint16_t>(first >> 16));
        PutLe16(slot + 26, static_cast<std::uint16_t>(first));
        PutLe32(slot + 28, size);
    }
    void Folder(std::uint32_t cluster, int index, const char* name11, std::uint32_t first) {
        // Attribute 0x10 marks a folder. Its size stays 0.
        Short(cluster, index, name11, 0x10, first);
    }
    // A folder's own cluster: "." and ".." first.
    void DotEntries(std::uint32_t cluster, std::uint32_t parent) {
        Folder(cluster, 0, ".          ", cluster);
        // A parent of 0 is how ".." names the root, so the tests pass 0 for folders directly under
        // the root.
        Folder(cluster, 1, "..         ", parent);
        SetFat(cluster, kEnd);
    }
    // One long-name slot (13 characters at most) for the short entry at index + 1.
    void Long(std::uint32_t cluster, int index, const std::u16string& name, const char* short11) {
        // Short-name checksum: rotate the sum right by one bit, then add the next byte. A reader
        // uses it to tie this long slot to the short entry that follows.
        std::uint8_t sum = 0;
        for (int i = 0; i < 11; ++i)
            sum = static_cast<std::uint8_t>(((sum & 1) << 7) + (sum >> 1) +
                                            static_cast<std::uint8_t>(short11[i]));
        std::uint8_t* slot = Slot(cluster, index);
        // 0xFF fill leaves unused character positions as 0xFFFF padding. 0x41 is sequence 1 with
        // the last-slot flag, and 0x0F is the long-name attribute.
        std::memset(slot, 0xFF, 32);
        slot[0] = 0x41;
        slot[11] = 0x0F;
        slot[12] = 0;
        slot[13] = sum;
        slot[26] = slot[27] = 0;
        static constexpr int kOffsets[] = {1, 3, 5, 7, 9, 14, 16, 18, 20, 22, 24, 28, 30};
        // Writes the name plus one 0 terminator when it is shorter than 13 characters. For "..",
        // positions 1 and 3 get '.', position 5 gets 0, and the rest stays padding.
        for (std::size_t i = 0; i <= name.size() && i < 13; ++i)
            PutLe16(slot + kOffsets[i], i < name.size() ? name[i] : 0);
    }
    std::uint32_t RootCluster() const { return geometry_.rootCluster; }
    std::filesystem::path Write() {
        // Only the edited prefix is written back over the image file.
        test::PatchFile(image_, 0, bytes_);
        return image_;
    }

  private:
    std::filesystem::path image_;
    std::vector<std::uint8_t> bytes_;
    FatGeometry geometry_;
};

// The reader is declared before the session, so the session is destroyed first. The heap
// allocation keeps the reader's address fixed while the session holds a pointer to it.
struct Opened {
    FileReadSeek reader;
    std::unique_ptr<ScanSession> session;
    FileSystemScanner& scanner() { return *session->Scanner(); }
};

std::unique_ptr<Opened> ScanImage(const std::filesystem::path& image) {
    auto opened = std::make_unique<Opened>();
    EXPECT_TRUE(opened->reader.Open(image.string()));
    opened->session = std::make_unique<ScanSession>(ScanContext{});
    ScanTarget target{&opened->reader, "FAT32", 0, opened->reader.MediumBytes(), false, {}};
    EXPECT_EQ(opened->session->Run(target, RecoveryMode::Standard), ScanOutcome::Done);
    return opened;
}

std::vector<std::string> ChildNames(const FileSystemScanner& scanner, EntryKey folder) {
    std::vector<std::string> names;
    for (EntryKey child : scanner.Children(folder)) names.push_back(scanner.Name(child));
    return names;
}

TEST(FatDamage, LoopingRootChainListsEachClusterOnce) {
    test::TempDir dir;
    CraftedVolume volume(dir);
    std::uint32_t root = volume.RootCluster();
    // The root chain loops: root, then 30, then back to root.
    volume.SetFat(root, 30);
    volume.SetFat(30, root);
    // A full first cluster, so the listing goes on into the chain.
    std::vector<std::string> expected;
    // Sixteen 32-byte entries fill the 512-byte root cluster, so the listing must go on into
    // cluster 30. Seventeen names are expected, which means the root's second visit adds nothing.
    for (int i = 0; i < 16; ++i) {
        std::string name = "A" + std::to_string(10 + i) + "     TXT";
        volume.Short(root, i, name.c_str(), 0x20, 0);
        expected.push_back("A" + std::to_string(10 + i) + ".TXT");
    }
    volume.Short(30, 0, "B       TXT", 0x20, 0);
    expected.push_back("B.TXT");
    auto opened = ScanImage(volume.Write());
    EXPECT_EQ(ChildNames(opened->scanner(), 0), expected);
}

TEST(FatDamage, FoldersPointingAtThemselvesOrTheirParentEnd) {
    test::TempDir dir;
    CraftedVolume volume(dir);
    std::uint32_t root = volume.RootCluster();
    // SUB at cluster 40 holds SELF, which points back to 40, and UP, which points at the root.
    // Both must be listed as folders without children.
    volume.Folder(root, 0, "SUB        ", 40);
    volume.DotEntries(40, 0);
    volume.Folder(40, 2, "SELF       ", 40);
    volume.Folder(40, 3, "UP         ", root);
    volume.Short(40, 4, "X       TXT", 0x20, 0);
    auto opened = ScanImage(volume.Write());
    auto& scanner = opened->scanner();
    auto top = scanner.Children(0);
    ASSERT_EQ(top.size(), 1u);
    EXPECT_EQ(ChildNames(scanner, top[0]),
              (std::vector<std::string>{"SELF       ", "UP         ", "X.TXT"}));
    for (EntryKey child : scanner.Children(top[0])) EXPECT_FALSE(scanner.HasChildren(child));
}

TEST(FatDamage, VeryDeepTreeIsWalkedListedAndSavedWithoutRecursion) {
    test::TempDir dir;
    CraftedVolume volume(dir);
    constexpr std::uint32_t kDepth = 5000;
    constexpr std::uint32_t kFirst = 100;
    volume.Folder(volume.RootCluster(), 0, "D          ", kFirst);
    // Each level takes one cluster, 100 to 5099, with "." and ".." and then either the next D or
    // END.TXT.
    for (std::uint32_t i = 0; i < kDepth; ++i) {
        std::uint32_t cluster = kFirst + i;
        volume.DotEntries(cluster, i == 0 ? 0 : cluster - 1);
        if (i + 1 < kDepth)
            volume.Folder(cluster, 2, "D          ", cluster + 1);
        else
            volume.Short(cluster, 2, "END     TXT", 0x20, 0);
    }
    auto opened = ScanImage(volume.Write());
    auto& scanner = opened->scanner();
    EntryKey at = 0;
    EntryKey deep = kNoEntry;
    std::uint32_t depth = 0;
    while (true) {
        auto children = scanner.Children(at);
        ASSERT_EQ(children.size(), 1u) << "at depth " << depth;
        at = children[0];
        if (!scanner.IsFolder(at)) break;
        // deep is the 4000th D folder.
        if (++depth == kDepth - 1000) deep = at;
    }
    EXPECT_EQ(depth, kDepth);
    EXPECT_EQ(scanner.Name(at), "END.TXT");
    EXPECT_EQ(CountFiles(scanner, 0), 1);
    // The last thousand levels still fit in a path: recreated, file written.
    test::TempDir out;
    SaveSummary summary = SaveFolder(scanner, deep, out.path(), opened->session->Context());
    EXPECT_EQ(summary.written, 1);
}

TEST(FatDamage, HostileNamesStayInsideTheOutputFolder) {
    test::TempDir dir;
    CraftedVolume volume(dir);
    std::uint32_t root = volume.RootCluster();
    volume.SetFat(50, kEnd);
    struct Hostile {
        std::u16string name;
        const char* short11;
    } names[] = {{u"../../evil", "EVIL    TXT"},
                 {u"..", "DOTDOT  TXT"},
                 {u"a/b", "AB      TXT"},
                 {u"/etc/x", "ETCX       "}};
    int index = 0;
    for (const auto& h : names) {
        volume.Long(root, index++, h.name, h.short11);
        volume.Short(root, index++, h.short11, 0x20, 50, 5);
    }
    // A folder whose long name climbs out, with a file inside.
    volume.Long(root, index++, u"..", "UPDIR      ");
    volume.Folder(root, index++, "UPDIR      ", 60);
    volume.DotEntries(60, 0);
    volume.Short(60, 2, "INNER   TXT", 0x20, 50, 5);
    auto opened = ScanImage(volume.Write());
    test::TempDir parent;
    auto out = parent.path() / "out";
    std::filesystem::create_directory(out);
    SaveSummary summary = SaveFolder(opened->scanner(), 0, out, opened->session->Context());
    EXPECT_EQ(summary.written, 5);
    std::size_t inside = 0;
    // The walk starts at the parent of out. Anything written beside out, rather than inside it,
    // gives a relative path that begins with "..".
    for (const auto& item : std::filesystem::recursive_directory_iterator(parent.path())) {
        auto relative = std::filesystem::relative(item.path(), out);
        EXPECT_NE(relative.begin()->string(), "..") << item.path();
        ++inside;
    }
    EXPECT_EQ(inside, 1u + 6u);  // out, five files, one folder
}

TEST(FatDamage, LoopingFileChainWithHugeSizeEnds) {
    test::TempDir dir;
    CraftedVolume volume(dir);
    std::uint32_t root = volume.RootCluster();
    // A size of 0xFFFFFFFF over the looping chain 70, 71, 70. The save must stop on the loop and
    // write at most four 512-byte clusters, not the claimed size.
    volume.Short(root, 0, "BIG     BIN", 0x20, 70, 0xFFFFFFFF);
    volume.SetFat(70, 71);
    volume.SetFat(71, 70);
    auto opened = ScanImage(volume.Write());
    test::TempDir out;
    auto written = opened->scanner().SaveEntry(1, out / "big");
    ASSERT_TRUE(written);
    EXPECT_LE(*written, 4u * 512u);
}

}  // namespace
}  // namespace tarnwick
