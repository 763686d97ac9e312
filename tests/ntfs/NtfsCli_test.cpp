// ls, recover, search and candidates end to end on the volume mkntfs and
// ntfs-3g wrote: listings against The Sleuth Kit's fls, contents against its
// icat and against what was written, with times, streams, compression, a
// sparse file over 4 GiB, hard and symbolic links, a folder of 1,200
// entries, deleted files, a lost boot sector and both boot sectors lost.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <regex>
#include <set>
#include <sstream>

#include "tests/ntfs/NtfsFixture.h"
#include "tests/support/TestSupport.h"

namespace tarnwick::test {
namespace {

namespace fs = std::filesystem;

// TZ=UTC keeps the listed times independent of the machine's zone. stderr is dropped so the output
// holds only stdout, which Listing parses as JSON.
CommandResult Cli(const std::string& args) {
    return Run("TZ=UTC " + Quote(CliPath()) + " " + args + " 2>/dev/null");
}

struct Row {
    bool folder = false;
    bool deleted = false;
    std::uint64_t size = 0;
    std::string note;
    std::string attributes;
    std::string modified;
};

// Runs `ls -r --json` and keys the rows by path; a path listed twice fails the test. A failed run
// is recorded and gives an empty map.
std::map<std::string, Row> Listing(const std::string& args) {
    std::map<std::string, Row> out;
    CommandResult r = Cli("ls -r --json " + args);
    EXPECT_EQ(r.exitCode, 0) << r.output;
    if (r.exitCode != 0) return out;
    for (const auto& j : nlohmann::json::parse(r.output)) {
        Row row;
        row.folder = j["folder"];
        row.deleted = j["deleted"];
        row.size = j["size"];
        row.attributes = j["attributes"];
        row.modified = j["modified"];
        if (j.contains("note")) row.note = j["note"];
        EXPECT_EQ(out.count(j["path"]), 0u) << "listed twice: " << j["path"];
        out[j["path"]] = row;
    }
    return out;
}

// One line of `fls -r -p -l`: a name with its metadata address, type and size.
struct FlsRow {
    bool folder = false;
    bool deleted = false;
    std::string address;  // inode-type-id
    bool data = false;    // a $DATA stream (type 128) or a folder
    std::optional<std::uint64_t> size;
};

// Example: "r/r 64-128-2:\tfoo.txt\t…" gives folder false and address 64-128-2. Its type is "128",
// the three characters after the first '-', so data is true and the size comes from the field
// after the four time fields. Lines the pattern doesn't match are skipped.
std::map<std::string, FlsRow> FlsListing(const fs::path& image) {
    std::map<std::string, FlsRow> out;
    CommandResult r = test::Run("fls -r -p -l " + Quote(image.string()));
    EXPECT_EQ(r.exitCode, 0) << r.output;
    std::istringstream lines(r.output);
    // "r/r 64-128-2:\tpath\tmtime\tatime\tctime\tcrtime\tsize\tuid\tgid", deleted with " * ".
    std::regex pattern(R"(^(\S)/(\S) (\* )?([0-9-]+):\t([^\t]*)\t(?:[^\t]*\t){4}(\d+)\t)");
    for (std::string line; std::getline(lines, line);) {
        std::smatch m;
        if (!std::regex_search(line, m, pattern)) continue;
        const std::string path = m[5];
        // $OrphanFiles is fls's own folder for unreachable entries, and ls has no path under that
        // name.
        if (path.rfind("$OrphanFiles", 0) == 0) continue;
        FlsRow row;
        row.folder = m[2] == "d";
        row.deleted = m[3].matched;
        row.address = m[4];
        // An address with no '-' has an empty type, so it counts as data only if it is a folder.
        const std::string type = row.address.find('-') == std::string::npos
                                     ? ""
                                     : row.address.substr(row.address.find('-') + 1, 3);
        row.data = row.folder || type == "128";
        if (type == "128") row.size = std::stoull(m[6]);
        out[path] = row;
    }
    return out;
}

// Volume metadata names start with '$'.
bool IsSystem(const std::string& path) {
    return path.rfind("$", 0) == 0;
}

class NtfsCli : public ::testing::Test {
  protected:
    // Both listings are built once for the suite. When the fixture volume is unavailable they stay
    // null, and each test skips through NTFS_FIXTURE_OR_SKIP before dereferencing them.
    static void SetUpTestSuite() {
        std::string why;
        const NtfsFixtureVolume* v = NtfsFixture(&why);
        if (!v) return;
        listing_ = new std::map<std::string, Row>(Listing(Quote(v->image.string())));
        fls_ = new std::map<std::string, FlsRow>(FlsListing(v->image));
    }
    static void TearDownTestSuite() {
        delete listing_;
        delete fls_;
        listing_ = nullptr;
        fls_ = nullptr;
    }
    static std::map<std::string, Row>* listing_;
    static std::map<std::string, FlsRow>* fls_;
};
std::map<std::string, Row>* NtfsCli::listing_ = nullptr;
std::map<std::string, FlsRow>* NtfsCli::fls_ = nullptr;

TEST_F(NtfsCli, LsListsWhatFlsLists) {
    NTFS_FIXTURE_OR_SKIP(volume);
    const auto& ours = *listing_;
    const auto& fls = *fls_;
    // More than 1,200 rows shows that fls reached the folder of many entries.
    ASSERT_GT(fls.size(), 1200u);
    // Every name and data stream fls lists, live or deleted, with its size.
    for (const auto& [path, f] : fls) {
        if (!f.data) continue;
        auto it = ours.find(path);
        if (it == ours.end()) {
            ADD_FAILURE() << "not listed: " << path;
            continue;
        }
        EXPECT_EQ(it->second.folder, f.folder) << path;
        EXPECT_EQ(it->second.deleted, f.deleted) << path;
        // Sizes are compared only for files with a $DATA size.
        if (f.size && !f.folder) {
            EXPECT_EQ(it->second.size, *f.size) << path;
        }
    }
    // And nothing else, besides metadata files without an unnamed data
    // stream (fls lists only their streams) and the sparse file fls refuses.
    for (const auto& [path, row] : ours) {
        // Skipped here: paths fls lists, names starting with '$', and any '$' name below a folder,
        // such as $Extend's contents.
        if (fls.count(path) || IsSystem(path) || path.find("/$") != std::string::npos) continue;
        ADD_FAILURE() << "listed but not by fls: " << path;
    }
    // ls must report the full 5 GiB plus 7 bytes of the sparse file.
    EXPECT_EQ(ours.at("sparse.bin").size, (5ull << 30) + 7);
}

TEST_F(NtfsCli, ColumnsAndNotes) {
    NTFS_FIXTURE_OR_SKIP(volume);
    const auto& ours = *listing_;
    // The times render as month/day/year in UTC because of the TZ set in Cli.
    EXPECT_EQ(ours.at("Documents/Reports/summary.txt").modified, "03/05/2024  10:17 AM");
    EXPECT_EQ(ours.at("Documents/big.bin").modified, "01/01/2010  00:00 AM");
    struct Case {
        const char* path;
        const char* attribute;  // a letter the attributes hold
        const char* note;
    } cases[] = {{"Compressed/text.txt", "-C", ""},
                 {"sparse.bin", "-P", ""},
                 {"reparse-link", "-L", "symbolic link to Documents"},
                 {"interix-link", "-S", "symbolic link to Documents/big.bin"},
                 {"withstream.txt:secret", "-A", ""},
                 {"deleted.bin", "-A", ""}};
    // Each path must show the given attribute letters and exactly the given note, where empty
    // means no note.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        const Row& row = ours.at(c.path);
        EXPECT_NE(row.attributes.find(c.attribute), std::string::npos) << row.attributes;
        EXPECT_EQ(row.note, c.note);
    }
    EXPECT_TRUE(ours.at("gone").deleted);
    EXPECT_TRUE(ours.at("gone/inner.txt").deleted);
    EXPECT_TRUE(ours.count("hardlink.txt"));
    int many = 0;
    // Only paths below many/ are counted, so the folder itself is not among the 1,200.
    for (const auto& [path, row] : ours) many += path.rfind("many/", 0) == 0;
    EXPECT_EQ(many, 1200);
}

std::string Sha256(const fs::path& path) {
    return FileHash(path);
}

// The SHA-256 of every file below `dir` (not the 5 GiB sparse one), by
// './'-prefixed path, in one run.
std::map<std::string, std::string> HashTree(const fs::path& dir) {
    std::map<std::string, std::string> out;
    // sha256sum prints 64 hex digits, two spaces and the path, so the path starts at 66. -size
    // -64M leaves out the 5 GiB sparse file.
    CommandResult r = test::Run("cd " + Quote(dir.string()) +
                                " && find . -type f -size -64M -print0 | xargs -0 -r sha256sum");
    std::istringstream lines(r.output);
    for (std::string line; std::getline(lines, line);)
        if (line.size() > 66) out[line.substr(66)] = line.substr(0, 64);
    return out;
}

TEST_F(NtfsCli, RecoverGivesWhatWasWrittenWithItsTimesAndWhatIcatReads) {
    NTFS_FIXTURE_OR_SKIP(volume);
    const std::string image = volume->image.string();
    // Hashing the image before and after shows that recover did not write to it.
    const std::string before = FileHash(image);
    TempDir out;
    CommandResult r = Cli("recover " + Quote(image) + " --out " + Quote(out.path().string()));
    EXPECT_NE(r.output.find("failures: 0"), std::string::npos) << r.output;
    const std::map<std::string, std::string> hashes = HashTree(out.path());
    int files = 0;
    // Each manifest file must be at its path with its size and hash; files that aren't streams
    // must also have the modification time to the nanosecond.
    for (const auto& [path, e] : volume->manifest) {
        if (e.folder) continue;
        SCOPED_TRACE(path);
        // A stream is saved beside its file as "name_stream".
        std::string saved = path;
        if (auto colon = saved.find(':'); colon != std::string::npos) saved[colon] = '_';
        const fs::path file = out / saved;
        ASSERT_TRUE(fs::exists(file));
        EXPECT_EQ(fs::file_size(file), e.size);
        // A file missing from the hash map compares as "" and fails.
        EXPECT_EQ(hashes.count("./" + saved) ? hashes.at("./" + saved) : "", e.sha256);
        if (path.find(':') == std::string::npos) {
            struct stat st {};
            ASSERT_EQ(::stat(file.c_str(), &st), 0);
            EXPECT_EQ(st.st_mtim.tv_sec * 1000000000ll + st.st_mtim.tv_nsec, e.mtime);
        }
        ++files;
    }
    EXPECT_GT(files, 1200);
    // The volume's own files stay out of a folder save.
    EXPECT_FALSE(fs::exists(out / "$MFT"));
    EXPECT_FALSE(fs::exists(out / "$Extend"));
    // What The Sleuth Kit reads for the same names (not the many small files
    // one by one, and not the sparse file it refuses).
    int compared = 0;
    for (const auto& [path, f] : *fls_) {
        // Of the many/ files, only names containing "77.txt" are compared, which keeps the icat
        // runs few.
        const bool many = path.rfind("many/", 0) == 0 && path.find("77.txt") == std::string::npos;
        if (!f.data || f.folder || f.deleted || IsSystem(path) || many || !f.size) continue;
        std::string saved = path;
        if (auto colon = saved.find(':'); colon != std::string::npos) saved[colon] = '_';
        if (!fs::exists(out / saved)) continue;  // links: compared below
        CommandResult icat =
            test::Run("icat " + Quote(image) + " " + f.address + " | sha256sum | cut -c1-64");
        EXPECT_EQ(icat.output.substr(0, 64), hashes.at("./" + saved)) << path;
        ++compared;
    }
    EXPECT_GE(compared, 20);
    EXPECT_EQ(FileHash(image), before);
}

TEST_F(NtfsCli, SparseFileOverFourGiBKeepsItsHoles) {
    NTFS_FIXTURE_OR_SKIP(volume);
    TempDir out;
    CommandResult r = Cli("recover " + Quote(volume->image.string()) + " --out " +
                          Quote(out.path().string()) + " sparse.bin");
    ASSERT_EQ(r.exitCode, 0) << r.output;
    const fs::path file = out / "sparse.bin";
    struct stat st {};
    ASSERT_EQ(::stat(file.c_str(), &st), 0);
    EXPECT_EQ(static_cast<std::uint64_t>(st.st_size), (5ull << 30) + 7);
    // st_blocks counts 512-byte units, so under 1 MiB allocated means the holes of the 5 GiB file
    // stayed holes.
    EXPECT_LT(st.st_blocks * 512, 1 << 20) << "holes were written out";
    // The data regions hold what was written there.
    CommandResult check =
        test::Run("python3 - " + Quote(file.string()) +
                  " <<'PY'\n"
                  "import hashlib, sys\n"
                  "def blob(name, size):\n"
                  "    out = bytearray(); block = hashlib.sha256(name.encode()).digest()\n"
                  "    while len(out) < size:\n"
                  "        out += block; block = hashlib.sha256(block).digest()\n"
                  "    return bytes(out[:size])\n"
                  "f = open(sys.argv[1], 'rb')\n"
                  "ok = f.read(5000) == blob('head', 5000) and f.read(100) == bytes(100)\n"
                  "f.seek(1 << 20); ok = ok and f.read(8192) == blob('middle', 8192)\n"
                  "f.seek(5 << 30); ok = ok and f.read() == b'the end'\n"
                  "print('same' if ok else 'different')\n"
                  "PY\n");
    // The script rebuilds each region as a chain of SHA-256 digests seeded by a name. The file
    // must have 5000 head bytes and then 100 zeros, 8192 middle bytes at 1 MiB, and "the end" as
    // the 7 bytes at 5 GiB.
    EXPECT_EQ(check.output, "same\n");
}

TEST_F(NtfsCli, MetadataFilesComeBackWhenChosenAlone) {
    NTFS_FIXTURE_OR_SKIP(volume);
    TempDir out;
    CommandResult r = Cli("recover " + Quote(volume->image.string()) + " --out " +
                          Quote(out.path().string()) + " '$MFT'");
    ASSERT_EQ(r.exitCode, 0) << r.output;
    ASSERT_TRUE(fs::exists(out / "$MFT"));
    // Naming $MFT alone gets past the folder-save exclusion; its size must match fls and its
    // content must match icat of inode 0.
    EXPECT_EQ(fs::file_size(out / "$MFT"), *fls_->at("$MFT").size);
    CommandResult icat = test::Run("icat " + Quote(volume->image.string()) + " 0 | sha256sum");
    EXPECT_EQ(icat.output.substr(0, 64), Sha256(out / "$MFT"));
}

TEST_F(NtfsCli, SearchFindsNamesAndStreams) {
    NTFS_FIXTURE_OR_SKIP(volume);
    struct Case {
        const char* pattern;
        std::size_t hits;
        const char* first;
    } cases[] = {{"'^file11[0-9]{2}'", 100, "ROOT\\many\\file1100.txt"},
                 {"secret", 1, "ROOT\\withstream.txt:secret"},
                 {"'名前'", 1, "ROOT\\Ünïcødé – 名前 😀.txt"},
                 {"inner", 1, "ROOT\\gone\\inner.txt"}};
    // Each pattern is quoted for the shell. Each output line is a path, a tab and the rest, with
    // paths starting at ROOT and using backslashes. '^file11[0-9]{2}' matches file1100 to
    // file1199: 100 hits, file1100 first.
    for (const Case& c : cases) {
        CommandResult r = Cli("search " + Quote(volume->image.string()) + " " + c.pattern);
        EXPECT_EQ(r.exitCode, 0) << c.pattern;
        std::vector<std::string> paths;
        std::istringstream lines(r.output);
        for (std::string line; std::getline(lines, line);)
            paths.push_back(line.substr(0, line.find('\t')));
        ASSERT_EQ(paths.size(), c.hits) << c.pattern << "\n" << r.output;
        EXPECT_EQ(paths.front(), c.first) << c.pattern;
    }
}

std::set<std::string> Paths(const std::map<std::string, Row>& listing) {
    std::set<std::string> out;
    for (const auto& [path, row] : listing) out.insert(path);
    return out;
}

TEST_F(NtfsCli, ABackupBootSectorStandsInForTheFirst) {
    NTFS_FIXTURE_OR_SKIP(volume);
    TempDir dir;
    const fs::path copy = dir / "copy.img";
    fs::copy_file(volume->image, copy);
    // Zeroing the first 512 bytes removes the main boot sector; read as NTFS, the copy must list
    // the same paths through the backup.
    PatchFile(copy, 0, std::vector<std::uint8_t>(512, 0));
    EXPECT_EQ(Paths(Listing(Quote(copy.string()) + " --as NTFS")), Paths(*listing_));
}

TEST_F(NtfsCli, AdvancedModeRebuildsTheTreeWithBothBootSectorsLost) {
    NTFS_FIXTURE_OR_SKIP(volume);
    TempDir dir;
    const fs::path copy = dir / "copy.img";
    fs::copy_file(volume->image, copy);
    PatchFile(copy, 0, std::vector<std::uint8_t>(512, 0));
    // The last 512 bytes, where the backup boot sector lies, are zeroed as well.
    PatchFile(copy, static_cast<std::int64_t>(fs::file_size(copy)) - 512,
              std::vector<std::uint8_t>(512, 0));
    const std::string args = Quote(copy.string()) + " --as NTFS";
    EXPECT_NE(Cli("ls " + args).exitCode, 0) << "no boot sector: Standard cannot read it";
    CommandResult candidates = Cli("candidates " + args);
    ASSERT_EQ(candidates.exitCode, 0) << candidates.output;
    EXPECT_NE(candidates.output.find("MFT candidates (--candidate):"), std::string::npos);
    EXPECT_NE(candidates.output.find("MFT_ENTRY:0"), std::string::npos);
    EXPECT_NE(candidates.output.find("Cluster choices (--cluster): 8"), std::string::npos)
        << candidates.output;
    // Advanced mode must list the same paths as the intact volume.
    EXPECT_EQ(Paths(Listing(args + " --mode advanced")), Paths(*listing_));
    TempDir out;
    Cli("recover " + args + " --mode advanced --out " + Quote(out.path().string()));
    // A compressed file must still come back with its written content after the Advanced rebuild.
    EXPECT_EQ(Sha256(out / "Compressed" / "text.txt"),
              volume->manifest.at("Compressed/text.txt").sha256);
}

}  // namespace
}  // namespace tarnwick::test
