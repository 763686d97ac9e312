// The NTFS sample disk (an MBR with one mkntfs volume, files copied in with
// ntfscp): found by the table walk and the boot-record scan, opened from the
// volume list with --volume, listed and recovered as fls and icat read it.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <regex>
#include <sstream>

#include "tests/support/TestSupport.h"

namespace tarnwick::test {
namespace {

namespace fs = std::filesystem;

CommandResult Cli(const std::string& args) {
    return Run(Quote(CliPath()) + " " + args + " 2>/dev/null");
}

std::string Disk() {
    return Quote((SampleDisks() / "ntfs.img").string());
}

TEST(NtfsSample, TheTableWalkAndTheScanFindTheVolume) {
    std::ifstream in(SampleDisks() / "ntfs.expected");
    std::string label;
    std::int64_t mib = 0, start = 0;
    ASSERT_TRUE(in >> label >> mib >> start);
    for (const char* mode : {"", " --scan"}) {
        CommandResult r = Cli(std::string("volumes --json ") + Disk() + mode);
        ASSERT_EQ(r.exitCode, 0) << mode << r.output;
        auto volumes = nlohmann::json::parse(r.output)["volumes"];
        ASSERT_EQ(volumes.size(), 1u) << mode;
        EXPECT_EQ(volumes[0]["fileSystem"], label) << mode;
        EXPECT_EQ(volumes[0]["startSector"], start) << mode;
        // The scan sizes a volume by its boot sector, one sector short of
        // the partition (the backup boot sector's).
        EXPECT_EQ(volumes[0]["sizeMiB"], std::string(mode).empty() ? mib : mib - 1) << mode;
    }
}

TEST(NtfsSample, ListsAndRecoversTheVolumeOfTheList) {
    for (const char* selection : {" --volume 0", " --volume 0 --scan", ""}) {
        SCOPED_TRACE(selection);
        CommandResult r = Cli("ls --json " + Disk() + selection);
        ASSERT_EQ(r.exitCode, 0) << r.output;
        std::vector<std::string> names;
        for (const auto& row : nlohmann::json::parse(r.output)) names.push_back(row["path"]);
        for (const char* name : {"$MFT", "README.TXT", "README.TXT:notes", "holiday.jpg",
                                 "clip.bin", "q3 summary report.txt"})
            EXPECT_NE(std::find(names.begin(), names.end(), name), names.end()) << name;
    }
    TempDir out;
    CommandResult r = Cli("recover " + Disk() + " --volume 0 --out " + Quote(out.path().string()));
    ASSERT_EQ(r.exitCode, 0) << r.output;
    EXPECT_NE(r.output.find("files written: 5, "), std::string::npos) << r.output;
    // What The Sleuth Kit reads at the partition's start.
    std::map<std::string, std::string> addresses;
    std::istringstream lines(test::Run("fls -o 2048 -p " + Disk()).output);
    std::regex pattern(R"(^\S+ ([0-9-]+):\t(.*)$)");
    for (std::string line; std::getline(lines, line);) {
        std::smatch m;
        if (std::regex_match(line, m, pattern)) addresses[m[2]] = m[1];
    }
    for (const char* name : {"holiday.jpg", "clip.bin", "README.TXT", "README.TXT:notes"}) {
        ASSERT_TRUE(addresses.count(name)) << name;
        CommandResult icat =
            test::Run("icat -o 2048 " + Disk() + " " + addresses[name] + " | sha256sum");
        std::string saved = name;
        if (auto colon = saved.find(':'); colon != std::string::npos) saved[colon] = '_';
        EXPECT_EQ(icat.output.substr(0, 64), FileHash(out / saved)) << name;
    }
}

}  // namespace
}  // namespace tarnwick::test
