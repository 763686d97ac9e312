// Advanced recovery of damaged FAT12, FAT16 and FAT32 volumes made from healthy
// mkfs.fat + mtools images: boot sectors wiped, the volume formatted again
// over its files, a folder whose parent entry is gone. Files must come back
// under their folders or under "ORPHAN ENTRY", with their contents where the
// clusters are intact.
#include <gtest/gtest.h>

#include <fstream>

#include "core/Bytes.h"
#include "fs/fat/FatBootSector.h"
#include "tests/fat/FatAdvancedSupport.h"

namespace tarnwick::test {
namespace {

std::vector<std::uint8_t> Zeros(std::size_t n) {
    return std::vector<std::uint8_t>(n, 0);
}

FatGeometry GeometryOf(const std::filesystem::path& image) {
    std::vector<std::uint8_t> sector(512);
    std::ifstream(image, std::ios::binary).read(reinterpret_cast<char*>(sector.data()), 512);
    auto g = ParseFatBootSector(sector.data());
    EXPECT_TRUE(g.has_value());
    return g.value_or(FatGeometry{});
}

// Without folders to read it from, the FAT12/16 search places the fixed root
// after two FATs sized for the whole volume and eight reserved sectors; ten
// reserved sectors without alignment give mkfs.fat's 16 MiB volume that layout.
const char* kFormulaLayout = "-a -R 10";

// The names a file may be listed under: the recycle bin's long name starts
// with '$', which the slot tests do not take, so the folder may keep its short
// name; FAT32 gives the recycled files back their names from the "$I" files.
std::vector<std::string> Alternatives(const std::string& path, bool fat32) {
    std::vector<std::string> out{path};
    const std::string bin = "$Recycle.Bin/";
    if (path.rfind(bin, 0) != 0) return out;
    std::string rest = path.substr(bin.size());
    if (fat32 && rest == "$RABC123.txt") rest = "report.txt";
    if (fat32 && rest == "S-1-5-21-1000/$RXYZ.pdf") rest = "S-1-5-21-1000/plan.pdf";
    out = {bin + rest, "$RECYCLE.BIN/" + rest};
    return out;
}

struct DamageCase {
    const char* name;
    int fatBits;
    const char* layout;   // further mkfs.fat options
    bool formattedAgain;  // mkfs.fat run again over the written volume
    // Paths (or their leading parts) not looked for. Files of the root are
    // found only by the slot test, which does not take FAT32 files without
    // contents or files without the archive bit; names beginning with '$' are
    // found only when their folder is walked.
    std::vector<std::string> notExpected;
    bool loseDocuments = false;  // the root's entry of "Documents" wiped
    // Where "Documents/Reports 2020/ONE.TXT" must be listed.
    std::string placed;
};

// Wipes the root's entry of "Documents" (its long-name slot and short entry).
void WipeDocumentsEntry(const FatFixture& fx, const FatGeometry& g) {
    std::vector<std::uint8_t> bytes = ReadFileBytes(fx.image);
    std::uint64_t root = g.type == FatType::Fat32 ? g.dataStart : g.rootStart;
    for (std::uint64_t at = root; at < root + 64 * 32; at += 32) {
        if (std::string(bytes.begin() + at, bytes.begin() + at + 6) != "DOCUME") continue;
        PatchFile(fx.image, static_cast<std::int64_t>(at - 32), Zeros(64));
        return;
    }
    ADD_FAILURE() << "no entry of Documents in the root";
}

void PrintTo(const DamageCase& c, std::ostream* os) {
    *os << c.name;
}

class DamagedVolume : public ::testing::TestWithParam<DamageCase> {};

TEST_P(DamagedVolume, FilesComeBackWithTheirContents) {
    const DamageCase& c = GetParam();
    TempDir dir;
    FatFixture fx = MakeFatFixture(dir.path(), c.fatBits, "", c.layout);
    FatGeometry g = GeometryOf(fx.image);
    if (c.fatBits != 32) {
        // Whether the layout is the one the fixed placement assumes.
        std::uint64_t n = std::filesystem::file_size(fx.image) / fx.clusterSize;
        std::uint64_t r = 2 * n + 512 - (2 * n) % 512;
        EXPECT_EQ(g.rootStart == 2 * (r + 2048), c.layout == std::string(kFormulaLayout));
    }
    if (c.formattedAgain)
        MustRun("mkfs.fat " + fx.mkfsOptions + " " + Quote(fx.image.string()) + " >/dev/null");
    else
        PatchFile(fx.image, 0, Zeros(512));
    // FAT32 keeps a backup boot sector at sector 6.
    if (!c.formattedAgain && c.fatBits == 32) PatchFile(fx.image, 6 * 512, Zeros(512));
    if (c.loseDocuments) WipeDocumentsEntry(fx, g);
    int spc = static_cast<int>(fx.clusterSize / 512);
    const char* label = c.fatBits == 32 ? "FAT32" : c.fatBits == 16 ? "FAT16" : "FAT12";
    auto run = RunAdvanced(fx.image, label, spc, c.formattedAgain);
    ASSERT_EQ(run->outcome, ScanOutcome::Done);
    auto paths = RecoveredPaths(run->scanner());
    ASSERT_EQ(paths.count("ORPHAN ENTRY"), 1u);
    std::string listing;
    for (const auto& [path, key] : paths) listing += path + "\n";
    EXPECT_EQ(paths.count(c.placed), 1u) << listing;
    for (const FatFixtureFile& file : fx.files) {
        if (file.deleted) continue;
        bool skip = false;
        for (const std::string& n : c.notExpected) skip = skip || file.path.rfind(n, 0) == 0;
        if (skip) continue;
        // After a new format the FAT is empty: only files whose clusters were
        // consecutive read back whole.
        bool intact = file.contentsKnown && !(c.formattedAgain && file.path == "frag/D.BIN");
        // A new format empties the root: its files are gone.
        if (c.formattedAgain && file.path.find('/') == std::string::npos) continue;
        std::vector<EntryKey> keys;
        for (const std::string& path : Alternatives(file.path, c.fatBits == 32))
            for (EntryKey key : FindRecovered(paths, path)) keys.push_back(key);
        EXPECT_FALSE(keys.empty()) << file.path << " not in\n" << listing;
        if (intact && !keys.empty()) {
            EXPECT_TRUE(SomeSavesAs(run->scanner(), keys, file.bytes, dir / "out.bin"))
                << file.path;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, DamagedVolume,
                         ::testing::Values(DamageCase{"Fat32BootWiped",
                                                      32,
                                                      "",
                                                      false,
                                                      {"EMPTY.DAT", "HIDDEN.SYS"},
                                                      false,
                                                      "Documents/Reports 2020/ONE.TXT"},
                                           DamageCase{"Fat32NoLabelBootWiped",
                                                      32,
                                                      "-n 'NO NAME'",
                                                      false,
                                                      {"EMPTY.DAT", "HIDDEN.SYS"},
                                                      false,
                                                      "Documents/Reports 2020/ONE.TXT"},
                                           DamageCase{"Fat32FormattedAgain",
                                                      32,
                                                      "",
                                                      true,
                                                      {"$Recycle.Bin/"},
                                                      false,
                                                      "ORPHAN ENTRY/Reports 2020/ONE.TXT"},
                                           DamageCase{"Fat32ParentLost",
                                                      32,
                                                      "",
                                                      false,
                                                      {"EMPTY.DAT", "HIDDEN.SYS"},
                                                      true,
                                                      "ORPHAN ENTRY/Reports 2020/ONE.TXT"},
                                           DamageCase{"Fat16BootWiped",
                                                      16,
                                                      "",
                                                      false,
                                                      {"HIDDEN.SYS"},
                                                      false,
                                                      "Documents/Reports 2020/ONE.TXT"},
                                           DamageCase{"Fat16FormattedAgain",
                                                      16,
                                                      "",
                                                      true,
                                                      {"$Recycle.Bin/"},
                                                      false,
                                                      "ORPHAN ENTRY/Reports 2020/ONE.TXT"},
                                           DamageCase{"Fat16ParentLost",
                                                      16,
                                                      "",
                                                      false,
                                                      {"HIDDEN.SYS"},
                                                      true,
                                                      "ORPHAN ENTRY/Reports 2020/ONE.TXT"},
                                           DamageCase{"Fat16Unaligned1ReservedBootWiped",
                                                      16,
                                                      "-a -R 1",
                                                      false,
                                                      {"HIDDEN.SYS"},
                                                      false,
                                                      "Documents/Reports 2020/ONE.TXT"},
                                           DamageCase{"Fat16Unaligned1ReservedFormattedAgain",
                                                      16,
                                                      "-a -R 1",
                                                      true,
                                                      {"$Recycle.Bin/"},
                                                      false,
                                                      "ORPHAN ENTRY/Reports 2020/ONE.TXT"},
                                           DamageCase{"Fat16Clusters4KBootWiped",
                                                      16,
                                                      "-s 8",
                                                      false,
                                                      {"HIDDEN.SYS"},
                                                      false,
                                                      "Documents/Reports 2020/ONE.TXT"},
                                           DamageCase{"Fat16Clusters4KFormattedAgain",
                                                      16,
                                                      "-s 8",
                                                      true,
                                                      {"$Recycle.Bin/"},
                                                      false,
                                                      "ORPHAN ENTRY/Reports 2020/ONE.TXT"},
                                           DamageCase{"Fat16FixedLayoutBootWiped",
                                                      16,
                                                      kFormulaLayout,
                                                      false,
                                                      {"HIDDEN.SYS"},
                                                      false,
                                                      "Documents/Reports 2020/ONE.TXT"},
                                           DamageCase{"Fat16FixedLayoutFormattedAgain",
                                                      16,
                                                      kFormulaLayout,
                                                      true,
                                                      {"$Recycle.Bin/"},
                                                      false,
                                                      "ORPHAN ENTRY/Reports 2020/ONE.TXT"},
                                           DamageCase{"Fat16FixedLayoutParentLost",
                                                      16,
                                                      kFormulaLayout,
                                                      false,
                                                      {"HIDDEN.SYS"},
                                                      true,
                                                      "ORPHAN ENTRY/Reports 2020/ONE.TXT"},
                                           DamageCase{"Fat12BootWiped",
                                                      12,
                                                      "",
                                                      false,
                                                      {"HIDDEN.SYS"},
                                                      false,
                                                      "Documents/Reports 2020/ONE.TXT"},
                                           DamageCase{"Fat12SmallRootBootWiped",
                                                      12,
                                                      "-r 224",
                                                      false,
                                                      {"HIDDEN.SYS"},
                                                      false,
                                                      "Documents/Reports 2020/ONE.TXT"},
                                           DamageCase{"Fat12FormattedAgain",
                                                      12,
                                                      "",
                                                      true,
                                                      {"$Recycle.Bin/"},
                                                      false,
                                                      "ORPHAN ENTRY/Reports 2020/ONE.TXT"}),
                         [](const ::testing::TestParamInfo<DamageCase>& p) {
                             return std::string(p.param.name);
                         });

}  // namespace
}  // namespace tarnwick::test

namespace tarnwick::test {
namespace {

// A slice of a FAT32 volume: no boot sector, the FAT's first sector at 512
// and the data area (the root first, its label in the first slot) at 4096.
// The label fixes the data start.
TEST(DataStartFromLabel, SliceWithoutBootSectorIsRead) {
    auto run = RunAdvanced(SourceDir() / "fuzz/corpus/fatadv/fat32-relocated.bin", "FAT32", 1);
    ASSERT_EQ(run->outcome, ScanOutcome::Done);
    auto paths = RecoveredPaths(run->scanner());
    std::string listing;
    for (const auto& [path, key] : paths) listing += path + "\n";
    EXPECT_EQ(paths.count("Docs/Long Name File.bin"), 1u) << listing;
    EXPECT_EQ(paths.count("Docs/Sub Folder/small.txt"), 1u) << listing;
    auto keys = FindRecovered(paths, "Docs/Sub Folder/small.txt");
    ASSERT_FALSE(keys.empty());
    EXPECT_EQ(run->scanner().Size(keys[0]), 700u);
}

}  // namespace
}  // namespace tarnwick::test
