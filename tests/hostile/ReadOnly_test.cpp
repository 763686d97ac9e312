// Every command of the command line on the sample disks (every family, MBR,
// GPT and scanned volumes): no image changes by a single byte.
#include <gtest/gtest.h>

#include <map>
#include <vector>

#include "tests/support/TestSupport.h"

namespace tarnwick {
namespace {

using test::Quote;

// What a volume of the sample disks can do: every family lists, saves,
// searches and carves; the FAT family has the advanced mode, HFS+ the deep
// search; a volume number past the table has nothing.
enum class Kind { Fat, Ext, Hfs, Missing };

TEST(ReadOnly, NoCommandChangesTheImage) {
    const auto disks = test::SampleDisks();
    test::TempDir out;
    struct Disk {
        const char* file;
        const char* walk;  // how its volumes are found
        std::vector<Kind> volumes;
    } rows[] = {
        {"mbr.img", "", {Kind::Fat, Kind::Fat, Kind::Ext, Kind::Fat, Kind::Fat}},
        {"gpt.img", " --gpt", {Kind::Fat, Kind::Fat, Kind::Ext, Kind::Hfs, Kind::Missing}},
        {"nombr.img", " --scan", {Kind::Fat, Kind::Fat, Kind::Fat, Kind::Fat, Kind::Missing}},
    };
    const std::string signatures =
        (test::SourceDir() / "fuzz" / "corpus" / "signatures" / "default.bin").string();
    std::map<std::string, std::string> before;
    for (const auto& d : rows) before[d.file] = test::FileHash(disks / d.file);
    before["signatures"] = test::FileHash(signatures);

    // Each command either must succeed or must fail cleanly (1 or 2, never a
    // signal or a sanitizer's abort).
    auto run = [&](const std::string& args, bool mustSucceed) {
        auto r = test::Run(Quote(test::CliPath()) + " " + args + " >/dev/null 2>&1");
        if (mustSucceed)
            EXPECT_EQ(r.exitCode, 0) << args;
        else
            EXPECT_TRUE(r.exitCode == 1 || r.exitCode == 2) << args << " exited " << r.exitCode;
    };
    for (const auto& d : rows) {
        const std::string image = Quote((disks / d.file).string());
        run("volumes " + image + d.walk, true);
        for (std::size_t v = 0; v < d.volumes.size(); ++v) {
            const Kind kind = d.volumes[v];
            const bool exists = kind != Kind::Missing;
            const std::string volume = image + d.walk + " --volume " + std::to_string(v);
            const std::string folder =
                Quote((out / (std::string(d.file) + std::to_string(v))).string());
            run("ls -r --json " + volume, exists);
            run("ls --deleted " + volume + " --formatted", exists);
            run("recover " + volume + " --out " + folder, exists);
            run("search " + volume + " '.'", exists);
            run("carve " + volume + " --list", exists);
            run("candidates " + volume, kind == Kind::Fat);
            run("ls -r " + volume + " --mode advanced", kind == Kind::Fat);
            run("recover " + volume + " --mode advanced --out " + folder + "-advanced",
                kind == Kind::Fat);
            run("ls -r " + volume + " --mode deep", kind == Kind::Hfs);
        }
        run("carve " + image + " --signatures " + Quote(signatures) + " --out " +
                Quote((out / (std::string(d.file) + "-carved")).string()),
            true);
    }
    run("signatures list " + Quote(signatures), true);

    for (const auto& d : rows) EXPECT_EQ(test::FileHash(disks / d.file), before[d.file]) << d.file;
    EXPECT_EQ(test::FileHash(signatures), before["signatures"]);
}

}  // namespace
}  // namespace tarnwick
