// The tree of layers of a disk: medium, volume system, volumes, what is
// nested in them, and paths through it.
#include "disk/VolumeStack.h"

#include <gtest/gtest.h>

#include <cstring>

#include "core/Bytes.h"
#include "disk/FileReadSeek.h"
#include "disk/KindRegistry.h"
#include "disk/LayerReader.h"
#include "disk/MemoryReader.h"
#include "tests/support/NestedDisk.h"
#include "tests/support/TestSupport.h"

namespace tarnwick {
namespace {

using test::Quote;
using test::SampleDisks;
using test::TempDir;

// Opens an image and builds its layer tree. scan chooses the boot-record scan instead of the table
// walk, and rc receives the builder's return code.
struct Stack {
    FileReadSeek reader;
    std::unique_ptr<VolumeNode> root;
    int rc = -1;
    explicit Stack(const std::filesystem::path& image, bool scan = false) {
        EXPECT_TRUE(reader.Open(image.string()));
        VolumeStackBuilder builder;
        builder.scan = scan;
        // The builder's partition scanner needs the medium's sector count, as in the Partition
        // tests.
        builder.partition.totalSectors = reader.TotalSectors();
        root = builder.Build(reader, image.string(), "raw image", rc);
    }
    // One line per listed volume: its path, its fileSystem and the name of the kind that matched,
    // or "-" when none did.
    std::vector<std::string> Labels() const {
        std::vector<std::string> out;
        for (const VolumeNode* v : ListedVolumes(*root))
            out.push_back(v->Path() + " " + v->record.fileSystem + " " +
                          (v->kind ? v->kind->name : "-"));
        return out;
    }
};

TEST(VolumeStack, DiskIsMediumThenItsTableThenItsVolumes) {
    for (bool scan : {false, true}) {
        SCOPED_TRACE(scan ? "scan" : "table walk");
        Stack s(SampleDisks() / (scan ? "nombr.img" : "mbr.img"), scan);
        // Both paths succeed, yet they return 0 and 1, the same codes ReadPartitionTables and
        // ScanForVolumes give.
        EXPECT_EQ(s.rc, scan ? 1 : 0);
        ASSERT_EQ(s.root->role, LayerRole::Medium);
        ASSERT_EQ(s.root->children.size(), 1u);
        EXPECT_EQ(s.root->children[0]->role, LayerRole::VolumeSystem);
        EXPECT_EQ(s.root->children[0]->description,
                  scan ? "boot-record scan" : "MBR partition table");
        // The walk of mbr.img and the scan of nombr.img give the same five volumes in the same
        // order.
        EXPECT_EQ(s.Labels(),
                  (std::vector<std::string>{"0 FAT32 fat32", "1 FAT16 fat16", "2 extX ext",
                                            "3 FAT64 exfat", "4 FAT16 fat16"}));
        // Paths name volumes by number; nothing below a file system.
        ASSERT_NE(FindVolume(*s.root, "2"), nullptr);
        EXPECT_EQ(FindVolume(*s.root, "2")->record.startSector, 120832);
        // A path may start with the volume system's short name, "mbr" or "scan", and leads to the
        // same node as the bare number.
        EXPECT_EQ(FindVolume(*s.root, scan ? "scan/2" : "mbr/2"), FindVolume(*s.root, "2"));
        // Each of these must find nothing: a number past the last volume, a path below a file
        // system, an empty path, a separator alone, a non-number, a negative number, and a number
        // with trailing characters.
        for (const char* missing : {"5", "2/1", "", "/", "x", "-1", "02x"})
            EXPECT_EQ(FindVolume(*s.root, missing), nullptr) << missing;
    }
}

TEST(VolumeStack, GptVolumeKnownByItsSuperblockKeepsItsEntrysName) {
    Stack s(SampleDisks() / "gpt.img");
    EXPECT_EQ(s.root->children[0]->description, "GUID partition table");
    // The third volume keeps the name from its GPT entry as fileSystem, while its kind comes from
    // the ext superblock.
    EXPECT_EQ(s.Labels(), (std::vector<std::string>{"0 FAT32 fat32", "1 FAT64 exfat",
                                                    "2 Linux filesystem ext", "3 HFS+ hfsplus"}));
}

TEST(VolumeStack, TableInsideAVolumeListsItsVolumesBelowIt) {
    Stack s(test::NestedSampleDisk().path);
    // The first partition of the nested image holds its own MBR table, so its node is a volume
    // system, not a file system.
    const VolumeNode* holder = FindVolume(*s.root, "0");
    ASSERT_NE(holder, nullptr);
    EXPECT_EQ(holder->role, LayerRole::VolumeSystem);
    EXPECT_EQ(holder->description, "MBR partition table");
    const VolumeNode* inner = FindVolume(*s.root, "0/1");
    ASSERT_NE(inner, nullptr);
    EXPECT_EQ(inner->record.fileSystem, "FAT16");
    // On the medium: the holding partition's start plus the inner table's.
    EXPECT_EQ(inner->record.startSector, 2048 + 2048);
    EXPECT_EQ(inner->view.Offset(), (2048 + 2048) * 512);
    EXPECT_EQ(FindVolume(*s.root, "0/2"), nullptr);
}

TEST(VolumeStack, LockedLuksVolumeIsListedWithWhatItNeeds) {
    // The fixture may fail to format a LUKS volume, and the test is skipped when it does.
    if (!test::NestedSampleDisk().hasLuks) GTEST_SKIP() << "cryptsetup could not format an image";
    Stack s(test::NestedSampleDisk().path);
    const VolumeNode* locked = FindVolume(*s.root, "1");
    ASSERT_NE(locked, nullptr);
    ASSERT_NE(locked->kind, nullptr);
    EXPECT_EQ(locked->kind->name, "luks");
    EXPECT_EQ(locked->role, LayerRole::Transform);
    EXPECT_EQ(locked->record.fileSystem, "LUKS1");
    EXPECT_NE(locked->description.find("aes-xts-plain64"), std::string::npos)
        << locked->description;
    EXPECT_EQ(locked->record.needs, "a passphrase or key file");
    // Nothing below the locked volume is read without its key, so it has no children; needs says
    // what unlocking it takes.
    EXPECT_TRUE(locked->children.empty());
}

TEST(VolumeStack, VolumeThatLooksLikeTwoFileSystemsOffersBoth) {
    // An NTFS boot sector written over the boot block of an ext2 volume (as
    // the forensic test image with both does): named NTFS, ext2 offered too.
    TempDir dir;
    const std::string ext = (dir / "ext.img").string();
    // Builds a real ext2 volume with the system's mke2fs. The NTFS boot sector written next covers
    // only the first 512 bytes, so the ext2 superblock at byte 1024 is left intact.
    test::MustRun("truncate -s 4M " + Quote(ext) + " && mke2fs -q -t ext2 " + Quote(ext));
    std::vector<std::uint8_t> bytes = test::ReadFileBytes(ext);
    bytes[0] = 0xEB;
    bytes[1] = 0x52;
    std::memcpy(bytes.data() + 3, "NTFS    ", 8);
    PutLe16(bytes.data() + 11, 512);
    // Bytes per sector 512 at offset 11 and a total of 8192 sectors at offset 40 describe 4 MiB,
    // the size of the image.
    PutLe64(bytes.data() + 40, 8192);
    MemoryReader reader(bytes);
    const std::vector<ProbeMatch> matches =
        IdentifyFileSystems(VolumeView(&reader, 0, reader.MediumBytes()));
    // The boot-sector match comes first and gives the volume its name. The ext match behind it
    // still counts as strong.
    ASSERT_GE(matches.size(), 2u);
    EXPECT_EQ(matches[0].kind->name, "ntfs");
    EXPECT_EQ(matches[1].kind->name, "ext");
    EXPECT_TRUE(matches[1].Strong());
}

// A made-up transform: its bytes are its parent's, each inverted.
class InvertingLayer : public LayerReader {
  public:
    InvertingLayer(VolumeView parent, std::int64_t bytes) : LayerReader(parent, bytes) {}
    // Reads the same offset from the parent, inverts every byte and returns whether the parent's
    // read was complete.
    bool ReadAt(std::int64_t offset, void* buffer, std::int64_t count) override {
        const bool complete = ReadParent(offset, buffer, count, offset);
        auto* bytes = static_cast<std::uint8_t*>(buffer);
        for (std::int64_t i = 0; i < count; ++i) bytes[i] = static_cast<std::uint8_t>(~bytes[i]);
        return complete;
    }
};

TEST(LayerReader, ParentsUnreadableSectorsAreUnreadableInTheLayer) {
    // Every byte of the medium is 0x0F, so any readable byte of the layer reads as 0xF0.
    std::vector<std::uint8_t> medium(64 * 512, 0x0F);
    MemoryReader source(medium);
    source.BadSectors().Add(4096 + 1024, 512);  // the layer's third sector
    // The layer starts 4096 bytes into the medium, so the bad range at 5120 is its offset 1024.
    InvertingLayer layer(VolumeView(&source, 4096, 16 * 512), 16 * 512);
    const VolumeView view(&layer, 0, layer.MediumBytes());
    std::vector<std::uint8_t> read(4 * 512);
    EXPECT_FALSE(view.Read(0, read.data(), static_cast<std::int64_t>(read.size())));
    EXPECT_EQ(read[0], 0xF0);
    EXPECT_EQ(read[1024], 0);  // unreadable: zeros, not inverted noise
    EXPECT_EQ(read[1535], 0);
    EXPECT_EQ(read[1536], 0xF0);
    // The unreadable range is given in the layer's own offsets, at 1024 for 512 bytes.
    const std::vector<ByteRange> bad = view.UnreadableWithin(0, 4 * 512);
    ASSERT_EQ(bad.size(), 1u);
    EXPECT_EQ(bad[0].offset, 1024);
    EXPECT_EQ(bad[0].length, 512);
}

}  // namespace
}  // namespace tarnwick
