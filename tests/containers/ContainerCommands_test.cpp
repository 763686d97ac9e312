// Every command reads a container image of the sample disk exactly as it
// reads the raw disk: same volumes, listings, searches, candidates, carving
// lists and recovered files, and the container files are never changed.
#include <gtest/gtest.h>

#include <map>
#include <nlohmann/json.hpp>

#include "tests/containers/ContainerImages.h"
#include "tests/support/TestSupport.h"

namespace tarnwick {
namespace {

using test::CliPath;
using test::Quote;

// IMAGE stands for the image's path.
const char* const kCommands[] = {
    "volumes IMAGE",
    "volumes --scan IMAGE",
    "ls IMAGE --volume 0 -r --json",
    "ls IMAGE --volume 1 -r",
    "ls IMAGE --volume 2 -r --json",
    "ls IMAGE --volume 3 -r",
    "ls IMAGE --volume 4 -r --bodyfile",
    "search IMAGE --volume 0 'jpg|TXT'",
    "candidates IMAGE --volume 1",
    "carve IMAGE --volume 0 --list",
};

// Only the first IMAGE is replaced; every command has exactly one.
std::string RunWith(const std::string& command, const std::filesystem::path& image) {
    std::string line = command;
    line.replace(line.find("IMAGE"), 5, Quote(image.string()));
    test::CommandResult r = test::Run(Quote(CliPath()) + " " + line);
    // `volumes` names the medium first (its path and format): the rest is
    // what must be the same.
    if (command.rfind("volumes", 0) == 0) r.output.erase(0, r.output.find('\n') + 1);
    // The exit code is part of the returned text, so a different exit fails the comparison as
    // surely as different output.
    return "exit " + std::to_string(r.exitCode) + "\n" + r.output;
}

// Relative path -> sha256 and modification time of every file below `dir`.
std::map<std::string, std::string> Tree(const std::filesystem::path& dir) {
    std::map<std::string, std::string> out;
    // Despite the map, the result is a single "listing" entry. It holds the sorted paths with
    // their modification times, followed by the sorted sha256 sums. So the names, the contents and
    // the times of recovered files must all match.
    test::CommandResult r = test::Run("cd " + Quote(dir.string()) +
                                      " && find . -type f -printf '%p %T@\\n' | sort && find . "
                                      "-type f -exec sha256sum {} + | sort");
    out["listing"] = r.output;
    return out;
}

class ContainerCommands : public testing::TestWithParam<std::string> {};

TEST_P(ContainerCommands, GiveWhatTheRawDiskGives) {
    const test::ContainerImage& image = test::ContainerOf(GetParam());
    ASSERT_FALSE(image.files.empty());
    std::map<std::filesystem::path, std::string> before;
    for (const auto& file : image.files) before[file] = test::FileHash(file);

    for (const char* command : kCommands) {
        SCOPED_TRACE(command);
        const std::string raw = RunWith(command, test::RawSampleDisk());
        // The raw run must succeed first, so two runs that fail in the same way cannot count as a
        // match.
        ASSERT_EQ(raw.rfind("exit 0", 0), 0u) << raw;
        EXPECT_EQ(RunWith(command, image.path), raw);
    }
    // Recovery is compared for volumes 0 and 2 only.
    for (int volume : {0, 2}) {
        SCOPED_TRACE("recover --volume " + std::to_string(volume));
        test::TempDir out;
        const std::string args = " --volume " + std::to_string(volume) + " --out ";
        auto raw =
            test::Run(Quote(CliPath()) + " recover " + Quote(test::RawSampleDisk().string()) +
                      args + Quote((out / "raw").string()));
        auto container = test::Run(Quote(CliPath()) + " recover " + Quote(image.path.string()) +
                                   args + Quote((out / "container").string()));
        ASSERT_EQ(raw.exitCode, 0) << raw.output;
        EXPECT_EQ(container.exitCode, 0) << container.output;
        EXPECT_EQ(Tree(out / "container"), Tree(out / "raw"));
    }
    // Every file of the container, including each part of a split image, must hash as it did
    // before the commands ran.
    for (const auto& [file, hash] : before) EXPECT_EQ(test::FileHash(file), hash) << file;
}

TEST(ContainerVolumes, E01OfAnMbrDiskIsTheMediumItsTableAndItsVolumes) {
    const test::ContainerImage& e01 = test::ContainerOf("E01");
    const std::string image = Quote(e01.path.string());
    auto r = test::Run(Quote(CliPath()) + " volumes " + image);
    ASSERT_EQ(r.exitCode, 0) << r.output;
    const std::string medium = e01.path.string() + ": E01 image, ";
    EXPECT_EQ(r.output.substr(0, medium.size()), medium) << r.output;
    EXPECT_NE(r.output.find("\n  MBR partition table\n    VOLUME   FILE_SYSTEM"), std::string::npos)
        << r.output;
    // In text output the ext volume shows as extX, while its JSON kind below is "ext".
    EXPECT_NE(r.output.find("\n    2        extX  "), std::string::npos) << r.output;

    auto json =
        nlohmann::json::parse(test::Run(Quote(CliPath()) + " volumes --json " + image).output);
    EXPECT_EQ(json["medium"]["format"], "E01");
    EXPECT_EQ(json["volumeSystem"], "MBR partition table");
    ASSERT_EQ(json["volumes"].size(), 5u);
    EXPECT_EQ(json["volumes"][2]["kind"], "ext");

    EXPECT_EQ(json["volumeSystemName"], "mbr");

    // The volume's number and its path through the tree name one volume.
    auto byNumber = test::Run(Quote(CliPath()) + " ls " + image + " --volume 2 -r");
    // volumeSystemName supplies the first part of a volume path, so "mbr/2" names the same volume
    // as number 2.
    auto byPath = test::Run(Quote(CliPath()) + " ls " + image + " --volume mbr/2 -r");
    ASSERT_EQ(byNumber.exitCode, 0) << byNumber.output;
    EXPECT_NE(byNumber.output.find("Videos/clip.bin"), std::string::npos) << byNumber.output;
    EXPECT_EQ(byPath.exitCode, 0) << byPath.output;
    EXPECT_EQ(byPath.output, byNumber.output);
    // A path through the wrong system, a trailing slash, or a system with no volume each fail with
    // exit 1.
    for (const char* wrong : {"gpt/2", "2/", "mbr"}) {
        auto r2 = test::Run(Quote(CliPath()) + " ls " + image + " --volume " + wrong);
        EXPECT_EQ(r2.exitCode, 1) << wrong << r2.output;
    }
}

INSTANTIATE_TEST_SUITE_P(Formats, ContainerCommands,
                         testing::Values("E01", "split raw", "qcow2", "VMDK", "VHD", "VHDX"),
                         [](const testing::TestParamInfo<std::string>& info) {
                             std::string name = info.param;
                             // gtest test names allow only letters, digits and underscores, so the
                             // space is dropped and "split raw" becomes "splitraw".
                             name.erase(std::remove(name.begin(), name.end(), ' '), name.end());
                             return name;
                         });

}  // namespace
}  // namespace tarnwick
