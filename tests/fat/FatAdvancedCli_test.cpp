// tarnwick on a FAT32 volume whose boot sectors were wiped: `candidates`
// lists the FATs and cluster sizes, `recover --mode advanced` writes the files
// back with their contents.
#include <gtest/gtest.h>

#include "tests/support/FatImages.h"
#include "tests/support/TestSupport.h"

namespace tarnwick::test {
namespace {

TEST(FatAdvancedCli, CandidatesThenRecover) {
    TempDir dir;
    FatFixture fx = MakeFatFixture(dir.path(), 32);
    PatchFile(fx.image, 0, std::vector<std::uint8_t>(512, 0));
    PatchFile(fx.image, 6 * 512, std::vector<std::uint8_t>(512, 0));
    std::string image = Quote(fx.image.string()) + " --as FAT32";

    CommandResult listed = test::Run(Quote(CliPath()) + " candidates " + image + " 2>&1");
    EXPECT_EQ(listed.exitCode, 0) << listed.output;
    EXPECT_NE(listed.output.find("FAT32_ENTRY:1"), std::string::npos) << listed.output;
    EXPECT_NE(listed.output.find("Number of FAT32-ENTRY found = 2 ."), std::string::npos);

    auto out = dir / "out";
    CommandResult recovered = test::Run(Quote(CliPath()) + " recover --mode advanced --cluster 1 " +
                                        image + " --out " + Quote(out.string()) + " 2>&1");
    ASSERT_EQ(recovered.exitCode, 0) << recovered.output;
    for (const char* path : {"Music/track01.mp3", "Documents/Reports 2020/ONE.TXT"}) {
        for (const FatFixtureFile& file : fx.files) {
            if (file.path != path) continue;
            EXPECT_EQ(ReadFileBytes(out / path), file.bytes) << path;
        }
    }
}

}  // namespace
}  // namespace tarnwick::test
