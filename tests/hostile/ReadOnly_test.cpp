// Every command of the command line on the sample disks (every family, MBR,
// GPT and scanned volumes): no image changes by a single byte.
#include <gtest/gtest.h>

#include <map>

#include "tests/support/TestSupport.h"

namespace tarnwick {
namespace {

using test::Quote;

TEST(ReadOnly, NoCommandChangesTheImage) {
    const auto disks = test::SampleDisks();
    test::TempDir out;
    struct Disk {
        const char* file;
        const char* walk;  // how its volumes are found
        int volumes;
    } rows[] = {{"mbr.img", "", 5}, {"gpt.img", " --gpt", 5}, {"nombr.img", " --scan", 5}};
    const std::string signatures =
        (test::SourceDir() / "fuzz" / "corpus" / "signatures" / "default.bin").string();
    std::map<std::string, std::string> before;
    for (const auto& d : rows) before[d.file] = test::FileHash(disks / d.file);
    before["signatures"] = test::FileHash(signatures);

    int succeeded = 0;
    auto run = [&](const std::string& args) {
        auto r = test::Run(Quote(test::CliPath()) + " " + args + " >/dev/null 2>&1");
        EXPECT_LT(r.exitCode, 128) << args;
        if (r.exitCode == 0) ++succeeded;
    };
    for (const auto& d : rows) {
        const std::string image = Quote((disks / d.file).string());
        run("volumes " + image + d.walk);
        for (int v = 0; v < d.volumes; ++v) {
            const std::string volume = image + d.walk + " --volume " + std::to_string(v);
            const std::string folder =
                Quote((out / (std::string(d.file) + std::to_string(v))).string());
            run("ls -r --json " + volume);
            run("ls --deleted " + volume + " --formatted");
            run("recover " + volume + " --out " + folder);
            run("search " + volume + " '.'");
            run("carve " + volume + " --list");
            run("candidates " + volume);
            run("ls -r " + volume + " --mode advanced");
            run("recover " + volume + " --mode advanced --out " + folder + "-advanced");
            if (std::string(d.file) == "gpt.img") run("ls -r " + volume + " --mode deep");
        }
        run("carve " + image + " --signatures " + Quote(signatures) + " --out " +
            Quote((out / (std::string(d.file) + "-carved")).string()));
    }
    run("signatures list " + Quote(signatures));
    // Most runs read a real volume: the check is not passed by commands that all failed.
    EXPECT_GE(succeeded, 60);

    for (const auto& d : rows) EXPECT_EQ(test::FileHash(disks / d.file), before[d.file]) << d.file;
    EXPECT_EQ(test::FileHash(signatures), before["signatures"]);
}

}  // namespace
}  // namespace tarnwick
