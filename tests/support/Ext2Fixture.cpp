#include "tests/support/Ext2Fixture.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <memory>

#include "tests/support/TestSupport.h"

namespace tarnwick::test {

namespace {

std::vector<std::uint8_t> Pattern(std::size_t size, std::uint32_t seed) {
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

class Builder {
  public:
    Builder(Ext2Fixture& fx, const std::filesystem::path& src) : fx_(fx), src_(src) {}

    void Folder(const std::string& rel) {
        std::filesystem::create_directories(src_ / rel);
        fx_.folders.insert(rel);
    }
    void File(const std::string& rel, std::vector<std::uint8_t> bytes) {
        WriteFileBytes(src_ / rel, bytes);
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
    // A file with `data1`, a hole of `hole` bytes, then `data2`.
    void Sparse(const std::string& rel, std::size_t data1, std::size_t hole, std::size_t data2) {
        std::vector<std::uint8_t> bytes = Pattern(data1, 91);
        bytes.resize(data1 + hole, 0);
        auto tail = Pattern(data2, 92);
        bytes.insert(bytes.end(), tail.begin(), tail.end());
        // Written with a real hole so that mke2fs stores none of its blocks.
        {
            std::ofstream out(src_ / rel, std::ios::binary | std::ios::trunc);
            out.write(reinterpret_cast<const char*>(bytes.data()),
                      static_cast<std::streamsize>(data1));
            out.seekp(static_cast<std::streamoff>(data1 + hole));
            out.write(reinterpret_cast<const char*>(tail.data()),
                      static_cast<std::streamsize>(data2));
        }
        ExpectedFile e;
        e.bytes = std::move(bytes);
        e.atime = 1557126489 + 1000 * counter_;
        e.mtime = 1614834367 + 7 * counter_;
        ++counter_;
        timespec times[2] = {{static_cast<time_t>(e.atime), 0}, {static_cast<time_t>(e.mtime), 0}};
        utimensat(AT_FDCWD, (src_ / rel).c_str(), times, 0);
        fx_.files[rel] = std::move(e);
    }
    void Delete(const std::string& rel) {
        fx_.files.erase(rel);
        fx_.deleted.insert(rel);
        commands_ += "rm " + rel + "\n";
    }

    std::string commands_;

  private:
    Ext2Fixture& fx_;
    std::filesystem::path src_;
    int counter_ = 0;
};

std::unique_ptr<Ext2Fixture> Build(const std::string& flavor) {
    auto fx = std::make_unique<Ext2Fixture>();
    fx->flavor = flavor;
    auto src = Ext2ScratchDir() / ("src-" + flavor);
    std::filesystem::create_directories(src);
    Builder b(*fx, src);
    b.File("hello.txt", {'h', 'e', 'l', 'l', 'o', '\n'});
    b.File("empty.txt", {});
    b.File("five.bin", Pattern(5000, 1));
    // Beyond 12 + 256 blocks of 1 KiB: reaches the double-indirect block.
    b.File("big.bin", Pattern(400 * 1024 + 17, 2));
    b.File("na\xC3\xAFve caf\xC3\xA9.txt", Pattern(33, 3));
    b.Folder("docs");
    b.Folder("docs/a");
    b.Folder("docs/a/b");
    b.Folder("docs/a/b/c");
    b.Folder("docs/empty");
    b.File("docs/report.txt", Pattern(2500, 4));
    b.File("docs/a/b/c/deep.txt", Pattern(77, 5));
    b.File("docs/gone2.txt", Pattern(100, 6));
    b.File("gone.txt", Pattern(3000, 7));
    b.Folder("many");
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
    std::filesystem::create_symlink("hello.txt", src / "link");
    chmod((src / "hello.txt").c_str(), 0644);
    chmod((src / "five.bin").c_str(), 0755);
    chmod((src / "docs/report.txt").c_str(), 0600);
    fx->folders.insert("lost+found");
    if (flavor == "ext4") {
        b.Folder("fill");
        for (int i = 0; i < 200; ++i) b.File(Format3("fill/f", i), Pattern(4096, 100 + i));
    }

    fx->image = Ext2ScratchDir() / (flavor + ".img");
    std::string options;
    if (flavor == "ext2") options = "-t ext2 -b 1024 -I 128 -N 8000";
    // Old-style directory entries: 16-bit name lengths, no file types.
    if (flavor == "ext2-plain") options = "-t ext2 -b 2048 -O ^filetype,^dir_index -N 8000";
    if (flavor == "ext3") options = "-t ext3 -b 4096 -N 8000";
    if (flavor == "ext4") options = "-t ext4 -b 4096 -O 64bit -N 8000";
    fx->blockSize = flavor == "ext2" ? 1024 : flavor == "ext2-plain" ? 2048 : 4096;
    MustRun("mke2fs -q -F " + options + " -d " + Quote(src.string()) + " " +
            Quote(fx->image.string()) + " 40M");
    b.Delete("gone.txt");
    b.Delete("docs/gone2.txt");
    if (flavor == "ext4") {
        // Freeing every other filler block leaves gaps that a new file fills:
        // a file of a hundred extents, more than the inode holds.
        for (int i = 0; i < 200; i += 2) b.Delete(Format3("fill/f", i));
        auto frag = Pattern(100 * 4096 + 123, 8);
        WriteFileBytes(Ext2ScratchDir() / "frag.bin", frag);
        auto pre = Pattern(8192, 9);
        WriteFileBytes(Ext2ScratchDir() / "pre.bin", pre);
        b.commands_ += "write " + (Ext2ScratchDir() / "frag.bin").string() + " frag.bin\n";
        // Blocks 2-5 preallocated (uninitialised): they read as zeros.
        b.commands_ += "write " + (Ext2ScratchDir() / "pre.bin").string() + " pre.bin\n";
        b.commands_ += "fallocate pre.bin 2 5\nsif pre.bin size 24576\n";
        ExpectedFile f;
        f.bytes = frag;
        f.checkTimes = false;
        fx->files["frag.bin"] = f;
        pre.resize(24576, 0);
        f.bytes = pre;
        fx->files["pre.bin"] = f;
    }
    auto cmds = Ext2ScratchDir() / (flavor + ".debugfs");
    std::ofstream(cmds) << b.commands_;
    MustRun("debugfs -w -f " + Quote(cmds.string()) + " " + Quote(fx->image.string()) +
            " >/dev/null");
    return fx;
}

}  // namespace

std::string Format3(const std::string& prefix, int i) {
    char digits[8];
    std::snprintf(digits, sizeof digits, "%03d", i);
    return prefix + digits;
}

const std::filesystem::path& Ext2ScratchDir() {
    static TempDir dir;
    return dir.path();
}

const Ext2Fixture& GetExt2Fixture(const std::string& flavor) {
    static std::map<std::string, std::unique_ptr<Ext2Fixture>> built;
    auto& slot = built[flavor];
    if (!slot) slot = Build(flavor);
    return *slot;
}

}  // namespace tarnwick::test
