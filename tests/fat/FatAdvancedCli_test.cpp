// tarnwick on FAT volumes whose boot sectors were wiped: `candidates` lists
// the FATs and cluster sizes, `recover --mode advanced` writes the files back
// under their folders with their contents.
#include <gtest/gtest.h>

#include "tests/support/FatImages.h"
#include "tests/support/TestSupport.h"

namespace tarnwick::test {
namespace {

struct CliCase {
    const char* name;
    int fatBits;
    const char* label;
    const char* cluster;    // the --cluster pick
    const char* candidate;  // the text of the second FAT candidate
    const char* found;      // the count message
};

void PrintTo(const CliCase& c, std::ostream* os) {
    *os << c.name;
}

class FatAdvancedCli : public ::testing::TestWithParam<CliCase> {};

TEST_P(FatAdvancedCli, CandidatesThenRecover) {
    const CliCase& c = GetParam();
    TempDir dir;
    FatFixture fx = MakeFatFixture(dir.path(), c.fatBits);
    PatchFile(fx.image, 0, std::vector<std::uint8_t>(512, 0));
    if (c.fatBits == 32) PatchFile(fx.image, 6 * 512, std::vector<std::uint8_t>(512, 0));
    std::string image = Quote(fx.image.string()) + " --as " + c.label;

    CommandResult listed = test::Run(Quote(CliPath()) + " candidates " + image + " 2>&1");
    EXPECT_EQ(listed.exitCode, 0) << listed.output;
    EXPECT_NE(listed.output.find(c.candidate), std::string::npos) << listed.output;
    EXPECT_NE(listed.output.find(c.found), std::string::npos) << listed.output;

    auto out = dir / "out";
    CommandResult recovered =
        test::Run(Quote(CliPath()) + " recover --mode advanced --cluster " + c.cluster + " " +
                  image + " --out " + Quote(out.string()) + " 2>&1");
    ASSERT_EQ(recovered.exitCode, 0) << recovered.output;
    for (const char* path : {"Music/track01.mp3", "Documents/Reports 2020/ONE.TXT",
                             "Documents/Reports 2020/summary-report-final.docx"}) {
        for (const FatFixtureFile& file : fx.files) {
            if (file.path != path) continue;
            EXPECT_EQ(ReadFileBytes(out / path), file.bytes) << path;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Volumes, FatAdvancedCli,
    ::testing::Values(
        CliCase{"Fat32", 32, "FAT32", "1", "FAT32_ENTRY:1", "Number of FAT32-ENTRY found = 2 ."},
        // mkfs.fat's default FAT16 layout (four reserved sectors).
        CliCase{"Fat16", 16, "FAT16", "4", "FAT_ENTRY:1", "Number of FAT-ENTRY found = 2 ."}),
    [](const ::testing::TestParamInfo<CliCase>& p) { return std::string(p.param.name); });

}  // namespace
}  // namespace tarnwick::test
