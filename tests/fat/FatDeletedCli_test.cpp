// The command line on the FAT16 volume with six deleted files and two deleted
// folders: `recover` brings all six back byte for byte, in Standard mode and
// in Advanced mode with the boot sector wiped, and `ls` says which were
// rebuilt from fragments.
#include <gtest/gtest.h>

#include <map>

#include "tests/support/FatDeletedImages.h"
#include "tests/support/TestSupport.h"

namespace tarnwick::test {
namespace {

// The answer key: each deleted file's name (without its first character,
// which a deleted entry no longer holds) and contents.
std::map<std::string, std::vector<std::uint8_t>> AnswerKey(const DeletedVolume& v) {
    std::map<std::string, std::vector<std::uint8_t>> key;
    for (const PutFile& f : v.files) {
        if (!f.deleted) continue;
        std::string name = std::filesystem::path(f.path).filename().string();
        key[name.substr(1)] = f.bytes;
    }
    return key;
}

// How many files of the key came out under `out` with their contents.
int Recovered(const std::filesystem::path& out,
              const std::map<std::string, std::vector<std::uint8_t>>& key) {
    int found = 0;
    for (const auto& item : std::filesystem::recursive_directory_iterator(out)) {
        if (!item.is_regular_file()) continue;
        std::string name = item.path().filename().string();
        // A deleted entry's first character reads as U+FFE5 (three bytes).
        if (name.rfind("\xEF\xBF\xA5", 0) != 0) continue;
        auto it = key.find(name.substr(3));
        if (it != key.end() && ReadFileBytes(item.path()) == it->second) ++found;
    }
    return found;
}

class SixDeletedCli : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        dir = new TempDir();
        volume = new DeletedVolume(MakeSixDeletedFiles(dir->path()));
    }
    static void TearDownTestSuite() {
        delete volume;
        delete dir;
    }
    CommandResult Cli(const std::string& args) {
        return test::Run(Quote(CliPath()) + " " + args + " 2>&1");
    }
    static TempDir* dir;
    static DeletedVolume* volume;
};
TempDir* SixDeletedCli::dir = nullptr;
DeletedVolume* SixDeletedCli::volume = nullptr;

TEST_F(SixDeletedCli, RecoverBringsBackAllSix) {
    TempDir out;
    CommandResult r = Cli("recover " + Quote(volume->image.string()) + " --out " +
                          Quote((out.path() / "o").string()));
    ASSERT_EQ(r.exitCode, 0) << r.output;
    EXPECT_EQ(Recovered(out.path() / "o", AnswerKey(*volume)), 6) << r.output;

    CommandResult ls = Cli("ls -r " + Quote(volume->image.string()));
    ASSERT_EQ(ls.exitCode, 0) << ls.output;
    for (const char* name :
         {"rag1.dat\t[rebuilt from fragments]", "rag2.dat\t[rebuilt from fragments]",
          "rag3.dat\t[rebuilt from fragments]"})
        EXPECT_NE(ls.output.find(name), std::string::npos) << name << "\n" << ls.output;
}

TEST_F(SixDeletedCli, AdvancedModeWithTheBootSectorWipedBringsBackAllSix) {
    TempDir work;
    std::filesystem::path image = work.path() / "wiped.img";
    std::filesystem::copy_file(volume->image, image);
    PatchFile(image, 0, std::vector<std::uint8_t>(512, 0));
    // Two sectors of 512 bytes per cluster, as the volume was made.
    CommandResult r =
        Cli("recover " + Quote(image.string()) + " --as FAT16 --mode advanced --cluster 2 --out " +
            Quote((work.path() / "o").string()));
    ASSERT_EQ(r.exitCode, 0) << r.output;
    EXPECT_EQ(Recovered(work.path() / "o", AnswerKey(*volume)), 6) << r.output;
}

}  // namespace
}  // namespace tarnwick::test
