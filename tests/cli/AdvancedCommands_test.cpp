// The candidates command and the advanced mode of ls/recover/search, end to
// end on the exFAT fixture volume with both boot sectors wiped.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <set>

#include "tests/support/TestSupport.h"

namespace tarnwick {
namespace {

using test::Quote;

// The committed exFAT fixture with its main and backup boot sectors zeroed.
const std::string& WipedExFat() {
    static test::TempDir folder;
    static const std::string image = [] {
        std::string path = (folder / "wiped.img").string();
        test::MustRun("xz -dc " + Quote((test::FixtureDir() / "exfat" / "volume.img.xz").string()) +
                      " > " + Quote(path));
        for (int sector : {0, 12})
            test::MustRun("dd if=/dev/zero of=" + Quote(path) +
                          " bs=512 count=1 conv=notrunc seek=" + std::to_string(sector) +
                          " 2>/dev/null");
        return path;
    }();
    return image;
}

test::CommandResult Cli(const std::string& args) {
    return test::Run(Quote(test::CliPath()) + " " + args + " 2>&1");
}

std::string Volume() {
    return Quote(WipedExFat()) + " --start-sector 0 --as exFAT";
}

// The heap candidate that lies on a cluster boundary of the real heap: the
// user would try the offered ones; the fixture's heap starts at 2 MiB.
std::size_t RealHeap(const nlohmann::json& lists) {
    const auto& heaps = lists["heaps"];
    for (std::size_t i = 0; i < heaps.size(); ++i)
        if (heaps[i] == 2 * 1048576) return i;
    return heaps.size();
}

TEST(AdvancedCommands, CandidatesListsWhatTheOptionsPageOffers) {
    auto r = Cli("candidates --json --max 10 " + Volume());
    ASSERT_EQ(r.exitCode, 0) << r.output;
    auto lists = nlohmann::json::parse(r.output);
    ASSERT_FALSE(lists["fats"].empty());
    EXPECT_EQ(lists["fatTexts"][0], "FAT64_ENTRY:0");
    EXPECT_LT(RealHeap(lists), lists["heaps"].size());
    // Both boot sectors are gone: the shift solved from the root folder (1 KiB
    // clusters) comes first, then the fixed shifts, then every other one.
    EXPECT_EQ(lists["clusterChoices"],
              nlohmann::json({"1", "8", "9", "10", "11", "0", "2", "3", "4", "5", "6", "7", "12",
                              "13", "14", "15", "16"}));
    EXPECT_EQ(lists["heaps"][0], 2 * 1048576);

    // A volume image without boot sector or table is taken whole when named with --as.
    auto text = Cli("candidates " + Quote(WipedExFat()) + " --as exFAT");
    EXPECT_NE(text.output.find("FAT candidates (--candidate):"), std::string::npos);
    EXPECT_NE(text.output.find("Number of FAT64-ENTRY found = "), std::string::npos);
}

TEST(AdvancedCommands, AdvancedModeRebuildsTheTreeAndRecoversFiles) {
    auto lists = nlohmann::json::parse(Cli("candidates --json --max 10 " + Volume()).output);
    // The fixture has 1 KiB clusters: a shift of 1.
    std::string picks = " --mode advanced --max 10 --heap " + std::to_string(RealHeap(lists)) +
                        " --cluster 1 " + Volume();
    // Standard mode cannot read the volume at all.
    EXPECT_NE(Cli("ls " + Volume()).exitCode, 0);

    auto ls = Cli("ls -r --json" + picks);
    ASSERT_EQ(ls.exitCode, 0) << ls.output;
    std::set<std::string> paths;
    for (const auto& row : nlohmann::json::parse(ls.output)) paths.insert(row["path"]);
    EXPECT_TRUE(paths.count("ORPHAN ENTRY"));
    bool nested = false;
    for (const std::string& path : paths)
        nested |= path.size() > 25 && path.ends_with("docs/reports/2024/deep.bin");
    EXPECT_TRUE(nested);

    test::TempDir out;
    auto search = Cli("search --json" + picks + " deep");
    ASSERT_EQ(search.exitCode, 0) << search.output;
    EXPECT_NE(search.output.find("deep.bin"), std::string::npos) << search.output;
    auto recover = Cli("recover --out " + Quote(out.path().string()) + picks);
    ASSERT_EQ(recover.exitCode, 0) << recover.output;
    std::string found = test::Run("find " + Quote(out.path().string()) + " -name deep.bin").output;
    ASSERT_FALSE(found.empty());
    found.pop_back();
    EXPECT_EQ(test::Run("sha256sum " + Quote(found)).output.substr(0, 64),
              "28ba53159ffae1770a8d2c08019ac7d23c394df7533d1ef9c2e041e20701a98f");
}

TEST(AdvancedCommands, BadPicksAndFileSystemsFailClearly) {
    struct Case {
        std::string args;
        std::string message;
    } cases[] = {
        {"ls --mode advanced --candidate 99 " + Volume(), "is not in the list of"},
        {"ls --mode advanced --heap 99 " + Volume(), "is not in the list of"},
        {"ls --mode advanced " + Quote(WipedExFat()) + " --start-sector 0 --as extX",
         "advanced mode does not read extX"},
        {"candidates " + Quote(WipedExFat()) + " --start-sector 0 --as HFS+",
         "advanced mode does not read HFS+"},
    };
    for (const Case& c : cases) {
        auto r = Cli(c.args);
        EXPECT_NE(r.exitCode, 0) << c.args;
        EXPECT_NE(r.output.find(c.message), std::string::npos) << c.args << "\n" << r.output;
    }
}

}  // namespace
}  // namespace tarnwick
