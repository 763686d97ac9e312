// The command line on the FAT16 volume with six deleted files and two deleted
// folders: `recover` brings all six back byte for byte, in Standard mode and
// in Advanced mode with the boot sector wiped, and `ls` says which were
// rebuilt from fragments; and a photo and an archive written around each other.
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

// A photo fills a hole and continues after the next file; that file goes and
// an archive fills its hole and continues after the photo's last piece; both
// are deleted. The archive's clusters right after its hole are the photo's:
// only its members' checksums tell the two layouts apart.
TEST(FatDeletedAroundEachOther, PhotoAndArchiveComeBackWholeAndNotedAsRebuilt) {
    TempDir dir;
    const std::string d = Quote(dir.path().string());
    MustRun("cd " + d +
            " && export MTOOLS_SKIP_CHECK=1"
            " && convert -seed 13 -size 300x220 plasma:fractal -quality 90 photo.jpg"
            " && head -c 30000 /dev/urandom > payload.bin && zip -q -0 archive.zip payload.bin"
            " && for n in p q r; do head -c 8192 /dev/urandom > $n.txt; done"
            " && truncate -s 8M v.img && mkfs.fat -F 12 -s 8 v.img >/dev/null"
            " && mcopy -i v.img p.txt q.txt r.txt ::/ && mdel -i v.img ::/q.txt"
            " && mcopy -i v.img photo.jpg ::/ && mdel -i v.img ::/r.txt"
            " && mcopy -i v.img archive.zip ::/ && mdel -i v.img ::/photo.jpg ::/archive.zip");
    const std::string image = Quote((dir / "v.img").string());
    CommandResult ls = test::Run(Quote(CliPath()) + " ls -r --deleted " + image + " 2>&1");
    ASSERT_EQ(ls.exitCode, 0) << ls.output;
    for (const char* name :
         {"hoto.jpg\t[rebuilt from fragments]", "rchive.zip\t[rebuilt from fragments]"})
        EXPECT_NE(ls.output.find(name), std::string::npos) << name << "\n" << ls.output;
    CommandResult saved = test::Run(Quote(CliPath()) + " recover " + image + " --out " +
                                    Quote((dir / "out").string()) + " 2>&1");
    ASSERT_EQ(saved.exitCode, 0) << saved.output;
    // A deleted entry's first character reads as U+FFE5.
    for (const char* name : {"photo.jpg", "archive.zip"})
        EXPECT_EQ(ReadFileBytes(dir / "out" / ("\xEF\xBF\xA5" + std::string(name + 1))),
                  ReadFileBytes(dir / name))
            << name;
}

}  // namespace
}  // namespace tarnwick::test
