// Unreadable sectors: the map every source keeps, the rescue that reads around
// failing sectors, and what a read through a volume view gives and reports.
#include <gtest/gtest.h>

#include <numeric>

#include "disk/BadSectorMap.h"
#include "disk/DdrescueMap.h"
#include "disk/UnreadableWatch.h"
#include "disk/VolumeView.h"
#include "tests/support/FailingDisk.h"
#include "tests/support/TestSupport.h"

namespace tarnwick {
namespace {

using test::FailingDisk;

constexpr std::int64_t kMiB = 1 << 20;

// A medium whose every byte tells where it is: a byte out of place shows.
std::vector<std::uint8_t> Patterned(std::int64_t bytes) {
    std::vector<std::uint8_t> out(static_cast<std::size_t>(bytes));
    for (std::size_t i = 0; i < out.size(); ++i)
        out[i] = static_cast<std::uint8_t>((i / 512) * 7 + i % 251 + 1);
    return out;
}

// Bytes of `read` that differ from `expected` outside the ranges given, and
// bytes inside them that are not zero.
std::int64_t Misplaced(const std::vector<std::uint8_t>& read,
                       const std::vector<std::uint8_t>& medium, std::int64_t at,
                       const std::vector<ByteRange>& zeroed) {
    std::int64_t wrong = 0;
    for (std::size_t i = 0; i < read.size(); ++i) {
        std::int64_t pos = at + static_cast<std::int64_t>(i);
        bool inZeroed = false;
        for (const ByteRange& r : zeroed) inZeroed |= pos >= r.offset && pos < r.End();
        std::uint8_t want = inZeroed ? 0 : medium[static_cast<std::size_t>(pos)];
        wrong += read[i] != want;
    }
    return wrong;
}

TEST(BadSectorMap, JoinsNeighboursAndKeepsFailedOverSkipped) {
    struct Step {
        std::int64_t offset, length;
        Unreadable kind;
        bool remove;
    };
    struct Case {
        const char* name;
        std::vector<Step> steps;
        std::vector<ByteRange> all;
        std::vector<ByteRange> skipped;
    };
    const auto F = Unreadable::Failed;
    const auto S = Unreadable::Skipped;
    const Case cases[] = {
        {"adjacent failed sectors join",
         {{512, 512, F, false}, {1024, 512, F, false}},
         {{512, 1024}},
         {}},
        {"overlaps join", {{0, 1000, F, false}, {500, 1000, F, false}}, {{0, 1500}}, {}},
        {"skipped fills only the gaps",
         {{1024, 512, F, false}, {0, 4096, S, false}},
         {{0, 4096}},
         {{0, 1024}, {1536, 2560}}},
        {"failed splits a skipped stretch",
         {{0, 4096, S, false}, {1024, 512, F, false}},
         {{0, 4096}},
         {{0, 1024}, {1536, 2560}}},
        {"a retry takes a sector out",
         {{0, 2048, S, false}, {512, 512, S, true}},
         {{0, 512}, {1024, 1024}},
         {{0, 512}, {1024, 1024}}},
        {"empty and negative ranges are ignored",
         {{-512, 1024, F, false}, {100, 0, F, false}},
         {},
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        BadSectorMap map;
        for (const Step& s : c.steps) {
            if (s.remove)
                map.Remove(s.offset, s.length);
            else
                map.Add(s.offset, s.length, s.kind);
        }
        EXPECT_EQ(map.Ranges(), c.all);
        EXPECT_EQ(map.Ranges(Unreadable::Skipped), c.skipped);
        EXPECT_EQ(map.Empty(), c.all.empty());
    }
    BadSectorMap map;
    map.Add(1000, 100);
    map.Add(2000, 100);
    EXPECT_EQ(map.Within(1050, 1000), (std::vector<ByteRange>{{1050, 50}, {2000, 50}}));
    EXPECT_EQ(map.NextStart(1100), 2000);
    EXPECT_EQ(map.NextStart(1050), 1050);
    EXPECT_EQ(map.NextStart(2100), -1);
    EXPECT_EQ(map.At(2050).offset, 2000);
    EXPECT_EQ(map.At(1500).length, 0);
}

TEST(BadSectorMap, MemoryStaysBoundedWhenEveryOtherSectorFails) {
    BadSectorMap map;
    const std::int64_t n = static_cast<std::int64_t>(BadSectorMap::kMaxRanges) + 1000;
    for (std::int64_t i = 0; i < n; ++i) map.Add(i * 1024, 512);
    EXPECT_LE(map.Count(), BadSectorMap::kMaxRanges);
    // Nothing that failed was lost: every failed sector is still covered.
    EXPECT_GE(map.Bytes(), n * 512);
    EXPECT_EQ(map.At((n - 1) * 1024).length > 0, true);
}

TEST(SectorRescue, OnlyTheFailingSectorsComeBackAsZeros) {
    struct Case {
        const char* name;
        std::int64_t sectorSize;
        std::vector<ByteRange> failing;
        std::int64_t readAt, readBytes;
    };
    const Case cases[] = {
        {"one sector in a 1 MiB read", 512, {{300 * 512, 512}}, 0, kMiB},
        {"sectors in two blocks", 512, {{512, 512}, {700 * 512, 1024}}, 0, kMiB},
        {"unaligned read over a bad sector", 512, {{4096, 512}}, 4000, 1000},
        {"4 KiB sectors", 4096, {{40960, 4096}}, 0, kMiB},
        {"the last sector of the medium", 512, {{2 * kMiB - 512, 512}}, kMiB, kMiB},
    };
    const std::vector<std::uint8_t> medium = Patterned(2 * kMiB);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FailingDisk disk(medium, c.sectorSize);
        for (const ByteRange& r : c.failing) disk.Fail(r.offset, r.length);
        std::vector<std::uint8_t> read(static_cast<std::size_t>(c.readBytes), 0xCC);
        EXPECT_FALSE(disk.ReadAt(c.readAt, read.data(), c.readBytes));
        EXPECT_EQ(Misplaced(read, medium, c.readAt, c.failing), 0);
        EXPECT_EQ(disk.BadSectors().Ranges(Unreadable::Failed), c.failing);
        // Read again: known-bad sectors are not asked for a second time.
        std::int64_t before = disk.deviceReads;
        EXPECT_FALSE(disk.ReadAt(c.readAt, read.data(), c.readBytes));
        EXPECT_EQ(Misplaced(read, medium, c.readAt, c.failing), 0);
        EXPECT_LE(disk.deviceReads - before, static_cast<std::int64_t>(c.failing.size()) + 1);
    }
}

TEST(SectorRescue, AWeakSectorThatReadsOnItsSecondTryIsNotBad) {
    const std::vector<std::uint8_t> medium = Patterned(kMiB);
    FailingDisk disk(medium);
    disk.FailFirstReads(100, 2);  // the bulk read and the first sector try fail
    std::vector<std::uint8_t> read(kMiB);
    EXPECT_TRUE(disk.ReadAt(0, read.data(), kMiB));
    EXPECT_EQ(read, medium);
    EXPECT_TRUE(disk.BadSectors().Empty());
}

TEST(SectorRescue, ADyingRegionIsCrossedInGrowingSkips) {
    // 64 MiB of which 40 MiB from 8 MiB on fail: read in 1 MiB chunks as the
    // scan and the carving do.
    const std::int64_t size = 64 * kMiB;
    FailingDisk disk;
    disk.At(size - 512, 512)[0] = 1;  // the medium's length
    for (std::int64_t at = 0; at < size; at += 4096) disk.At(at, 8)[0] = 0xA5;
    const ByteRange dying{8 * kMiB, 40 * kMiB};
    disk.Fail(dying.offset, dying.length);

    std::vector<std::uint8_t> chunk(kMiB);
    std::int64_t good = 0, complete = 0;
    for (std::int64_t at = 0; at < size; at += kMiB) {
        complete += disk.ReadAt(at, chunk.data(), kMiB);
        for (std::int64_t i = 0; i < kMiB; i += 4096) good += chunk[i] == 0xA5;
    }
    // A sector at a time would be 81920 sectors x tries; skipping costs a few hundred.
    EXPECT_LT(disk.deviceReads, 1500) << disk.deviceReads;
    const BadSectorMap& map = disk.BadSectors();
    // Everything skipped or failed lies inside the dying region ...
    for (const ByteRange& r : map.Ranges()) {
        EXPECT_GE(r.offset, dying.offset);
        EXPECT_LE(r.End(), dying.End());
    }
    EXPECT_FALSE(map.Ranges(Unreadable::Skipped).empty());
    // ... and every good 4 KiB page outside it came back.
    EXPECT_EQ(good, (size - dying.length) / 4096 + 0);
    EXPECT_EQ(complete, (size - dying.length) / kMiB);

    // Asked to come back: once the region reads again, the skipped part is regained.
    std::int64_t skipped = 0;
    for (const ByteRange& r : map.Ranges(Unreadable::Skipped)) skipped += r.length;
    disk.Heal(dying.offset + dying.length / 2, dying.length / 2);
    std::int64_t regained = disk.Rescue().RetrySkipped();
    EXPECT_GT(regained, 0);
    EXPECT_LE(regained, skipped);
    EXPECT_TRUE(disk.BadSectors().Ranges(Unreadable::Skipped).empty());
    // What read fully and failed before stays failed (the sector trimming
    // met at the region's edge); everything else in the healed half is back.
    std::int64_t stillBad = 0;
    for (const ByteRange& r : map.Within(dying.offset + dying.length / 2, dying.length / 2))
        stillBad += r.length;
    EXPECT_LE(stillBad, 4096);
}

TEST(VolumeViewReads, WhatTheMapHoldsReadsAsZerosAndIsReportedToTheWatch) {
    // A healthy medium whose map was fed from outside (a rescue map, a
    // container's checksum): the view zero-fills and reports, whoever fed it.
    const std::vector<std::uint8_t> medium = Patterned(kMiB);
    test::MemoryDisk disk(medium);
    disk.BadSectors().Add(8192, 1024);
    const VolumeView volume(&disk, 4096, kMiB - 4096);
    std::vector<std::uint8_t> read(16384);
    UnreadableWatch command;
    {
        UnreadableWatch file;
        EXPECT_FALSE(volume.Read(0, read.data(), 16384));
        EXPECT_EQ(Misplaced(read, medium, 4096, {{8192, 1024}}), 0);
        EXPECT_FALSE(volume.Read(4096, read.data(), 1024));  // the same bytes again
        EXPECT_TRUE(file.Met());
        EXPECT_EQ(file.Bytes(), 1024);
        EXPECT_EQ(file.Ranges(), (std::vector<ByteRange>{{8192, 1024}}));
        EXPECT_EQ(volume.UnreadableWithin(0, 16384), (std::vector<ByteRange>{{4096, 1024}}));
    }
    UnreadableWatch clean;
    EXPECT_TRUE(volume.Read(8192, read.data(), 4096));
    EXPECT_FALSE(clean.Met());
    EXPECT_EQ(command.Bytes(), 1024);
}

TEST(VolumeViewReads, AWatchKeepsOnlyWhatStaysUnreadableAfterARetry) {
    const std::vector<std::uint8_t> medium = Patterned(kMiB);
    test::MemoryDisk disk(medium);
    disk.BadSectors().Add(4096, 8192, Unreadable::Skipped);
    disk.BadSectors().Add(65536, 512);
    const VolumeView volume(&disk, 0, kMiB);
    std::vector<std::uint8_t> read(kMiB);
    UnreadableWatch command;
    EXPECT_FALSE(volume.Read(0, read.data(), kMiB));
    EXPECT_EQ(command.Bytes(), 8192 + 512);
    // The skipped stretch is read again: all but its last sector reads.
    disk.BadSectors().Remove(4096, 8192 - 512);
    command.KeepWithin(disk.BadSectors());
    EXPECT_EQ(command.Bytes(), 1024);
    EXPECT_EQ(command.Ranges(), (std::vector<ByteRange>{{4096 + 8192 - 512, 512}, {65536, 512}}));
    command.KeepWithin(BadSectorMap{});
    EXPECT_FALSE(command.Met());
}

TEST(DdrescueMap, NotRescuedAreasBecomeUnreadable) {
    struct Case {
        const char* name;
        std::string text;
        bool ok;
        std::vector<ByteRange> unreadable;
    };
    const std::string header =
        "# Mapfile. Created by GNU ddrescue version 1.27\n"
        "# current_pos  current_status  current_pass\n"
        "0x00120000     +               1\n"
        "#      pos        size  status\n";
    const Case cases[] = {
        {"every status",
         header + "0x00000000  0x00100000  +\n0x00100000  0x00000200  -\n"
                  "0x00100200  0x00000400  /\n0x00100600  0x00000200  +\n"
                  "0x00100800  0x00000800  *\n0x00101000  0x0001F000  ?\n",
         true,
         {{0x100000, 0x600}, {0x100800, 0x1F800}}},
        {"decimal numbers and a status line without pass",
         "0 +\n0 1024 +\n1024 512 -\n",
         true,
         {{1024, 512}}},
        {"all rescued", header + "0x0 0x200000 +\n", true, {}},
        {"no status line", "0x0 0x200 -\n", false, {}},
        {"a status that is not one", header + "0x0 0x200 x\n", false, {}},
        {"a negative size", header + "0x0 -512 -\n", false, {}},
        {"a block past any medium", header + "0x7FFFFFFFFFFFFF00 0x200 -\n", false, {}},
        {"not a mapfile at all", "hello world\n", false, {}},
        {"empty", "", false, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::TempDir dir;
        test::WriteFileBytes(dir / "disk.map",
                             std::vector<std::uint8_t>(c.text.begin(), c.text.end()));
        BadSectorMap map;
        DdrescueMapLoad load = LoadDdrescueMap(dir / "disk.map", map);
        EXPECT_EQ(load.ok, c.ok) << load.error;
        EXPECT_EQ(load.error.empty(), c.ok);
        EXPECT_EQ(map.Ranges(), c.unreadable);
    }
    BadSectorMap map;
    DdrescueMapLoad missing = LoadDdrescueMap("/nonexistent/disk.map", map);
    EXPECT_FALSE(missing.ok);
    EXPECT_NE(missing.error.find("No such file or directory"), std::string::npos) << missing.error;
}

}  // namespace
}  // namespace tarnwick
