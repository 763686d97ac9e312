// Every command reads a container image of the sample disk exactly as it
// reads the raw disk: same volumes, listings, searches, candidates, carving
// lists and recovered files, and the container files are never changed.
#include <gtest/gtest.h>

#include <map>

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

std::string RunWith(const std::string& command, const std::filesystem::path& image) {
    std::string line = command;
    line.replace(line.find("IMAGE"), 5, Quote(image.string()));
    test::CommandResult r = test::Run(Quote(CliPath()) + " " + line);
    return "exit " + std::to_string(r.exitCode) + "\n" + r.output;
}

// Relative path -> sha256 and modification time of every file below `dir`.
std::map<std::string, std::string> Tree(const std::filesystem::path& dir) {
    std::map<std::string, std::string> out;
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
        ASSERT_EQ(raw.rfind("exit 0", 0), 0u) << raw;
        EXPECT_EQ(RunWith(command, image.path), raw);
    }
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
    for (const auto& [file, hash] : before) EXPECT_EQ(test::FileHash(file), hash) << file;
}

INSTANTIATE_TEST_SUITE_P(Formats, ContainerCommands,
                         testing::Values("E01", "split raw", "qcow2", "VMDK", "VHD", "VHDX"),
                         [](const testing::TestParamInfo<std::string>& info) {
                             std::string name = info.param;
                             name.erase(std::remove(name.begin(), name.end(), ' '), name.end());
                             return name;
                         });

}  // namespace
}  // namespace tarnwick
