// Hand-made damage on a mkfs.fat FAT32 volume: looping chains, folders that
// contain themselves, very deep trees and hostile names must end cleanly and
// never write outside the output folder.
#include <gtest/gtest.h>

#include "disk/FileReadSeek.h"
#include "scan/SaveProcedure.h"
#include "scan/ScanSession.h"
#include "tests/support/FatVolume.h"
#include "tests/support/TestSupport.h"

namespace tarnwick {
namespace {

// The FAT32 end-of-chain value. Only the low 28 bits of an entry are cluster bits.
constexpr std::uint32_t kEnd = 0x0FFFFFFF;

// Holds the reader beside the session that reads through it. Keeping Opened behind a unique_ptr
// keeps the reader at one address for as long as the session exists.
struct Opened {
    FileReadSeek reader;
    std::unique_ptr<ScanSession> session;
    FileSystemScanner& scanner() { return *session->Scanner(); }
};

// Uses EXPECT rather than ASSERT, because gtest's ASSERT macros need a void function. A failure is
// recorded and the test still goes on.
std::unique_ptr<Opened> ScanImage(const std::filesystem::path& image) {
    auto opened = std::make_unique<Opened>();
    EXPECT_TRUE(opened->reader.Open(image.string()));
    opened->session = std::make_unique<ScanSession>(ScanContext{});
    ScanTarget target = test::WholeTarget(opened->reader, "FAT32");
    EXPECT_EQ(opened->session->Run(target, RecoveryMode::Standard), ScanOutcome::Done);
    return opened;
}

// Names come back in Children order, so comparing the lists also checks the order of the listing.
std::vector<std::string> ChildNames(const FileSystemScanner& scanner, EntryKey folder) {
    std::vector<std::string> names;
    for (EntryKey child : scanner.Children(folder)) names.push_back(scanner.Name(child));
    return names;
}

TEST(FatDamage, LoopingRootChainListsEachClusterOnce) {
    test::TempDir dir;
    test::FatVolume volume(dir / "crafted.img");
    std::uint32_t root = volume.RootCluster();
    // The root's chain and cluster 30 point at each other, so a naive walk of the chain would
    // never end.
    volume.SetFat(root, 30);
    volume.SetFat(30, root);
    // A full first cluster, so the listing goes on into the chain.
    std::vector<std::string> expected;
    // Sixteen 32-byte entries fill a 512-byte cluster. Each short name is 8 padded characters plus
    // a 3-character extension, and "A10     TXT" is listed as "A10.TXT".
    for (int i = 0; i < 16; ++i) {
        std::string name = "A" + std::to_string(10 + i) + "     TXT";
        volume.Short(root, i, name.c_str(), 0x20, 0);
        expected.push_back("A" + std::to_string(10 + i) + ".TXT");
    }
    // This entry is reached only by following root to 30. The walk must then stop when cluster 30
    // points back to the root.
    volume.Short(30, 0, "B       TXT", 0x20, 0);
    expected.push_back("B.TXT");
    auto opened = ScanImage(volume.Write());
    // Key 0 is the root. Each cluster's entries must appear exactly once.
    EXPECT_EQ(ChildNames(opened->scanner(), 0), expected);
}

TEST(FatDamage, FoldersPointingAtThemselvesOrTheirParentEnd) {
    test::TempDir dir;
    test::FatVolume volume(dir / "crafted.img");
    std::uint32_t root = volume.RootCluster();
    volume.Short(root, 0, "SUB        ", 0x10, 40);
    // Parent 0 in ".." means the root, so SUB's own entries start at slot 2.
    volume.DotEntries(40, 0);
    // SELF points back at its own folder's cluster 40, and UP at the root's cluster. Both are
    // cycles the walk must cut.
    volume.Short(40, 2, "SELF       ", 0x10, 40);
    volume.Short(40, 3, "UP         ", 0x10, root);
    volume.Short(40, 4, "X       TXT", 0x20, 0);
    auto opened = ScanImage(volume.Write());
    auto& scanner = opened->scanner();
    auto top = scanner.Children(0);
    ASSERT_EQ(top.size(), 1u);
    // Folder short names are shaped as file names are.
    EXPECT_EQ(ChildNames(scanner, top[0]), (std::vector<std::string>{"SELF", "UP", "X.TXT"}));
    // SELF and UP are listed as folders but must not be expanded again, and X.TXT is a file.
    for (EntryKey child : scanner.Children(top[0])) EXPECT_FALSE(scanner.HasChildren(child));
}

TEST(FatDamage, VeryDeepTreeIsWalkedListedAndSavedWithoutRecursion) {
    test::TempDir dir;
    test::FatVolume volume(dir / "crafted.img");
    // 5000 nested folders in clusters 100 to 5099, each one's ".." naming the cluster before it.
    // The first names 0, the root.
    constexpr std::uint32_t kDepth = 5000;
    constexpr std::uint32_t kFirst = 100;
    volume.Short(volume.RootCluster(), 0, "D          ", 0x10, kFirst);
    for (std::uint32_t i = 0; i < kDepth; ++i) {
        std::uint32_t cluster = kFirst + i;
        volume.DotEntries(cluster, i == 0 ? 0 : cluster - 1);
        if (i + 1 < kDepth)
            volume.Short(cluster, 2, "D          ", 0x10, cluster + 1);
        else
            volume.Short(cluster, 2, "END     TXT", 0x20, 0);
    }
    auto opened = ScanImage(volume.Write());
    auto& scanner = opened->scanner();
    EntryKey at = 0;
    EntryKey deep = kNoEntry;
    std::uint32_t depth = 0;
    // The walk uses a loop, not recursion, and each level must hold exactly one child. It stops at
    // the first entry that is not a folder.
    while (true) {
        auto children = scanner.Children(at);
        ASSERT_EQ(children.size(), 1u) << "at depth " << depth;
        at = children[0];
        if (!scanner.IsFolder(at)) break;
        // Depth 4000 is remembered, which leaves 1000 folder levels below `deep`.
        if (++depth == kDepth - 1000) deep = at;
    }
    // Depth counts folders only: 5000 "D" levels above END.TXT.
    EXPECT_EQ(depth, kDepth);
    EXPECT_EQ(scanner.Name(at), "END.TXT");
    EXPECT_EQ(CountFiles(scanner, 0), 1);
    // The last thousand levels still fit in a path: recreated, file written.
    test::TempDir out;
    // Saving from `deep` recreates 1000 nested "D" folders. The path is about 1000 × 2 + 7 = 2007
    // characters.
    SaveSummary summary = SaveFolder(scanner, deep, out.path(), opened->session->Context());
    EXPECT_EQ(summary.written, 1);
}

TEST(FatDamage, HostileNamesStayInsideTheOutputFolder) {
    test::TempDir dir;
    test::FatVolume volume(dir / "crafted.img");
    std::uint32_t root = volume.RootCluster();
    // Cluster 50 is a one-cluster chain shared by every file below, each with a size of 5 bytes.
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
        // A long-name slot must sit directly before its short entry, so each file takes two
        // consecutive slots.
        volume.Long(root, index++, h.name, h.short11);
        volume.Short(root, index++, h.short11, 0x20, 50, 5);
    }
    // A folder whose long name climbs out, with a file inside.
    volume.Long(root, index++, u"..", "UPDIR      ");
    // UPDIR is a folder in cluster 60 whose long name is "..".
    volume.Short(root, index++, "UPDIR      ", 0x10, 60);
    volume.DotEntries(60, 0);
    volume.Short(60, 2, "INNER   TXT", 0x20, 50, 5);
    auto opened = ScanImage(volume.Write());
    test::TempDir parent;
    auto out = parent.path() / "out";
    std::filesystem::create_directory(out);
    SaveSummary summary = SaveFolder(opened->scanner(), 0, out, opened->session->Context());
    // Five files: the four with hostile names plus INNER.TXT.
    EXPECT_EQ(summary.written, 5);
    std::size_t inside = 0;
    // The parent folder, not `out`, is walked so that anything written beside `out` is seen. Such
    // an item's path relative to `out` would begin with "..".
    for (const auto& item : std::filesystem::recursive_directory_iterator(parent.path())) {
        auto relative = std::filesystem::relative(item.path(), out);
        EXPECT_NE(relative.begin()->string(), "..") << item.path();
        ++inside;
    }
    // Seven items in the parent means nothing else was created anywhere under it.
    EXPECT_EQ(inside, 1u + 6u);  // out, five files, one folder
}

TEST(FatDamage, LoopingFileChainWithHugeSizeEnds) {
    test::TempDir dir;
    test::FatVolume volume(dir / "crafted.img");
    std::uint32_t root = volume.RootCluster();
    // The size is 0xFFFFFFFF, the largest a 32-bit size field can hold, on a chain of two clusters
    // that loop.
    volume.Short(root, 0, "BIG     BIN", 0x20, 70, 0xFFFFFFFF);
    volume.SetFat(70, 71);
    volume.SetFat(71, 70);
    auto opened = ScanImage(volume.Write());
    test::TempDir out;
    SaveResult written = test::SaveThrough(
        out / "big", [&](RecoveredFile& f) { opened->scanner().SaveEntry(1, f); });
    // The loop is cut: what came out is kept, and said to be incomplete.
    EXPECT_EQ(written.status, SaveStatus::Incomplete);
    // The output is bounded by the looping clusters, not by the 4 GiB size the entry claims.
    EXPECT_LE(written.bytes, 4u * 512u);
}

}  // namespace
}  // namespace tarnwick
