// The command line on ext4 features only a real volume shows whole: a folder
// the kernel encrypted with fscrypt (names and contents are ciphertext), and a
// case-insensitive (casefold) folder large enough to be indexed.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <regex>
#include <set>
#include <sstream>
#include <vector>

#include "tests/support/TestSupport.h"

namespace tarnwick {
namespace {

using test::Quote;

test::CommandResult Cli(const std::string& args) {
    return test::Run(Quote(test::CliPath()) + " " + args + " 2>/dev/null");
}

std::vector<std::string> SplitTabs(const std::string& row) {
    std::vector<std::string> fields;
    for (std::size_t at = 0;;) {
        std::size_t tab = row.find('\t', at);
        fields.push_back(row.substr(at, tab - at));
        if (tab == std::string::npos) return fields;
        at = tab + 1;
    }
}

struct ListedRow {
    bool deleted = false;
    std::string note;  // "" for none
};

// `ls -r` rows by path; a path listed twice fails.
std::map<std::string, ListedRow> ListedPaths(const std::string& listing) {
    std::map<std::string, ListedRow> paths;
    std::istringstream rows(listing);
    for (std::string row; std::getline(rows, row);) {
        auto fields = SplitTabs(row);
        EXPECT_GE(fields.size(), 7u) << row;
        if (fields.size() < 7) continue;
        ListedRow listed{fields[0] == "deleted", fields.size() > 7 ? fields[7] : ""};
        EXPECT_TRUE(paths.emplace(fields[6], listed).second) << fields[6] << " listed twice";
    }
    return paths;
}

// Regular files under `root`, as paths relative to it.
// The removed names debugfs still shows with their inode in `folder` ("<inode>
// (length) name", bytes beyond ASCII as \xNN), as "folder/name". A removed
// record that was the first of its block lost its inode: no tool can tell
// what it held, and debugfs shows it without brackets.
std::set<std::string> RemovedWithInode(const std::string& image, const std::string& folder) {
    auto r = test::Run("debugfs -R " + Quote("ls -d " + folder) + " " + image + " 2>/dev/null");
    std::istringstream in(r.output);
    std::vector<std::string> tokens;
    for (std::string t; in >> t;) tokens.push_back(t);
    std::set<std::string> names;
    for (std::size_t i = 0; i + 2 < tokens.size(); ++i) {
        if (tokens[i].size() < 3 || tokens[i].front() != '<' || tokens[i] == "<0>" ||
            tokens[i + 1].front() != '(')
            continue;
        std::string name;
        const std::string& t = tokens[i + 2];
        for (std::size_t k = 0; k < t.size(); ++k) {
            if (t.compare(k, 2, "\\x") == 0 && k + 3 < t.size()) {
                name.push_back(static_cast<char>(std::stoi(t.substr(k + 2, 2), nullptr, 16)));
                k += 3;
            } else {
                name.push_back(t[k]);
            }
        }
        names.insert(folder + "/" + name);
    }
    return names;
}

std::set<std::string> FilesUnder(const std::filesystem::path& root) {
    std::set<std::string> files;
    for (const auto& e : std::filesystem::recursive_directory_iterator(root))
        if (e.is_regular_file()) files.insert(e.path().lexically_relative(root).string());
    return files;
}

// Makes an ext4 volume with the encrypt feature, loop-mounts it, gives an
// empty folder a v2 policy under a fresh key, writes files into it and one
// beside it, removes the key and unmounts; mounted again without the key,
// one file is deleted. The kernel's own names for the locked files (base64url
// of an 8-byte directory hash and the ciphertext) give the ciphertext each
// name must show as. truth.tsv: inode, size, encrypted, folder, deleted (0/1
// each), plain path, expected listed path; the plaintext of each file is kept
// in plain/INODE, the stored bytes (debugfs dumps them undecrypted, before the
// deletion) in raw/INODE. Exit 77: the kernel refuses.
constexpr const char* kFscryptVolume = R"(import base64, fcntl, os, random, struct, subprocess, sys
ADD_KEY, SET_POLICY, REMOVE_KEY = 0xC0506617, 0x800C6613, 0xC0406618
os.chdir(sys.argv[1])
def refuse(why):
    print(why)
    sys.exit(77)
def run(*args):
    subprocess.run(args, check=True, stdout=subprocess.DEVNULL)
run('truncate', '-s', '16M', 'v.img')
run('mkfs.ext4', '-q', '-F', '-b', '4096', '-O', 'encrypt', 'v.img')
for d in ('m', 'plain', 'raw'):
    os.mkdir(d)
if subprocess.run(['mount', '-o', 'loop', 'v.img', 'm']).returncode:
    refuse('no loop mount of an ext4 volume with the encrypt feature')
random.seed(11)
files = {'plain.bin': random.randbytes(40000),
         'secret/notes.txt': b'attack at dawn\n' * 340,
         'secret/sub/big.bin': random.randbytes(300000),
         'secret/sub/' + 'n' * 45 + '.dat': b'0123456789'}
DELETED = 'secret/notes.txt'
inodes = {}
try:
    root = os.open('m', os.O_RDONLY)
    key = bytearray(struct.pack('<II32sII32x', 2, 0, b'', 64, 0) + random.randbytes(64))
    try:
        fcntl.ioctl(root, ADD_KEY, key)
        os.mkdir('m/secret')
        folder = os.open('m/secret', os.O_RDONLY)
        # AES-256-XTS contents, AES-256-CTS names padded to 32 bytes.
        fcntl.ioctl(folder, SET_POLICY, struct.pack('<BBBB4x16s', 2, 1, 4, 3, bytes(key[8:24])))
        os.close(folder)
    except OSError as e:
        refuse('the kernel refuses fscrypt here: %s' % e)
    os.mkdir('m/secret/sub')
    for rel, data in files.items():
        with open('m/' + rel, 'wb') as f:
            f.write(data)
    for rel in ['secret', 'secret/sub'] + list(files):
        inodes[rel] = os.stat('m/' + rel).st_ino
    os.sync()
    fcntl.ioctl(root, REMOVE_KEY, bytearray(struct.pack('<II16s16x24x', 2, 0, bytes(key[8:24]))))
    os.close(root)
finally:
    run('umount', 'm')
# The stored bytes, before one file is deleted.
for rel, ino in inodes.items():
    if rel in files:
        open('plain/%d' % ino, 'wb').write(files[rel])
        run('debugfs', '-R', 'dump <%d> raw/%d' % (ino, ino), 'v.img')
# Mounted again without the key: the names as the kernel shows them locked;
# a file is deleted by that name, as a locked folder allows.
run('mount', '-o', 'loop', 'v.img', 'm')
locked = {}
try:
    for top, dirs, names in os.walk('m'):
        for n in dirs + names:
            locked[os.lstat(os.path.join(top, n)).st_ino] = os.path.relpath(os.path.join(top, n), 'm')
    os.unlink('m/' + locked[inodes[DELETED]])
    os.sync()
finally:
    run('umount', 'm')
def ciphertext(kernel_name):
    raw = base64.urlsafe_b64decode(kernel_name + '=' * (-len(kernel_name) % 4))[8:]
    return base64.urlsafe_b64encode(raw).decode().rstrip('=')
with open('truth.tsv', 'w') as out:
    for rel, ino in inodes.items():
        parts = locked[ino].split('/')
        shown = [parts[0]] + [ciphertext(p) for p in parts[1:]]
        out.write('%d\t%d\t%d\t%d\t%d\t%s\t%s\n' % (ino, len(files.get(rel, b'')), rel.startswith('secret'),
                                                    rel not in files, rel == DELETED, rel, '/'.join(shown)))
)";

struct FscryptTruth {
    std::string inode;
    std::uint64_t size = 0;
    bool encrypted = false;
    bool folder = false;
    bool deleted = false;
    std::string plainPath;
    std::string listedPath;
};

TEST(Ext2KernelFeatures, FscryptFilesAreListedAndSavedAsStoredWithTheirCiphertextNames) {
    if (::geteuid() != 0) GTEST_SKIP() << "a loop mount needs root";
    test::TempDir dir;
    auto made = test::Run("python3 -c " + Quote(kFscryptVolume) + " " + Quote(dir.path().string()) +
                          " 2>&1");
    if (made.exitCode == 77) GTEST_SKIP() << made.output;
    ASSERT_EQ(made.exitCode, 0) << made.output;
    std::vector<FscryptTruth> truth;
    std::ifstream tsv(dir / "truth.tsv");
    for (std::string row; std::getline(tsv, row);) {
        auto f = SplitTabs(row);
        ASSERT_EQ(f.size(), 7u) << row;
        truth.push_back(
            {f[0], std::stoull(f[1]), f[2] == "1", f[3] == "1", f[4] == "1", f[5], f[6]});
    }
    ASSERT_EQ(truth.size(), 6u);
    const std::string image = Quote((dir / "v.img").string());
    const std::string note = "[encrypted (fscrypt), saved as stored]";

    auto listed = Cli("ls -r " + image);
    ASSERT_EQ(listed.exitCode, 0) << listed.output;
    auto paths = ListedPaths(listed.output);
    EXPECT_EQ(paths.size(), truth.size() + 1) << listed.output;  // and lost+found/
    for (const FscryptTruth& t : truth) {
        auto it = paths.find(t.listedPath + (t.folder ? "/" : ""));
        ASSERT_NE(it, paths.end()) << t.plainPath << " as " << t.listedPath << "\n"
                                   << listed.output;
        EXPECT_EQ(it->second.note, t.encrypted ? note : "") << t.plainPath;
        EXPECT_EQ(it->second.deleted, t.deleted) << t.plainPath;
    }

    // JSON must parse: the parser rejects strings that are not UTF-8.
    auto json = Cli("ls -r --json " + image);
    ASSERT_EQ(json.exitCode, 0);
    nlohmann::json rows;
    ASSERT_NO_THROW(rows = nlohmann::json::parse(json.output)) << json.output;
    std::map<std::string, std::string> jsonNotes;
    for (const auto& row : rows)
        jsonNotes[row.at("path").get<std::string>()] = row.value("note", "");
    for (const FscryptTruth& t : truth) {
        ASSERT_TRUE(jsonNotes.count(t.listedPath)) << t.listedPath;
        EXPECT_EQ(jsonNotes[t.listedPath], t.encrypted ? note.substr(1, note.size() - 2) : "");
    }

    const std::filesystem::path out = dir / "out";
    auto saved = Cli("recover " + image + " --out " + Quote(out.string()));
    EXPECT_EQ(saved.exitCode, 3) << saved.output;
    std::set<std::string> expectedFiles;
    int encryptedFiles = 0;
    for (const FscryptTruth& t : truth) {
        if (t.folder) continue;
        expectedFiles.insert(t.listedPath);
        auto bytes = test::ReadFileBytes(out / t.listedPath);
        EXPECT_EQ(bytes.size(), t.size) << t.plainPath;
        const auto plain = test::ReadFileBytes(dir / "plain" / t.inode);
        if (!t.encrypted) {
            EXPECT_TRUE(bytes == plain) << t.plainPath;
            continue;
        }
        ++encryptedFiles;
        EXPECT_TRUE(bytes == test::ReadFileBytes(dir / "raw" / t.inode)) << t.plainPath;
        EXPECT_FALSE(bytes == plain) << t.plainPath << " came out decrypted";
        EXPECT_NE(saved.output.find("/" + t.listedPath +
                                    " (encrypted (fscrypt): saved as stored, not decrypted)\n"),
                  std::string::npos)
            << t.plainPath << "\n"
            << saved.output;
    }
    EXPECT_NE(saved.output.find("incomplete: " + std::to_string(encryptedFiles) + "\n"),
              std::string::npos)
        << saved.output;
    // Each file once under its own name, nothing else written.
    EXPECT_EQ(FilesUnder(out), expectedFiles);
}

// A casefold volume made by e2fsprogs alone (the kernel here cannot mount
// one): debugfs makes a folder, sets its casefold flag and writes files with
// mixed-case and non-ASCII names into it; e2fsck -D then indexes it the way
// the kernel hashes casefolded names, and remove.cmd deletes a few of them
// from the indexed folder. names.tsv: name, file with its bytes, removed (0/1).
constexpr const char* kCasefoldFolder = R"(import os, random, sys
random.seed(5)
work = sys.argv[1]
os.mkdir(work + '/src')
names = ['ReadMe.TXT', 'Straße.txt', 'ÄÖÜ äöü.bin', '日本語のファイル.txt', 'café.Md',
         'ΣΊΣΥΦΟΣ.dat', 'MiXeD-CaSe_ÿ.log', 'İstanbul.TXT']
names += ['File_%03d_%s.txt' % (i, 'AbÇ'[i % 3]) for i in range(300)]
removed = ['ΣΊΣΥΦΟΣ.dat', '日本語のファイル.txt', 'File_200_Ç.txt']
# The folder keeps its extents flag beside the casefold one.
script = ['mkdir Fold', 'set_inode_field Fold flags 0x40080000', 'cd Fold']
with open(work + '/names.tsv', 'w') as tsv:
    for i, name in enumerate(names):
        path = '%s/src/%d' % (work, i)
        size = random.choice([0, 1, 700, 5000, 70000]) if i < 40 else random.randint(0, 3000)
        # A deleted empty file leaves nothing to show it was whole.
        if name in removed:
            size = max(size, 1)
        open(path, 'wb').write(random.randbytes(size))
        script.append('write %s "%s"' % (path, name))
        tsv.write('%s\t%s\t%d\n' % (name, path, name in removed))
open(work + '/debugfs.cmd', 'w').write('\n'.join(script) + '\n')
open(work + '/remove.cmd', 'w').write('cd Fold\n' + ''.join('rm "%s"\n' % n for n in removed))
)";

TEST(Ext2KernelFeatures, AnIndexedCasefoldFolderIsReadWithItsNamesAsStoredDeletedOnesToo) {
    test::TempDir dir;
    test::MustRun("python3 -c " + Quote(kCasefoldFolder) + " " + Quote(dir.path().string()));
    const std::string image = Quote((dir / "c.img").string());
    test::MustRun("mkfs.ext4 -q -F -O casefold -E encoding=utf8 " + image +
                  " 32M && debugfs -w -f " + Quote((dir / "debugfs.cmd").string()) + " " + image +
                  " >/dev/null 2>&1 && (e2fsck -fyD " + image + " >/dev/null 2>&1 || true)" +
                  " && debugfs -w -f " + Quote((dir / "remove.cmd").string()) + " " + image +
                  " >/dev/null 2>&1");
    auto check = test::Run("e2fsck -fn " + image + " 2>&1");
    ASSERT_EQ(check.exitCode, 0) << check.output;
    auto stat = test::Run("debugfs -R 'stat Fold' " + image + " 2>/dev/null");
    std::smatch flags;
    ASSERT_TRUE(std::regex_search(stat.output, flags, std::regex("Flags: (0x[0-9a-f]+)")))
        << stat.output;
    const unsigned long casefoldIndexed = 0x40000000 | 0x1000;
    ASSERT_EQ(std::stoul(flags[1], nullptr, 16) & casefoldIndexed, casefoldIndexed) << stat.output;

    std::map<std::string, std::string> sources;
    std::set<std::string> removed;
    std::ifstream tsv(dir / "names.tsv");
    for (std::string row; std::getline(tsv, row);) {
        auto f = SplitTabs(row);
        ASSERT_EQ(f.size(), 3u) << row;
        sources["Fold/" + f[0]] = f[1];
        if (f[2] == "1") removed.insert("Fold/" + f[0]);
    }
    ASSERT_EQ(sources.size(), 308u);
    ASSERT_EQ(removed.size(), 3u);
    // Which removed records keep their inode follows the folder's layout,
    // hence mkfs's random hash seed. A file whose name lost its inode is not
    // listed by name; its inode comes back under "ORPHAN ENTRY".
    const std::set<std::string> recoverable = RemovedWithInode(image, "Fold");
    std::map<std::string, std::string> nameless;
    for (const std::string& path : std::set<std::string>(removed))
        if (recoverable.count(path) == 0) {
            nameless[path] = sources[path];
            removed.erase(path);
            sources.erase(path);
        }
    EXPECT_FALSE(removed.empty()) << "every removed record lost its inode";

    auto listed = Cli("ls -r " + image);
    ASSERT_EQ(listed.exitCode, 0) << listed.output;
    std::set<std::string> inFolder;
    for (const auto& [path, row] : ListedPaths(listed.output))
        if (path.rfind("Fold/", 0) == 0 && path != "Fold/") {
            inFolder.insert(path);
            EXPECT_EQ(row.note, "") << path;
            EXPECT_EQ(row.deleted, removed.count(path) == 1) << path;
        }
    std::set<std::string> expected;
    for (const auto& [path, source] : sources) expected.insert(path);
    EXPECT_EQ(inFolder, expected);

    const std::filesystem::path out = dir / "out";
    auto saved = Cli("recover " + image + " --out " + Quote(out.string()));
    ASSERT_EQ(saved.exitCode, 0) << saved.output;
    std::set<std::string> written = FilesUnder(out), orphans;
    for (const std::string& path : written)
        if (path.rfind("ORPHAN ENTRY/", 0) == 0) orphans.insert(path);
    for (const std::string& path : orphans) written.erase(path);
    EXPECT_EQ(written, expected);
    for (const auto& [path, source] : sources)
        EXPECT_TRUE(test::ReadFileBytes(out / path) == test::ReadFileBytes(source)) << path;
    EXPECT_EQ(orphans.size(), nameless.size());
    for (const auto& [path, source] : nameless) {
        const auto truth = test::ReadFileBytes(source);
        EXPECT_TRUE(std::any_of(
            orphans.begin(), orphans.end(),
            [&](const std::string& orphan) { return test::ReadFileBytes(out / orphan) == truth; }))
            << path << " is not among the orphans";
    }

    // Search matches the stored names, case and all.
    for (const char* pattern :
         {"ße", "^ΣΊ", "_1[0-4][0-9]_Ç\\.txt$", "^(readme|İstanbul)\\.", "CaSe_ÿ", "^mixed"}) {
        auto found = Cli("search " + image + " " + Quote(pattern));
        EXPECT_EQ(found.exitCode, 0) << pattern;
        std::set<std::string> hits, wanted;
        std::istringstream rows(found.output);
        for (std::string row; std::getline(rows, row);) hits.insert(SplitTabs(row)[0]);
        const std::regex re(pattern);
        for (const auto& [path, source] : sources) {
            std::string name = path.substr(5);
            if (std::regex_search(name, re)) wanted.insert("ROOT\\Fold\\" + name);
        }
        EXPECT_EQ(hits, wanted) << pattern;
    }
}

}  // namespace
}  // namespace tarnwick
