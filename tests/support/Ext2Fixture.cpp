/*
 * Builds one ext2, ext3 or ext4 image per flavor and records what each should contain. A Builder
 * writes a source tree on the host and mirrors every change into the Ext2Fixture maps. `mke2fs -d`
 * packs that tree into the image. Device nodes, deletions and the ext4 writes are collected as a
 * debugfs script in `commands_` and applied in one `debugfs -w` run after `mke2fs`, so the order
 * of the calls in Build is the order the image sees them. GetExt2Fixture caches each flavor for
 * the life of the process.
 */
#include "tests/support/Ext2Fixture.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <memory>

#include "tests/support/TestSupport.h"

namespace tarnwick::test {

namespace {

// Every call changes the host tree and the expected maps together; the calls that only debugfs can
// perform append to `commands_` instead, to be run after `mke2fs`.
class Builder {
  public:
    Builder(Ext2Fixture& fx, const std::filesystem::path& src) : fx_(fx), src_(src) {}

    void Folder(const std::string& rel) {
        std::filesystem::create_directories(src_ / rel);
        fx_.folders.insert(rel);
    }
    void File(const std::string& rel, std::vector<std::uint8_t> bytes) {
        WriteFileBytes(src_ / rel, bytes);
        // Stamp runs after the write so that the times it sets are the file's final ones.
        Stamp(rel, std::move(bytes));
    }
    // A file with `data1`, a hole of `hole` bytes, then `data2`.
    void Sparse(const std::string& rel, std::size_t data1, std::size_t hole, std::size_t data2) {
        // Seeds 91 and 92 make the head and the tail differ; every sparse file uses the same two
        // seeds.
        std::vector<std::uint8_t> bytes = Ext2Pattern(data1, 91);
        // The expected bytes include the hole as zeros; for example, sparse.bin is 10000 + 1048576
        // + 7000 = 1065576 bytes.
        bytes.resize(data1 + hole, 0);
        auto tail = Ext2Pattern(data2, 92);
        bytes.insert(bytes.end(), tail.begin(), tail.end());
        // Written with a real hole so that mke2fs stores none of its blocks.
        {
            std::ofstream out(src_ / rel, std::ios::binary | std::ios::trunc);
            out.write(reinterpret_cast<const char*>(bytes.data()),
                      static_cast<std::streamsize>(data1));
            // Seeking past the end leaves the skipped range unwritten, and the tail write sets the
            // file's size.
            out.seekp(static_cast<std::streamoff>(data1 + hole));
            out.write(reinterpret_cast<const char*>(tail.data()),
                      static_cast<std::streamsize>(data2));
        }
        Stamp(rel, std::move(bytes));
    }
    void Link(const std::string& rel, const std::string& target) {
        std::filesystem::create_symlink(target, src_ / rel);
        fx_.links[rel] = target;
    }
    void HardLink(const std::string& rel, const std::string& existing) {
        std::filesystem::create_hard_link(src_ / existing, src_ / rel);
        // The new name shares the existing name's inode, so it copies that entry with its times;
        // `existing` must already be recorded, or `at` throws.
        fx_.files[rel] = fx_.files.at(existing);
    }
    // Deleted by debugfs after mke2fs; its bytes are expected back whole
    // unless `overwritten`.
    void Delete(const std::string& rel, bool overwritten = false) {
        fx_.deleted.insert(rel);
        // A folder gets only `rmdir`, so it must already be empty in the image: its files have to
        // be deleted before it.
        if (fx_.folders.erase(rel)) {
            commands_ += "rmdir " + rel + "\n";
            return;
        }
        auto it = fx_.files.find(rel);
        // An overwritten file keeps no expected bytes, because later writes may take its blocks.
        if (overwritten)
            fx_.overwritten.insert(rel);
        else
            fx_.deletedFiles[rel] = it->second;
        fx_.files.erase(it);
        commands_ += "rm " + rel + "\n";
    }
    // debugfs makes a device node or FIFO in its current folder.
    void Special(const std::string& folder, const std::string& name, const std::string& how) {
        // Returning to the root keeps later relative paths such as `rm docs/gone2.txt` resolving
        // from the root.
        commands_ += "cd /" + folder + "\nmknod " + name + " " + how + "\ncd /\n";
        fx_.specials.insert(folder.empty() ? name : folder + "/" + name);
    }

    std::string commands_;

  private:
    void Stamp(const std::string& rel, std::vector<std::uint8_t> bytes) {
        ExpectedFile e;
        e.bytes = std::move(bytes);
        // Distinct whole-second times per file (mke2fs keeps seconds).
        e.atime = 1557126489 + 1000 * counter_;
        e.mtime = 1614834367 + 7 * counter_;
        ++counter_;
        timespec times[2] = {{static_cast<time_t>(e.atime), 0}, {static_cast<time_t>(e.mtime), 0}};
        utimensat(AT_FDCWD, (src_ / rel).c_str(), times, 0);
        fx_.files[rel] = std::move(e);
    }

    Ext2Fixture& fx_;
    std::filesystem::path src_;
    int counter_ = 0;
};

std::unique_ptr<Ext2Fixture> Build(const std::string& flavor) {
    auto fx = std::make_unique<Ext2Fixture>();
    fx->flavor = flavor;
    // Each flavor gets its own source folder, so the flavors never share or overwrite each other's
    // trees.
    auto src = Ext2ScratchDir() / ("src-" + flavor);
    std::filesystem::create_directories(src);
    Builder b(*fx, src);
    b.File("hello.txt", {'h', 'e', 'l', 'l', 'o', '\n'});
    b.File("empty.txt", {});
    b.File("five.bin", Ext2Pattern(5000, 1));
    // Beyond 12 + 256 blocks of 1 KiB: reaches the double-indirect block.
    b.File("big.bin", Ext2Pattern(400 * 1024 + 17, 2));
    // This name carries non-ASCII UTF-8 bytes.
    b.File("na\xC3\xAFve caf\xC3\xA9.txt", Ext2Pattern(33, 3));
    b.Folder("docs");
    b.Folder("docs/a");
    b.Folder("docs/a/b");
    b.Folder("docs/a/b/c");
    b.Folder("docs/empty");
    b.Folder("docs/old");
    b.File("docs/report.txt", Ext2Pattern(2500, 4));
    b.File("docs/a/b/c/deep.txt", Ext2Pattern(77, 5));
    b.File("docs/gone2.txt", Ext2Pattern(100, 6));
    b.File("docs/old/x.txt", Ext2Pattern(5000, 10));
    b.File("gone.txt", Ext2Pattern(3000, 7));
    // More than 1 MiB: double-indirect blocks on 1 KiB blocks.
    b.File("huge.bin", Ext2Pattern(1200 * 1024 + 5, 11));
    b.Folder("many");
    // 3000 entries fill many directory blocks; each file holds its own path and a newline, for
    // example "many/n0042.txt\n" (15 bytes).
    for (int i = 0; i < 3000; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "many/n%04d.txt", i);
        std::string text = std::string(name) + "\n";
        b.File(name, std::vector<std::uint8_t>(text.begin(), text.end()));
    }
    // Data, a hole of 1 MiB, data.
    b.Sparse("sparse.bin", 10000, 1 << 20, 7000);
    // Data past 64 MiB: the triple-indirect block on 1 KiB blocks.
    b.Sparse("triple.bin", 3000, 70 << 20, 5000);
    b.Link("link", "hello.txt");
    // Longer than the inode's 60 bytes: the target lies in a block.
    b.Link("docs/slow-link", std::string(100, 'x') + "/target");
    // `mke2fs -d` copies the source modes into the image; the fixture does not record them.
    chmod((src / "hello.txt").c_str(), 0644);
    chmod((src / "five.bin").c_str(), 0755);
    chmod((src / "docs/report.txt").c_str(), 0600);
    b.HardLink("docs/five-again.bin", "five.bin");
    // The socket is made outside the Builder, so it is added to `specials` by hand.
    MakeSocketFile(src / "socket");
    fx->specials.insert("socket");
    // `mke2fs` creates lost+found itself; there is no source folder behind it.
    fx->folders.insert("lost+found");
    if (flavor == "ext4") {
        b.Folder("fill");
        // 200 files of exactly one 4 KiB block each, named fill/f000 to fill/f199, with seeds 100
        // to 299.
        for (int i = 0; i < 200; ++i) b.File(Format3("fill/f", i), Ext2Pattern(4096, 100 + i));
    }

    fx->image = Ext2ScratchDir() / (flavor + ".img");
    std::string options;
    // An unknown flavor gets no options and a blockSize of 4096; blockSize has to match the `-b`
    // given here.
    if (flavor == "ext2") options = "-t ext2 -b 1024 -I 128 -N 8000";
    // Old-style directory entries: 16-bit name lengths, no file types.
    if (flavor == "ext2-plain") options = "-t ext2 -b 2048 -O ^filetype,^dir_index -N 8000";
    if (flavor == "ext3") options = "-t ext3 -b 4096 -N 8000";
    if (flavor == "ext4") options = "-t ext4 -b 4096 -O 64bit -N 8000";
    fx->blockSize = flavor == "ext2" ? 1024 : flavor == "ext2-plain" ? 2048 : 4096;
    MustRun("mke2fs -q -F " + options + " -d " + Quote(src.string()) + " " +
            Quote(fx->image.string()) + " 40M");
    // Before any deletion, so that they take no deleted file's inode or name.
    b.Special("", "fifo", "p");
    b.Special("docs", "char-device", "c 1 3");
    b.Special("", "block-device", "b 7 0");
    if (flavor == "ext4") {
        // Freeing every other filler block leaves gaps that a new file fills:
        // a file of a hundred extents, more than the inode holds, written
        // over the deleted fillers.
        for (int i = 0; i < 200; i += 2) b.Delete(Format3("fill/f", i), true);
        // 409723 bytes need 101 blocks of 4096, more than any single gap, so the file spreads over
        // the freed fillers.
        auto frag = Ext2Pattern(100 * 4096 + 123, 8);
        WriteFileBytes(Ext2ScratchDir() / "frag.bin", frag);
        auto pre = Ext2Pattern(8192, 9);
        WriteFileBytes(Ext2ScratchDir() / "pre.bin", pre);
        b.commands_ += "write " + (Ext2ScratchDir() / "frag.bin").string() + " frag.bin\n";
        // Blocks 2-5 preallocated (uninitialised): they read as zeros.
        b.commands_ += "write " + (Ext2ScratchDir() / "pre.bin").string() + " pre.bin\n";
        // `fallocate` covers blocks 2 to 5 and the size becomes 24576 = 6 blocks; the 8192 written
        // bytes cover only blocks 0 and 1, so the expected content is pre padded with zeros.
        b.commands_ += "fallocate pre.bin 2 5\nsif pre.bin size 24576\n";
        ExpectedFile f;
        f.bytes = frag;
        f.checkTimes = false;
        fx->files["frag.bin"] = f;
        pre.resize(24576, 0);
        // `f` is reused, so pre.bin also skips the time checks.
        f.bytes = pre;
        fx->files["pre.bin"] = f;
    }
    // These deletions come last in the script: nothing written afterwards can take their blocks or
    // inodes, which is why they are expected back whole.
    b.Delete("gone.txt");
    b.Delete("docs/gone2.txt");
    b.Delete("huge.bin");
    b.Delete("docs/old/x.txt");
    // docs/old is deleted after its only file, x.txt, so the `rmdir` finds it empty.
    b.Delete("docs/old");
    auto cmds = Ext2ScratchDir() / (flavor + ".debugfs");
    // The temporary stream is flushed and closed at the end of this statement, before debugfs
    // reads the file.
    std::ofstream(cmds) << b.commands_;
    MustRun("debugfs -w -f " + Quote(cmds.string()) + " " + Quote(fx->image.string()) +
            " >/dev/null");
    return fx;
}

}  // namespace

// A 32-bit xorshift generator with shifts 13, 17 and 5; the seed is multiplied and then 1 is added
// (seed 0 starts from 1), and each byte is the low byte of the state.
std::vector<std::uint8_t> Ext2Pattern(std::size_t size, std::uint32_t seed) {
    std::vector<std::uint8_t> out(size);
    std::uint32_t x = seed * 2654435761u + 1;
    for (auto& b : out) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        b = static_cast<std::uint8_t>(x);
    }
    return out;
}

// `bind` creates the socket file, and it stays on disk after `close`. The path plus its terminator
// must fit in `sun_path`; a failed ASSERT returns from this function early.
void MakeSocketFile(const std::filesystem::path& path) {
    int fd = socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(fd, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    ASSERT_LT(path.string().size(), sizeof address.sun_path);
    std::strcpy(address.sun_path, path.c_str());
    EXPECT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0) << path;
    close(fd);
}

// For example, ("fill/f", 7) gives "fill/f007"; larger numbers get more digits.
std::string Format3(const std::string& prefix, int i) {
    char digits[8];
    std::snprintf(digits, sizeof digits, "%03d", i);
    return prefix + digits;
}

const std::filesystem::path& Ext2ScratchDir() {
    // A function-local static, created on the first call and shared by every flavor until the
    // program exits.
    static TempDir dir;
    return dir.path();
}

const Ext2Fixture& GetExt2Fixture(const std::string& flavor) {
    static std::map<std::string, std::unique_ptr<Ext2Fixture>> built;
    // The first call for a flavor inserts an empty slot, which Build then fills; later calls
    // return the same fixture.
    auto& slot = built[flavor];
    if (!slot) slot = Build(flavor);
    return *slot;
}

}  // namespace tarnwick::test
