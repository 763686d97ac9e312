// What the command line writes for other programs is read by them: body
// files by mactime (and agree with fls), JSON listings by a JSON parser with
// their times round-tripping, save reports as JSON and as DFXML (xmllint)
// with digests that md5sum and sha256sum agree with.
#include <gtest/gtest.h>

#include <ctime>
#include <fstream>
#include <iomanip>
#include <map>
#include <nlohmann/json.hpp>
#include <sstream>

#include "tests/support/TestSupport.h"

namespace tarnwick {
namespace {

using test::CliPath;
using test::Quote;

// Path of the shared sample disk image, quoted for the shell.
std::string Disk() {
    return Quote((test::SampleDisks() / "mbr.img").string());
}

// Runs the command-line tool with the given arguments and returns everything it printed. A nonzero
// exit is a test failure, but the output is still returned.
std::string Tarnwick(const std::string& args) {
    auto r = test::Run(Quote(CliPath()) + " " + args);
    EXPECT_EQ(r.exitCode, 0) << args << "\n" << r.output;
    return r.output;
}

// Splits on one separator using getline, so a final separator adds no empty field: "a|b|" gives
// two fields.
std::vector<std::string> Split(const std::string& text, char separator) {
    std::vector<std::string> out;
    std::string field;
    std::istringstream in(text);
    while (std::getline(in, field, separator)) out.push_back(field);
    return out;
}

// Strips only trailing newlines and spaces, which is what the external tools add after their
// single-value output.
std::string Trimmed(std::string text) {
    while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
    return text;
}

// The instant the fixture script gave README.TXT and holiday.jpg, read as
// the script read it (in this environment's zone).
std::int64_t FixtureInstant() {
    // Asks the system date tool for the instant, so the local-time conversion uses the same zone
    // rules the fixture used.
    auto r = test::Run("date -d '2024-03-05 10:20:30' +%s");
    return std::stoll(r.output);
}

// Body lines by name (deleted entries left out): name -> fields.
std::map<std::string, std::vector<std::string>> BodyByName(const std::string& body) {
    // A body-file line has 11 pipe-separated fields with the name second. Lines of any other
    // width, such as a blank last line, are skipped. If a name appears twice, the later line wins.
    std::map<std::string, std::vector<std::string>> out;
    for (const std::string& line : Split(body, '\n')) {
        auto fields = Split(line, '|');
        if (fields.size() != 11 || fields[1].find("(deleted)") != std::string::npos) continue;
        out[fields[1]] = fields;
    }
    return out;
}

TEST(BodyFile, MactimeReadsItAndFlsAgrees) {
    test::TempDir dir;
    // Volume 0 is FAT32 (local times), volume 2 ext4 (UTC instants); a zone
    // away from UTC shows that FAT times are read as local times.
    const std::string zone = "TZ=Europe/Berlin ";
    // Each volume is paired with its start sector, which fls needs for -o.
    struct Case {
        int volume;
        const char* sector;
    };
    for (const Case c : {Case{0, "2048"}, Case{2, "120832"}}) {
        SCOPED_TRACE(c.volume);
        // Each volume writes its own body file, so the two runs cannot read each other's output.
        const std::filesystem::path body = dir / ("body" + std::to_string(c.volume));
        auto ours =
            test::Run(zone + Quote(CliPath()) + " ls " + Disk() + " --volume " +
                      std::to_string(c.volume) + " -r --bodyfile > " + Quote(body.string()));
        ASSERT_EQ(ours.exitCode, 0) << ours.output;
        auto timeline = test::Run(zone + "mactime -b " + Quote(body.string()) + " -d -y");
        ASSERT_EQ(timeline.exitCode, 0) << timeline.output;
        // mactime -y prints UTC. ext recorded the instant; FAT recorded the
        // wall clock, which this zone reads as an hour earlier in UTC.
        const std::string instant = "@" + std::to_string(FixtureInstant());
        // The fixture instant as wall-clock text in this process's zone. It becomes the FAT
        // expectation when reread in the Berlin zone.
        const std::string wall = Trimmed(test::Run("date -d " + instant + " '+%F %T'").output);
        const std::string expected = Trimmed(
            test::Run(c.volume == 2 ? "date -u -d " + instant + " +%FT%TZ"
                                    : "date -u -d 'TZ=\"Europe/Berlin\" " + wall + "' +%FT%TZ")
                .output);
        bool found = false;
        // A timeline line matches if it starts with the expected UTC time and has both the
        // modified marker and README.TXT's path.
        for (const std::string& line : Split(timeline.output, '\n'))
            found |= line.rfind(expected, 0) == 0 && line.find(",m") != std::string::npos &&
                     line.find("\"/README.TXT\"") != std::string::npos;
        EXPECT_TRUE(found) << "README.TXT modified at " << expected << " in:\n" << timeline.output;

        auto fls = test::Run(zone + "fls -m / -r -o " + std::string(c.sector) + " " + Disk());
        ASSERT_EQ(fls.exitCode, 0) << fls.output;
        auto theirs = BodyByName(fls.output);
        const std::vector<std::uint8_t> bytes = test::ReadFileBytes(body);
        auto mine = BodyByName(std::string(bytes.begin(), bytes.end()));
        // Fields 6, 8 and 3 are size, modified time and mode in the body-file layout. Field 2 is
        // the inode, compared only on ext.
        for (const char* name : {"/README.TXT", "/Photos/holiday.jpg", "/Videos/clip.bin",
                                 "/Documents/Reports/q3 summary report.txt"}) {
            SCOPED_TRACE(name);
            ASSERT_TRUE(mine.count(name)) << "not in our body file";
            ASSERT_TRUE(theirs.count(name)) << fls.output;
            EXPECT_EQ(mine[name][6], theirs[name][6]) << "size";
            EXPECT_EQ(mine[name][8], theirs[name][8]) << "mtime";
            EXPECT_EQ(mine[name][3], theirs[name][3]) << "mode";
            // ext inode numbers are the volume's own; FAT has none to agree on.
            if (c.volume == 2) EXPECT_EQ(mine[name][2], theirs[name][2]) << "inode";
        }
    }
}

TEST(JsonListing, TimesRoundTripAndCarryTheirZone) {
    const std::int64_t expected = FixtureInstant();
    struct Case {
        int volume;
        const char* zone;
    };
    // FAT volumes 0 and 1 carry local times and the ext volume 2 carries UTC. For all three,
    // README.TXT's modified time must read back as the fixture instant.
    for (const Case c : {Case{0, "local"}, Case{1, "local"}, Case{2, "utc"}}) {
        SCOPED_TRACE(c.volume);
        auto rows = nlohmann::json::parse(
            Tarnwick("ls " + Disk() + " --volume " + std::to_string(c.volume) + " --json"));
        const nlohmann::json* readme = nullptr;
        for (const auto& row : rows)
            if (row["name"] == "README.TXT") readme = &row;
        ASSERT_TRUE(readme) << rows.dump(1);
        const auto& modified = (*readme)["times"]["modified"];
        EXPECT_EQ(modified["zone"], c.zone);
        const std::string iso = modified["iso"];
        // get_time reads only the date and time, so any zone designator is left in the stream for
        // the next read to check.
        std::tm parts{};
        std::istringstream in(iso);
        in >> std::get_time(&parts, "%Y-%m-%dT%H:%M:%S");
        ASSERT_FALSE(in.fail()) << iso;
        std::string rest;
        in >> rest;
        // A local time has no designator and is read in this zone; UTC ends in Z.
        if (std::string(c.zone) == "utc") {
            EXPECT_EQ(rest, "Z");
            EXPECT_EQ(timegm(&parts), expected) << iso;
        } else {
            EXPECT_EQ(rest, "");
            // -1 lets mktime decide daylight saving itself, as the wall clock in this zone
            // implies.
            parts.tm_isdst = -1;
            EXPECT_EQ(std::mktime(&parts), expected) << iso;
        }
        EXPECT_TRUE((*readme).contains("identity")) << readme->dump();
        EXPECT_TRUE((*readme).contains("attributeBits")) << readme->dump();
        EXPECT_EQ((*readme)["modified"].get<std::string>().empty(), false)
            << "the display text stays beside them";
    }
}

// md5sum and sha256sum print the digest first and then the file name, so the text before the first
// space is the digest.
std::string Digest(const char* tool, const std::filesystem::path& file) {
    auto r = test::Run(std::string(tool) + " " + Quote(file.string()));
    return r.output.substr(0, r.output.find(' '));
}

// The first run writes a JSON report for the ext volume. Every recorded file must have been
// written whole, with a size and digests that match the file on disk, and its output path must be
// the output folder plus "/" plus its recorded path.
TEST(SaveReport, JsonAndDfxmlRecordEveryFileWithItsDigests) {
    test::TempDir dir;
    const std::filesystem::path out = dir / "out";
    const std::filesystem::path json = dir / "report.json";
    Tarnwick("recover " + Disk() + " --volume 2 --out " + Quote(out.string()) + " --report " +
             Quote(json.string()));
    std::ifstream in(json);
    const nlohmann::json report = nlohmann::json::parse(in);
    EXPECT_EQ(report["source"]["format"], "raw");
    EXPECT_EQ(report["source"]["fileSystem"], "extX");
    EXPECT_EQ(report["source"]["volumeOffset"], 120832LL * 512);
    const auto& files = report["files"];
    // The file list and the summary's written count must agree, and at least the four fixture
    // files are expected.
    ASSERT_EQ(files.size(), report["summary"]["written"].get<std::size_t>());
    ASSERT_GE(files.size(), 4u);
    for (const auto& file : files) {
        SCOPED_TRACE(file.dump());
        const std::filesystem::path written = file["output"].get<std::string>();
        EXPECT_EQ(file["status"], "whole");
        EXPECT_EQ(file["size"], std::filesystem::file_size(written));
        EXPECT_EQ(file["md5"], Digest("md5sum", written));
        EXPECT_EQ(file["sha256"], Digest("sha256sum", written));
        EXPECT_EQ(file["identity"]["kind"], "inode");
        EXPECT_EQ(written.string().substr(0, out.string().size()), out.string());
        EXPECT_EQ(written.string().substr(out.string().size()),
                  "/" + file["path"].get<std::string>());
    }

    // The second run saves only the Documents folder of volume 0 as DFXML. The file lands under
    // out2 relative to that folder, while the report's filename keeps the full Documents path.
    const std::filesystem::path xml = dir / "report.xml";
    const std::filesystem::path out2 = dir / "out2";
    Tarnwick("recover " + Disk() + " --volume 0 --out " + Quote(out2.string()) + " --report " +
             Quote(xml.string()) + " --report-format dfxml Documents");
    auto lint = test::Run("xmllint --noout " + Quote(xml.string()));
    EXPECT_EQ(lint.exitCode, 0) << lint.output;
    // Queries use local-name() so the XPath matches elements whatever namespace the report
    // declares.
    auto xpath = [&](const std::string& expression) {
        return Trimmed(
            test::Run("xmllint --xpath " + Quote(expression) + " " + Quote(xml.string())).output);
    };
    EXPECT_EQ(xpath("count(//*[local-name()='fileobject'])"), "1");
    const std::filesystem::path saved = out2 / "Reports" / "q3 summary report.txt";
    EXPECT_EQ(xpath("string(//*[local-name()='filename'])"),
              "Documents/Reports/q3 summary report.txt");
    EXPECT_EQ(xpath("string(//*[local-name()='hashdigest'][@type='md5'])"),
              Digest("md5sum", saved));
    EXPECT_EQ(xpath("string(//*[local-name()='hashdigest'][@type='sha256'])"),
              Digest("sha256sum", saved));
    EXPECT_EQ(xpath("string(//*[local-name()='saved']/@status)"), "whole");
    EXPECT_EQ(xpath("string(//*[local-name()='image_filename'])"),
              (test::SampleDisks() / "mbr.img").string());
}

// A report path in a missing directory must fail with exit code 1 and the message, and nothing may
// have been saved under the output folder.
TEST(SaveReport, AReportThatCannotBeWrittenStopsBeforeSaving) {
    test::TempDir dir;
    auto r = test::Run(Quote(CliPath()) + " recover " + Disk() + " --volume 0 --out " +
                       Quote((dir / "out").string()) + " --report /nonexistent/r.json");
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.output.find("cannot write the report"), std::string::npos) << r.output;
    EXPECT_TRUE(std::filesystem::is_empty(dir / "out"));
}

}  // namespace
}  // namespace tarnwick
