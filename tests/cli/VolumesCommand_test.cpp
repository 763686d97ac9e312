/*
 * These tests run `tarnwick volumes` on sample disks with MBR, GPT and no table, on a disk with a
 * nested partition table, and on GPT disks built here. They check the text layout of each listing,
 * the JSON tree, and how ls and recover pick a volume by its number or path. Lines splits output
 * into lines, and Rows keeps only the volume rows below the column header. Two tests build their
 * disks with shell tools: truncate, losetup, sgdisk, mkfs.vfat, mcopy and dd. One test rewrites
 * GPT fields and their CRCs by hand so that the tool's check of partition bounds is what rejects
 * the disk. Exit codes are 0 for success, 1 when the input or volume cannot be read, and 2 for a
 * usage error.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <sstream>

#include "core/Bytes.h"
#include "disk/GptHeader.h"
#include "tests/support/NestedDisk.h"
#include "tests/support/TestSupport.h"

namespace tarnwick {
namespace {

using test::CliPath;
using test::Quote;
using test::SampleDisks;

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) out.push_back(line);
    return out;
}

// The volume rows of `tarnwick volumes`: the lines below the column header,
// as they stand (nested volumes indented further).
std::vector<std::string> Rows(const std::string& text) {
    std::vector<std::string> lines = Lines(text), out;
    bool below = false;
    for (const std::string& line : lines) {
        // Lines starting with "tarnwick:" are messages, not rows. The header is tested only after
        // this step, so the header line itself is never kept.
        if (below && line.rfind("tarnwick:", 0) != 0) out.push_back(line);
        if (line.find("VOLUME   FILE_SYSTEM") != std::string::npos) below = true;
    }
    return out;
}

TEST(VolumesCommand, PrintsTheMediumItsVolumeSystemAndItsVolumes) {
    struct Case {
        const char* args;
        const char* image;
        const char* system;
        std::vector<std::string> fileSystems;
    };
    // Each case lists, in order, the first word of the file-system column for volumes 0, 1, 2 and
    // so on.
    const Case cases[] = {
        {"mbr.img", "mbr.img", "MBR partition table", {"FAT32", "FAT16", "extX", "FAT64", "FAT16"}},
        {"--gpt gpt.img", "gpt.img", "GUID partition table", {"FAT32", "FAT64", "Linux", "HFS+"}},
        // The protective MBR leads to the GUID table without --gpt.
        {"gpt.img", "gpt.img", "GUID partition table", {"FAT32", "FAT64", "Linux", "HFS+"}},
        // The scan finds the ext4 volume by its superblock.
        {"--scan nombr.img",
         "nombr.img",
         "boot-record scan",
         {"FAT32", "FAT16", "extX", "FAT64", "FAT16"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args);
        // The command runs from the sample folder, so the medium line shows the bare file name
        // given in args.
        auto r = test::Run("cd " + Quote(SampleDisks().string()) + " && " + Quote(CliPath()) +
                           " volumes " + c.args);
        ASSERT_EQ(r.exitCode, 0) << r.output;
        auto lines = Lines(r.output);
        // Three lines come before the rows: the medium, the volume system and the column header.
        // Five volumes, for example, make eight lines.
        ASSERT_EQ(lines.size(), c.fileSystems.size() + 3) << r.output;
        // 104857600 bytes is 100 MiB.
        EXPECT_EQ(lines[0], std::string(c.image) + ": raw image, 104857600 bytes");
        EXPECT_EQ(lines[1], std::string("  ") + c.system);
        EXPECT_EQ(lines[2].substr(0, 10), "    VOLUME");
        for (std::size_t i = 0; i < c.fileSystems.size(); ++i) {
            EXPECT_EQ(lines[i + 3].substr(0, 4), "    ");
            std::istringstream row(lines[i + 3]);
            std::string number, fs;
            // The first two words of a row are its volume number, which must equal its index, and
            // its file system.
            row >> number >> fs;
            EXPECT_EQ(number, std::to_string(i));
            EXPECT_EQ(fs, c.fileSystems[i]);
        }
    }
}

TEST(VolumesCommand, JsonNestsTheVolumesBelowTheMediumAndItsTable) {
    auto r = test::Run(Quote(CliPath()) + " volumes --json " +
                       Quote((SampleDisks() / "mbr.img").string()));
    ASSERT_EQ(r.exitCode, 0) << r.output;
    const nlohmann::json out = nlohmann::json::parse(r.output);
    EXPECT_EQ(out["medium"]["format"], "raw");
    EXPECT_EQ(out["medium"]["bytes"], 104857600);
    EXPECT_EQ(out["volumeSystem"], "MBR partition table");
    ASSERT_EQ(out["volumes"].size(), 5u);
    // Volume 0 starts at sector 2048 and is 40 MiB long. The volume id is a string, which lets
    // nested ids such as "0/1" use the same field.
    EXPECT_EQ(out["volumes"][0]["startSector"], 2048);
    EXPECT_EQ(out["volumes"][0]["sizeMiB"], 40);
    // The text label FAT64 goes with the kind "exfat".
    EXPECT_EQ(out["volumes"][3]["fileSystem"], "FAT64");
    EXPECT_EQ(out["volumes"][3]["kind"], "exfat");
    EXPECT_EQ(out["volumes"][2]["volume"], "2");
}

TEST(VolumesCommand, NestedVolumesAreListedBelowTheirsAndReadByTheirPath) {
    const test::NestedDisk& disk = test::NestedSampleDisk();
    const std::string image = Quote(disk.path.string());
    auto r = test::Run(Quote(CliPath()) + " volumes " + image);
    ASSERT_EQ(r.exitCode, 0) << r.output;
    auto rows = Rows(r.output);
    ASSERT_GE(rows.size(), 3u) << r.output;
    EXPECT_EQ(rows[0].substr(0, 30), "    0        partition table  ") << r.output;
    // The nested volume's row is indented two more spaces than its holder's and is named by the
    // path "0/1".
    EXPECT_EQ(rows[1].substr(0, 24), "      0/1      FAT16    ") << r.output;
    std::istringstream nested(rows[1]);
    std::string path, fs, size, unit, start;
    // The fifth word of the row is the start sector, counted from the start of the medium.
    nested >> path >> fs >> size >> unit >> start;
    EXPECT_EQ(start, "4096");  // on the medium: the partition's start and the inner table's

    // The nested volume reads by its path; the one holding it says to choose.
    auto ls = test::Run(Quote(CliPath()) + " ls " + image + " --volume 0/1");
    ASSERT_EQ(ls.exitCode, 0) << ls.output;
    EXPECT_NE(ls.output.find("HI.TXT"), std::string::npos) << ls.output;
    test::TempDir out;
    auto recover = test::Run(Quote(CliPath()) + " recover " + image +
                             " --volume 0/1 HI.TXT --out " + Quote(out.path().string()));
    ASSERT_EQ(recover.exitCode, 0) << recover.output;
    EXPECT_EQ(test::ReadFileBytes(out / "HI.TXT"), (std::vector<std::uint8_t>{'h', 'i'}));
    // A volume that holds a nested table cannot be read directly; the error names the volumes
    // inside it.
    auto holder = test::Run(Quote(CliPath()) + " ls " + image + " --volume 0");
    EXPECT_EQ(holder.exitCode, 1) << holder.output;
    EXPECT_NE(holder.output.find("volume 0 holds volumes of its own; choose one of them (0/1)"),
              std::string::npos)
        << holder.output;

    const nlohmann::json json =
        nlohmann::json::parse(test::Run(Quote(CliPath()) + " volumes --json " + image).output);
    EXPECT_EQ(json["volumes"][0]["volumes"][0]["volume"], "0/1");
    EXPECT_EQ(json["volumes"][0]["volumes"][0]["kind"], "fat16");

    // The skip comes after the checks that need no LUKS volume, so those checks still run when
    // cryptsetup failed.
    if (!disk.hasLuks) GTEST_SKIP() << "cryptsetup could not format an image";
    // A locked volume is listed with what it needs, and commands say so.
    EXPECT_NE(r.output.find("    1        LUKS1  "), std::string::npos) << r.output;
    // A locked volume gets a second, further-indented line that names its cipher and what it
    // needs.
    EXPECT_NE(r.output.find("      locked: LUKS1 encrypted volume, aes-xts-plain64; needs a "
                            "passphrase or key file"),
              std::string::npos)
        << r.output;
    EXPECT_EQ(json["volumes"][1]["needs"], "a passphrase or key file");
    auto locked = test::Run(Quote(CliPath()) + " ls " + image + " --volume 1");
    EXPECT_EQ(locked.exitCode, 1) << locked.output;
    EXPECT_NE(locked.output.find("volume 1 is a LUKS1 encrypted volume, aes-xts-plain64: it needs "
                                 "a passphrase or key file before it can be read"),
              std::string::npos)
        << locked.output;
}

TEST(VolumesCommand, UnreadableInputFailsWithAMessage) {
    auto r = test::Run(Quote(CliPath()) + " volumes /nonexistent/disk.img");
    EXPECT_EQ(r.exitCode, 1);
    // The message carries the system's error text for the failed open.
    EXPECT_NE(r.output.find("cannot open /nonexistent/disk.img: No such file or directory"),
              std::string::npos)
        << r.output;
    auto usage = test::Run(Quote(CliPath()) + " volumes --no-skip x.img");
    // Exit 2 marks a usage error, as opposed to 1 for input that cannot be read.
    EXPECT_EQ(usage.exitCode, 2) << usage.output;  // --no-skip needs --scan
}

TEST(VolumesCommand, FourKibSectorGptListsItsPartitionsAtTheirStarts) {
    // sgdisk writes the table on a loop device of 4096-byte logical sectors;
    // the image alone then tells its sector size by where the header lies.
    test::TempDir dir;
    const std::string disk = (dir / "disk4k.img").string();
    const std::string fat = (dir / "fat.img").string();
    test::MustRun("truncate -s 32M " + Quote(disk));
    // The loop device reports 4096-byte logical sectors, so sgdisk counts sectors in 4096-byte
    // units. The device name is the first line of the output.
    auto loop = test::Run("losetup -b 4096 --show -f " + Quote(disk));
    ASSERT_EQ(loop.exitCode, 0) << loop.output;
    const std::string device = loop.output.substr(0, loop.output.find('\n'));
    auto made = test::Run(
        "sgdisk -n 1:256:+8M -t 1:0700 -c 1:data -n 2:0:+8M -t 2:8300 -c 2:Linux " + Quote(device));
    // The loop device is detached before the sgdisk result is checked, so a failed sgdisk still
    // releases it.
    test::Run("losetup -d " + Quote(device));
    ASSERT_EQ(made.exitCode, 0) << made.output;
    // The FAT uses 4096-byte sectors as well. dd with bs=4096 and seek=256 places it exactly at
    // partition 1's start.
    test::MustRun("truncate -s 8M " + Quote(fat) + " && mkfs.vfat -S 4096 " + Quote(fat) +
                  " >/dev/null && printf hello > " + Quote((dir / "hi.txt").string()) +
                  " && mcopy -i " + Quote(fat) + " " + Quote((dir / "hi.txt").string()) +
                  " ::/hi.txt && dd if=" + Quote(fat) + " of=" + Quote(disk) +
                  " bs=4096 seek=256 conv=notrunc status=none");

    auto r = test::Run(Quote(CliPath()) + " volumes " + Quote(disk));
    ASSERT_EQ(r.exitCode, 0) << r.output;
    auto rows = Rows(r.output);
    ASSERT_EQ(rows.size(), 2u) << r.output;
    std::istringstream first(rows[0]), second(rows[1]);
    std::string n, fs, size, unit, start;
    first >> n >> fs >> size >> unit >> start;
    EXPECT_EQ(fs, "FAT16");
    EXPECT_EQ(start, "256");  // the disk's own sectors, not 512-byte ones
    second >> n >> fs >> size >> start;
    EXPECT_EQ(fs, "Linux");
    EXPECT_EQ(start, "2304");

    // The volume reads at its place: its file is listed and saved whole.
    auto ls = test::Run(Quote(CliPath()) + " ls " + Quote(disk) + " --volume 0");
    ASSERT_EQ(ls.exitCode, 0) << ls.output;
    EXPECT_NE(ls.output.find("hi.txt"), std::string::npos) << ls.output;
    auto recover = test::Run(Quote(CliPath()) + " recover " + Quote(disk) + " --volume 0 --out " +
                             Quote((dir / "out").string()));
    ASSERT_EQ(recover.exitCode, 0) << recover.output;
    EXPECT_EQ(test::ReadFileBytes(dir / "out" / "hi.txt"),
              (std::vector<std::uint8_t>{'h', 'e', 'l', 'l', 'o'}));

    // --sector-size overrides: read as 512-byte sectors the table is not found
    // at LBA 1, and the protective MBR's one entry is all there is.
    auto forced = test::Run(Quote(CliPath()) + " volumes --sector-size 512 " + Quote(disk));
    // Read as 512-byte sectors, LBA 1 is byte 512, while the header lies at byte 4096. So the
    // table is not found, and only the protective MBR's single entry remains.
    EXPECT_EQ(Rows(forced.output).size(), 1u) << forced.output;
}

TEST(VolumesCommand, HostileGptEntryIsLeftOutWithAMessage) {
    // A sound table from sgdisk whose second entry is then made to end far
    // past the disk (the CRCs are made to hold again, as a crafted disk would).
    test::TempDir dir;
    const std::string disk = (dir / "hostile.img").string();
    test::MustRun("truncate -s 8M " + Quote(disk) +
                  " && sgdisk -n 1:2048:+1M -c 1:one -n 2:0:+1M " +
                  "-c 2:two -n 3:0:+1M -c 3:three " + Quote(disk) + " >/dev/null");
    std::vector<std::uint8_t> bytes = test::ReadFileBytes(disk);
    // The lambda takes the byte offset of a GPT header. It reads the entry array's LBA from header
    // offset 72 and turns it into bytes with 512-byte sectors. It then sets the second entry's
    // ending LBA, 40 bytes into the entry after the first 128-byte one. It recomputes the array
    // CRC at offset 88 over the entry count from offset 80 times 128 bytes. Last it recomputes the
    // header CRC at offset 16, over the header size from offset 12.
    auto fix = [&](std::int64_t headerAt) {
        std::uint8_t* h = bytes.data() + headerAt;
        const std::int64_t arrayAt = static_cast<std::int64_t>(Le64(h + 72)) * 512;
        PutLe64(bytes.data() + arrayAt + 128 + 40, 0xFFFFFFFFFFFFull);
        PutLe32(h + 88, Crc32(bytes.data() + arrayAt, 128 * Le32(h + 80)));
        // The header CRC is taken with its own field zeroed, so the old value is cleared before
        // the CRC is computed.
        PutLe32(h + 16, 0);
        PutLe32(h + 16, Crc32(h, Le32(h + 12)));
    };
    // The primary header at LBA 1 and the backup header in the disk's last sector each point to
    // their own array, so both are changed and both still check out.
    fix(512);
    fix(static_cast<std::int64_t>(bytes.size()) - 512);
    test::WriteFileBytes(disk, bytes);

    auto r = test::Run(Quote(CliPath()) + " volumes " + Quote(disk));
    EXPECT_EQ(r.exitCode, 0) << r.output;
    // 281474976710655 is 0xFFFFFFFFFFFF in decimal, the ending LBA written above.
    EXPECT_NE(r.output.find("GPT entry 2: last sector 281474976710655 lies beyond the disk's end"),
              std::string::npos)
        << r.output;
    EXPECT_NE(r.output.find("one"), std::string::npos) << r.output;
    EXPECT_NE(r.output.find("three"), std::string::npos) << r.output;
    // The spaces around " two " keep the test from matching "two" inside other words.
    EXPECT_EQ(r.output.find(" two "), std::string::npos) << r.output;
}

}  // namespace
}  // namespace tarnwick
