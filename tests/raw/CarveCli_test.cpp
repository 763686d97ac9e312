// The carve and signatures commands, end to end through the program.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "tests/support/TestSupport.h"

namespace tarnwick {
namespace {

using test::Quote;

// Quotes the program's path for use in a shell command line.
std::string Cli() {
    return Quote(test::CliPath());
}

// The first definition sets no size offset, so it lists -1. The second is given the extension
// "mpeg4" but lists as "mpeg" with extensionLength 5. Header bytes written without 0x, such as
// 42,4D, read as hex.
TEST(SignaturesCommand, AddThenListRoundTrips) {
    test::TempDir dir;
    const std::string file = Quote((dir / "mine.sig").string());
    auto first = test::Run(Cli() + " signatures add " + file +
                           " --ext png --header 0x89,0x50,0x4E,0x47"
                           " --footer 0x49,0x45,0x4E,0x44,0xAE,0x42,0x60,0x82 --max 4000"
                           " --category 'My images'");
    ASSERT_EQ(first.exitCode, 0) << first.output;
    EXPECT_NE(first.output.find("everything initialized well....."), std::string::npos);
    auto second = test::Run(Cli() + " signatures add " + file +
                            " --ext mpeg4 --header 42,4D --size-offset 2 --size-bytes 4"
                            " --header-size 54 --size-includes-header --skip 1024 --max 99999");
    ASSERT_EQ(second.exitCode, 0) << second.output;
    // Two definitions make 342 bytes. The 170-byte file in the next test is one byte short of half
    // that, and it is refused.
    EXPECT_EQ(std::filesystem::file_size(dir / "mine.sig"), 342u);

    auto list = test::Run(Cli() + " signatures list " + file + " --json 2>/dev/null");
    ASSERT_EQ(list.exitCode, 0) << list.output;
    auto defs = nlohmann::json::parse(list.output);
    ASSERT_EQ(defs.size(), 2u);
    EXPECT_EQ(defs[0]["extension"], "png");
    EXPECT_EQ(defs[0]["header"], "89,50,4E,47");
    EXPECT_EQ(defs[0]["footer"], "49,45,4E,44,AE,42,60,82");
    EXPECT_EQ(defs[0]["sizeOffset"], -1);
    EXPECT_EQ(defs[0]["approxFileSize"], 4000);
    EXPECT_EQ(defs[0]["category"], "My images");
    EXPECT_EQ(defs[1]["extension"], "mpeg");
    EXPECT_EQ(defs[1]["extensionLength"], 5);
    EXPECT_EQ(defs[1]["index"], 1);
    EXPECT_EQ(defs[1]["sizeOffset"], 2);
    EXPECT_EQ(defs[1]["sizeByteCount"], 4);
    EXPECT_EQ(defs[1]["headerSize"], 54);
    EXPECT_EQ(defs[1]["sizeIncludesHeader"], true);
    EXPECT_EQ(defs[1]["skipSize"], 1024);
}

// Every refusal exits with 1, and each message is matched exactly as the program prints it.
TEST(SignaturesCommand, RefusalsExitWithTheirMessages) {
    test::TempDir dir;
    // Holds 170 zero bytes, read both as a signatures file and as a carve image.
    test::WriteFileBytes(dir / "short.sig", std::vector<std::uint8_t>(170, 0));
    struct Case {
        std::string args;
        int exitCode;
        const char* message;
    } cases[] = {
        {"signatures add " + Quote((dir / "a.sig").string()) + " --ext '' --header 1,2", 1,
         "extention length is zero.."},
        {"signatures add " + Quote((dir / "a.sig").string()) + " --ext x --header ,,", 1,
         "signature length is zero.."},
        {"signatures list " + Quote((dir / "short.sig").string()), 1, "not a valid file.."},
        {"signatures list " + Quote((dir / "none.sig").string()), 1, "can not open file"},
        {"carve " + Quote((dir / "short.sig").string()) + " --list --no-default", 1,
         "enter the info file first.."},
        {"carve " + Quote((dir / "short.sig").string()) + " --signatures " +
             Quote((dir / "short.sig").string()) + " --list",
         1, "not a valid file.."},
    };
    for (const auto& c : cases) {
        auto r = test::Run(Cli() + " " + c.args);
        EXPECT_EQ(r.exitCode, c.exitCode) << c.args << "\n" << r.output;
        EXPECT_NE(r.output.find(c.message), std::string::npos) << c.args << "\n" << r.output;
    }
}

// The --header bytes are the first four bytes of `body`. No footer is given, so each find is
// written at the --max size of 600 bytes.
TEST(CarveCommand, ListsAndWritesWithAUserSignatureFile) {
    test::TempDir dir;
    // Two marker files at sector starts in zeros: one at 4096, one in the tail.
    std::vector<std::uint8_t> image(1048576 + 8192, 0);
    const std::string body = "TWKMARK-payload";
    std::copy(body.begin(), body.end(), image.begin() + 4096);
    std::copy(body.begin(), body.end(), image.begin() + 1048576 + 1024);
    test::WriteFileBytes(dir / "disk.img", image);
    const std::string sig = Quote((dir / "m.sig").string());
    ASSERT_EQ(test::Run(Cli() + " signatures add " + sig +
                        " --ext mrk --header 54,57,4B,4D --max 600 --category Markers")
                  .exitCode,
              0);

    auto list = test::Run(Cli() + " carve " + Quote((dir / "disk.img").string()) +
                          " --no-default --signatures " + sig + " --list --json 2>/dev/null");
    ASSERT_EQ(list.exitCode, 0) << list.output;
    auto j = nlohmann::json::parse(list.output);
    ASSERT_EQ(j["items"].size(), 2u);
    // A listed item's name is its byte offset, followed by a space and the extension.
    EXPECT_EQ(j["items"][0]["name"], "4096 .mrk");
    EXPECT_EQ(j["items"][1]["start"], 1048576 + 1024);
    EXPECT_EQ(j["categories"][0]["category"], "Markers");
    EXPECT_EQ(j["categories"][0]["count"], 2);

    // A volume from sector 8 on: offsets count from the volume's first byte.
    auto out = test::Run(Cli() + " carve " + Quote((dir / "disk.img").string()) +
                         " --start-sector 8 --size-mib 1 --no-default --signatures " + sig +
                         " --out " + Quote((dir / "out").string()));
    ASSERT_EQ(out.exitCode, 0) << out.output;
    EXPECT_NE(out.output.find("Markers (2)"), std::string::npos) << out.output;
    auto saved = test::ReadFileBytes(dir / "out" / "Markers" / "0.mrk");
    ASSERT_EQ(saved.size(), 600u);
    EXPECT_EQ(std::string(saved.begin(), saved.begin() + 15), body);
    EXPECT_TRUE(std::filesystem::exists(dir / "out" / "Markers" / "1045504.mrk"));
}

// Random data whose sector starts look like the default TIFF headers ("II",
// any byte, 0): no 100 MiB "TIFF" comes out of them, while a real TIFF after
// them still does.
TEST(CarveCommand, TiffLookalikesInRandomDataWriteNothing) {
    test::TempDir dir;
    const std::string img = Quote((dir / "disk.img").string());
    // Writes the look-alike headers at sectors 8, 1000 and 5000, then writes an uncompressed TIFF
    // from ImageMagick at sector 6000.
    test::MustRun("cd " + Quote(dir.path().string()) +
                  " && head -c 4194304 /dev/urandom > disk.img"
                  " && for at in 8 1000 5000; do printf 'II\\134\\000' |"
                  " dd of=disk.img bs=512 seek=$at conv=notrunc status=none; done"
                  " && convert -size 64x48 gradient:red-blue -compress none real.tif"
                  " && dd if=real.tif of=disk.img bs=512 seek=6000 conv=notrunc status=none");
    // Without --no-default, the default signatures, including the TIFF headers, are used.
    auto run = test::Run(Cli() + " carve " + img + " --out " + Quote((dir / "out").string()));
    ASSERT_EQ(run.exitCode, 0) << run.output;
    std::vector<std::filesystem::path> tiffs;
    for (const auto& e : std::filesystem::recursive_directory_iterator(dir / "out"))
        if (e.path().extension() == ".tif") tiffs.push_back(e.path());
    ASSERT_EQ(tiffs.size(), 1u) << run.output;
    // Saved files are named by byte offset, so the real TIFF's file is named 6000 × 512 = 3072000.
    EXPECT_EQ(tiffs[0].filename(), std::to_string(6000 * 512) + ".tif");
    EXPECT_EQ(test::FileHash(tiffs[0]), test::FileHash(dir / "real.tif"));
}

// A run that stops at its bound on finds has not looked at the whole volume:
// it says so and does not exit as a success. A header at every byte, waiting
// for a footer that never comes, reaches the bound in a 1 MB image.
TEST(CarveCommand, StoppingAtTheFindLimitIsNotASuccess) {
    test::TempDir dir;
    // Every byte is 'A', so with --unaligned the header 41,41 matches at each of the first 1000099
    // offsets, and 42,42 never matches. This is just over the 1000000 limit named in the message.
    test::WriteFileBytes(dir / "disk.img", std::vector<std::uint8_t>(1000100, 'A'));
    const std::string sig = Quote((dir / "a.sig").string());
    ASSERT_EQ(
        test::Run(Cli() + " signatures add " + sig + " --ext aa --header 41,41 --footer 42,42")
            .exitCode,
        0);
    auto run = test::Run(Cli() + " carve " + Quote((dir / "disk.img").string()) +
                         " --no-default --signatures " + sig + " --unaligned --list --json");
    // Exit code 3 marks a scan that stopped at the find limit, unlike 0 for a full scan and 1 for
    // a refusal.
    EXPECT_EQ(run.exitCode, 3) << run.output;
    EXPECT_NE(run.output.find("too many files found; the scan stopped after 1000000"),
              std::string::npos)
        << run.output;
    EXPECT_NE(run.output.find("\"findLimitReached\": true"), std::string::npos) << run.output;
}

}  // namespace
}  // namespace tarnwick
