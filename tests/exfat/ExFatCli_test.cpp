// ls, recover and search end to end on the exFAT volume written by exfat-fuse.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <sstream>

#include "tests/support/ExFatImage.h"
#include "tests/support/ExpectedListing.h"
#include "tests/support/TestSupport.h"

namespace tarnwick::test {
namespace {

struct Listed {
    bool deleted = false;
    bool folder = false;
    std::uint64_t size = 0;
    std::string sha256;
};

// The expected listing from the fixture, keyed by path as ls prints it.
std::map<std::string, Listed> Expected() {
    std::map<std::string, Listed> out;
    for (const ListedEntry& e : ReadExpectedListing(FixtureDir() / "exfat" / "volume.expected")) {
        std::string path = e.path;
        // The recycle-bin contents file is listed under its original name.
        if (auto at = path.find("$RAB12CD.txt"); at != std::string::npos)
            path.replace(at, 12, "budget.txt");
        out[path] = {e.deleted, e.folder, e.size, e.sha256};
    }
    return out;
}

class ExFatCliTest : public ::testing::Test {
  protected:
    void SetUp() override {
        image = (dir / "volume.img").string();
        UnpackFixtureVolume(image);
    }
    CommandResult Cli(const std::string& args) {
        // stderr is dropped, so output holds only what the tests parse, such as the JSON from ls.
        return test::Run(Quote(CliPath()) + " " + args + " 2>/dev/null");
    }
    TempDir dir;
    std::string image;
};

TEST_F(ExFatCliTest, LsListsEveryEntryWithItsStateAndSize) {
    CommandResult r = Cli("ls -r --json " + Quote(image));
    ASSERT_EQ(r.exitCode, 0) << r.output;
    auto rows = nlohmann::json::parse(r.output);
    std::map<std::string, Listed> expected = Expected();
    // seen counts each listed path, so a path listed twice and a path never listed both fail in
    // the final loop.
    std::map<std::string, int> seen;
    for (const auto& row : rows) {
        std::string path = row["path"];
        ++seen[path];
        auto it = expected.find(path);
        if (it == expected.end()) {
            ADD_FAILURE() << "unexpected " << path;
            continue;
        }
        EXPECT_EQ(row["deleted"], it->second.deleted) << path;
        EXPECT_EQ(row["folder"], it->second.folder) << path;
        // Only files have their size compared.
        if (!it->second.folder) {
            EXPECT_EQ(row["size"], it->second.size) << path;
        }
    }
    for (const auto& [path, e] : expected) EXPECT_EQ(seen[path], 1) << path;
}

TEST_F(ExFatCliTest, RecoverRestoresContentsAndLeavesTheSourceAlone) {
    std::string before = FileHash(image);
    TempDir out;
    CommandResult r = Cli("recover " + Quote(image) + " --out " + Quote(out.path().string()));
    ASSERT_EQ(r.exitCode, 0) << r.output;
    int files = 0;
    for (const auto& [path, e] : Expected()) {
        if (e.folder) continue;
        // sha256sum prints the 64 hex digits of the hash before the file name.
        CommandResult sum = test::Run("sha256sum " + Quote((out.path() / path).string()));
        EXPECT_EQ(sum.output.substr(0, 64), e.sha256) << path;
        ++files;
    }
    // More than 50 files must be compared, so the test cannot pass by checking almost nothing.
    EXPECT_GT(files, 50);
    EXPECT_EQ(FileHash(image), before);
}

TEST_F(ExFatCliTest, SearchFindsNamesAtAnyDepth) {
    struct Case {
        const char* pattern;
        std::vector<std::string> hits;
    } cases[] = {{"'^deep'", {"ROOT\\docs\\reports\\2024\\deep.bin"}},
                 {"'é.*\\.txt$'", {"ROOT\\Café crème – résumé.txt"}},
                 {"'^f3[89]'", {"ROOT\\many\\f38.txt", "ROOT\\many\\f39.txt"}},
                 {"child", {"ROOT\\oldfolder\\child.txt"}}};
    for (const Case& c : cases) {
        CommandResult r = Cli("search " + Quote(image) + " " + c.pattern);
        EXPECT_EQ(r.exitCode, 0) << c.pattern;
        std::vector<std::string> paths;
        std::istringstream lines(r.output);
        for (std::string line; std::getline(lines, line);)
            paths.push_back(line.substr(0, line.find('\t')));
        // Hits must match in both content and order.
        EXPECT_EQ(paths, c.hits) << c.pattern;
    }
}

}  // namespace
}  // namespace tarnwick::test
