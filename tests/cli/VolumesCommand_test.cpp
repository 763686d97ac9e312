#include <gtest/gtest.h>

#include <sstream>

#include "tests/support/TestSupport.h"

namespace tarnwick {
namespace {

using test::CliPath;
using test::Quote;
using test::SampleDisks;

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) out.push_back(line);
    return out;
}

TEST(VolumesCommand, PrintsTheTableWalkAndTheScan) {
    struct Case {
        const char* args;
        std::vector<std::string> fileSystems;
    };
    const Case cases[] = {
        {"mbr.img", {"FAT32", "FAT16", "extX", "FAT64", "FAT16"}},
        {"--gpt gpt.img", {"FAT32", "FAT64", "Linux", "HFS+"}},
        {"--scan nombr.img", {"FAT32", "FAT16", "FAT64", "FAT16"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args);
        auto r = test::Run("cd " + Quote(SampleDisks().string()) + " && " + Quote(CliPath()) +
                           " volumes " + c.args);
        ASSERT_EQ(r.exitCode, 0) << r.output;
        auto lines = Lines(r.output);
        ASSERT_EQ(lines.size(), c.fileSystems.size() + 1) << r.output;
        EXPECT_EQ(lines[0].substr(0, 6), "VOLUME");
        for (std::size_t i = 0; i < c.fileSystems.size(); ++i) {
            std::istringstream row(lines[i + 1]);
            std::string number, fs;
            row >> number >> fs;
            EXPECT_EQ(number, std::to_string(i));
            EXPECT_EQ(fs, c.fileSystems[i]);
        }
    }
}

TEST(VolumesCommand, JsonCarriesStartSectorsAndSizes) {
    auto r = test::Run(Quote(CliPath()) + " volumes --json " +
                       Quote((SampleDisks() / "mbr.img").string()));
    ASSERT_EQ(r.exitCode, 0) << r.output;
    EXPECT_NE(r.output.find("\"startSector\": 2048"), std::string::npos) << r.output;
    EXPECT_NE(r.output.find("\"sizeMiB\": 40"), std::string::npos) << r.output;
    EXPECT_NE(r.output.find("\"fileSystem\": \"FAT64\""), std::string::npos) << r.output;
}

TEST(VolumesCommand, UnreadableInputFailsWithAMessage) {
    auto r = test::Run(Quote(CliPath()) + " volumes /nonexistent/disk.img");
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.output.find("cannot open /nonexistent/disk.img"), std::string::npos) << r.output;
    auto usage = test::Run(Quote(CliPath()) + " volumes --no-skip x.img");
    EXPECT_EQ(usage.exitCode, 2) << usage.output;  // --no-skip needs --scan
}

}  // namespace
}  // namespace tarnwick
