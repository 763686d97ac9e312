/*
 * Table-driven and scenario tests for the myJpg carving engine, run over an in-memory disk image.
 * Each table case zero-fills an image of the given size, writes signature bytes at chosen offsets,
 * scans the whole volume and compares every item in order: its start, its length and the name
 * ItemName gives it. Header-only marker definitions with approximate size 1 show which sector
 * positions a pass examined and which it skipped. Further tests cover observer callbacks, progress
 * ranges, the definition limit, stop requests and reads through a volume offset.
 */
#include "raw/myJpg.h"

#include <gtest/gtest.h>

#include <limits>

#include "core/Text.h"
#include "core/WorkerControl.h"
#include "tests/support/MemoryDisk.h"
#include "tests/support/TestSupport.h"

namespace tarnwick {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Builds a definition from byte vectors, copying them into the fixed signature arrays and storing
// their sizes as 8-bit lengths, so each pattern must fit those arrays. A sizeOffset of -1 with
// width 0 means no size field, and an empty category falls back to the extension.
SignatureDefinition Def(const std::string& ext, const Bytes& header, const Bytes& footer = {},
                        std::int64_t approx = 0, std::int64_t skip = 0,
                        std::int32_t sizeOffset = -1, std::int32_t sizeByteCount = 0,
                        const std::string& category = "") {
    SignatureDefinition d;
    d.extension = Utf8ToUtf16(ext);
    for (std::size_t i = 0; i < header.size(); ++i) d.startSignature[i] = header[i];
    for (std::size_t i = 0; i < footer.size(); ++i) d.endSignature[i] = footer[i];
    d.startSignatureLength = static_cast<std::uint8_t>(header.size());
    d.endSignatureLength = static_cast<std::uint8_t>(footer.size());
    d.approxFileSize = approx;
    d.skipSize = skip;
    d.sizeOffset = sizeOffset;
    d.sizeByteCount = sizeByteCount;
    d.category = Utf8ToUtf16(category.empty() ? ext : category);
    return d;
}

const Bytes kPngHead = {0x89, 0x50, 0x4E, 0x47};
const Bytes kPngFoot = {0x49, 0x45, 0x4E, 0x44, 0xAE, 0x42, 0x60, 0x82};
const Bytes kBmHead = {0x42, 0x4D};
// A header-only marker with approximate size 1: each find shows which
// positions the pass examined.
const Bytes kMark = {0xC3, 0x5A, 0x11};
SignatureDefinition Marker() {
    return Def("mrk", kMark, {}, 1);
}

// One run of bytes written into the image at a byte offset before the scan.
struct Placement {
    std::int64_t offset;
    Bytes bytes;
};
// One expected item. For a header and footer pair the name carries the footer's offset; for
// anything else it carries the start.
struct Expected {
    std::int64_t start;
    std::int64_t length;
    std::string name;
};
// One table row: a label printed as the parameter, the image size, the definitions in load order,
// what to place, and the items expected in the engine's order.
struct EngineCase {
    const char* label;
    std::int64_t volumeSize;
    std::vector<SignatureDefinition> definitions;
    std::vector<Placement> placements;
    std::vector<Expected> items;
};

// Encodes little-endian, lowest byte first, which is how the size-rule cases write their 4-byte
// size field.
Bytes Le32Bytes(std::uint32_t v) {
    return {static_cast<std::uint8_t>(v), static_cast<std::uint8_t>(v >> 8),
            static_cast<std::uint8_t>(v >> 16), static_cast<std::uint8_t>(v >> 24)};
}
Bytes Concat(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

constexpr std::int64_t MiB = 1048576;

// Worked numbers for the first case: the header is at 5120 and the 8-byte footer at 10240, so the
// length is 10240 + 8 - 5120 + 1 = 5129. The next position examined is 10240 + 512 + 512 = 11264,
// so the marker at 10752 is passed over and the one at 11264 is found.
std::vector<EngineCase> EngineCases() {
    return {
        {"footer pairs with header; next position is footer + 512 + 512",
         20480,
         {Def("png", kPngHead, kPngFoot), Marker()},
         {{5120, kPngHead}, {10240, kPngFoot}, {10752, kMark}, {11264, kMark}},
         {{5120, 5129, "10240 .png"}, {11264, 1, "11264 .mrk"}}},
        {"paired length capped at the approximate size",
         20480,
         {Def("png", kPngHead, kPngFoot, 4000)},
         {{5120, kPngHead}, {10240, kPngFoot}},
         {{5120, 4000, "10240 .png"}}},
        {"footers pair first in first out; an unpaired header becomes a leftover",
         40960,
         {Def("png", kPngHead, kPngFoot, 100000)},
         {{0, kPngHead}, {4096, kPngHead}, {8192, kPngFoot}},
         {{0, 8201, "8192 .png"}, {4096, 100000, "4096 .png"}}},
        {"two footers take the two headers in order",
         40960,
         {Def("png", kPngHead, kPngFoot, 100000)},
         {{0, kPngHead}, {4096, kPngHead}, {8192, kPngFoot}, {12288, kPngFoot}},
         {{0, 8201, "8192 .png"}, {4096, 8201, "12288 .png"}}},
        {"footer skip: skip rounded down to sectors plus one sector",
         40960,
         {Def("png", kPngHead, kPngFoot, 0, 1500), Marker()},
         {{0, kPngHead}, {4096, kPngFoot}, {5120, kMark}, {5632, kMark}},
         {{0, 4105, "4096 .png"}, {5632, 1, "5632 .mrk"}}},
        {"leftovers come newest first, each sized by the approximate size",
         8192,
         {Def("png", kPngHead, kPngFoot, 3000)},
         {{0, kPngHead}, {1024, kPngHead}, {2048, kPngHead}},
         {{2048, 3000, "2048 .png"}, {1024, 3000, "1024 .png"}, {0, 3000, "0 .png"}}},
        {"leftover without approximate size makes no item",
         8192,
         {Def("png", kPngHead, kPngFoot, 0)},
         {{0, kPngHead}},
         {}},
        {"size rule accepted: length is the approximate size, next is past the file",
         20480,
         {Def("bmp", kBmHead, {}, 100000, 0, 2, 4), Marker()},
         {{0, Concat(kBmHead, Le32Bytes(5000))}, {4608, kMark}, {5120, kMark}},
         {{0, 100000, "0 .bmp"}, {5120, 1, "5120 .mrk"}}},
        {"size rule: a size above the approximate size is rejected",
         20480,
         {Def("bmp", kBmHead, {}, 100000, 0, 2, 4), Marker()},
         {{0, Concat(kBmHead, Le32Bytes(200000))}, {512, kMark}},
         {{512, 1, "512 .mrk"}}},
        {"size rule: a field width other than 4 is rejected",
         20480,
         {Def("bmp", kBmHead, {}, 100000, 0, 2, 2), Marker()},
         {{0, Concat(kBmHead, Le32Bytes(5000))}, {512, kMark}},
         {{512, 1, "512 .mrk"}}},
        {"size rule: a field outside the header sector is rejected",
         20480,
         {Def("bmp", kBmHead, {}, 100000, 0, 510, 4), Marker()},
         {{0, kBmHead}, {512, kMark}},
         {{512, 1, "512 .mrk"}}},
        {"size rule crossing a chunk skips the rest and the whole next chunk",
         3 * MiB,
         {Def("bmp", kBmHead, {}, 100000, 0, 2, 4), Marker()},
         {{1047552, Concat(kBmHead, Le32Bytes(10000))},
          {1048064, kMark},
          {MiB + 512, kMark},
          {2 * MiB, kMark}},
         {{1047552, 100000, "1047552 .bmp"}, {2 * MiB, 1, "2097152 .mrk"}}},
        {"header-only skip leaves the chunk; the next chunk starts at its first byte",
         2 * MiB,
         {Def("avi", {0x52, 0x49, 0x46}, {}, 0, 2097152), Marker()},
         {{0, {0x52, 0x49, 0x46}}, {512, kMark}, {MiB, kMark}},
         {{0, 0, "0 .avi"}, {MiB, 1, "1048576 .mrk"}}},
        {"wildcard matches any byte; one-byte patterns never match",
         8192,
         {Def("one", {0xAB}, {}, 1), Def("wld", {0xFF, 0x2A, 0xFF}, {}, 1)},
         {{0, {0xAB}},
          {512, {0xFF, 0x00, 0xFF}},
          {1024, {0xFF, 0x7A, 0xFF}},
          {1536, {0xFF, 0x7A, 0xFE}}},
         {{512, 1, "512 .wld"}, {1024, 1, "1024 .wld"}}},
        {"the definition loaded first wins at one position",
         4096,
         {Def("aaa", {0x10, 0x20}, {}, 7), Def("bbb", {0x10, 0x20, 0x30}, {}, 9)},
         {{0, {0x10, 0x20, 0x30}}},
         {{0, 7, "0 .aaa"}}},
        {"a header beats a footer of an earlier definition",
         8192,
         {Def("aaa", {0x01, 0x02}, {0x51, 0x52}, 5), Def("bbb", {0x51, 0x52}, {}, 3)},
         {{0, {0x01, 0x02}}, {1024, {0x51, 0x52}}},
         {{1024, 3, "1024 .bbb"}, {0, 5, "0 .aaa"}}},
        {"a volume below one chunk is examined by the tail pass alone",
         700 * 1024,
         {Def("png", kPngHead, kPngFoot, 0)},
         {{0, kPngHead}, {700 * 1024 - 512, kPngFoot}},
         {{0, 700 * 1024 - 512 + 9, "716288 .png"}}},
        {"tail: a pattern running past the volume's end does not match",
         MiB + 516,
         {Def("png", kPngHead, kPngFoot, 0),
          Def("lng", {0x77, 0x66, 0x55, 0x44, 0x33, 0x22}, {}, 1)},
         {{MiB, kPngHead}, {MiB + 512, {0x77, 0x66, 0x55, 0x44}}},
         {}},
        {"tail: sector starts after a full chunk are examined",
         MiB + 2048,
         {Marker()},
         {{MiB - 512, kMark}, {MiB + 1536, kMark}},
         {{MiB - 512, 1, "1048064 .mrk"}, {MiB + 1536, 1, "1050112 .mrk"}}},
        {"a huge skip from a hostile file leaves only its chunk, without overflow",
         3 * MiB,
         {Def("big", {0x42, 0x47}, {}, 1, std::numeric_limits<std::int64_t>::max())},
         {{MiB - 512, {0x42, 0x47}}, {MiB + 512, {0x42, 0x47}}, {3 * MiB - 512, {0x42, 0x47}}},
         {{MiB - 512, 1, "1048064 .big"},
          {MiB + 512, 1, "1049088 .big"},
          {3 * MiB - 512, 1, "3145216 .big"}}},
    };
}

// GoogleTest calls this to print a parameter, so a failing case shows its label and not raw bytes.
void PrintTo(const EngineCase& c, std::ostream* os) {
    *os << c.label;
}

class EngineTable : public ::testing::TestWithParam<EngineCase> {};

// Items are compared by position in the list, so the order matters as much as the values. In the
// footer-skip case, a skip of 1500 rounds down to 1024, and 4096 + 1024 + 512 = 5632 skips the
// marker at 5120. In the chunk-crossing case, a header at 1047552 declaring 10000 bytes runs past
// the first MiB, so the rest of that chunk and all of the second are skipped.
TEST_P(EngineTable, FindsTheExpectedItems) {
    const EngineCase& c = GetParam();
    // Every byte not placed stays zero, so only the placed patterns can match.
    Bytes image(static_cast<std::size_t>(c.volumeSize), 0);
    // Placements are written in order, so a later one overwrites an earlier one where they
    // overlap.
    for (const auto& p : c.placements)
        std::copy(p.bytes.begin(), p.bytes.end(), image.begin() + p.offset);
    test::MemoryDisk reader(image);
    test::RecordingReporter reporter;
    myJpg engine;
    engine.AddDefinitions(c.definitions);
    engine.volume = VolumeView(&reader, 0, c.volumeSize);
    engine.reporter = &reporter;
    // ScanVolume returns true even when a case expects no items at all.
    ASSERT_TRUE(engine.ScanVolume());

    std::vector<Expected> found;
    for (const auto& item : engine.Items())
        found.push_back({item.start, item.length, engine.ItemName(item)});
    ASSERT_EQ(found.size(), c.items.size()) << c.label;
    for (std::size_t i = 0; i < found.size(); ++i) {
        EXPECT_EQ(found[i].start, c.items[i].start) << c.label << " item " << i;
        EXPECT_EQ(found[i].length, c.items[i].length) << c.label << " item " << i;
        EXPECT_EQ(found[i].name, c.items[i].name) << c.label << " item " << i;
    }
    // Exactly one message, the completion text, is expected whatever was found.
    ASSERT_EQ(reporter.messages.size(), 1u);
    EXPECT_EQ(reporter.messages[0],
              "Scanning processing done.Select save button to save the data..");
}

// Cases are named by index, so a failure report gives the index and PrintTo gives the label.
INSTANTIATE_TEST_SUITE_P(Rules, EngineTable, ::testing::ValuesIn(EngineCases()),
                         [](const auto& param) { return "case" + std::to_string(param.index); });

// What an observer hears: the categories once, then every find as it is made.
struct RecordingObserver : CarveObserver {
    // One ItemFound call: the item's index, its name, its category index and that category's
    // running count so far.
    struct Find {
        std::size_t index;
        std::string name;
        std::size_t category;
        std::int64_t count;
        bool operator==(const Find&) const = default;
    };
    std::vector<std::vector<std::string>> categorySets;
    std::vector<Find> finds;
    // Collects every category list it is given, so the test can check it was called only once.
    void CategoriesSet(const std::vector<std::string>& categories) override {
        categorySets.push_back(categories);
    }
    void ItemFound(std::size_t index, const std::string& name, std::size_t category,
                   std::int64_t count) override {
        finds.push_back({index, name, category, count});
    }
};

// The first and third definitions share category A. Categories are therefore reported once,
// without duplicates, in the order they first appear ({"A","B"}), and the third find belongs to
// category 0 with count 2 because it is the second A.
TEST(myJpg, ReportsCategoriesOnceAndEachFindWithItsCategorysCount) {
    Bytes image(16384, 0);
    image[0] = 0x10, image[1] = 0x20;        // A (first definition)
    image[512] = 0x30, image[513] = 0x40;    // B
    image[1024] = 0x50, image[1025] = 0x60;  // A (third definition)
    test::MemoryDisk reader(image);
    RecordingObserver observer;
    myJpg engine;
    engine.AddDefinitions({Def("a1", {0x10, 0x20}, {}, 1, 0, -1, 0, "A"),
                           Def("b", {0x30, 0x40}, {}, 1, 0, -1, 0, "B"),
                           Def("a3", {0x50, 0x60}, {}, 1, 0, -1, 0, "A")});
    engine.volume = VolumeView(&reader, 0, static_cast<std::int64_t>(image.size()));
    engine.observer = &observer;
    ASSERT_TRUE(engine.ScanVolume());

    EXPECT_EQ(observer.categorySets, (std::vector<std::vector<std::string>>{{"A", "B"}}));
    using Find = RecordingObserver::Find;
    EXPECT_EQ(observer.finds,
              (std::vector<Find>{{0, "0 .a1", 0, 1}, {1, "512 .b", 1, 1}, {2, "1024 .a3", 0, 2}}));
    // The final per-category counts agree with the last running count each category was reported
    // with.
    auto counts = engine.CategoryCounts();
    ASSERT_EQ(counts.size(), 2u);
    EXPECT_EQ(counts[0], std::make_pair(std::string("A"), std::int64_t{2}));
    EXPECT_EQ(engine.CategoryOf(engine.Items()[2]), 0u);
    EXPECT_EQ(engine.CategoryOf(engine.Items()[1]), 1u);
}

// A 700 KiB volume is below one chunk, so it has 0 chunks. 3 MiB + 4096 has 3 whole chunks, with
// the extra 4096 left for the tail. The first range is always 0 to 1000 and the second is 0 to the
// chunk count, and the last position reported equals that count.
TEST(myJpg, ProgressRangesAndPositionsFollowTheChunks) {
    struct Case {
        std::int64_t size;
        std::int64_t chunks;
    } cases[] = {{700 * 1024, 0}, {3 * MiB + 4096, 3}};
    for (const auto& c : cases) {
        test::MemoryDisk reader(Bytes(static_cast<std::size_t>(c.size), 0));
        test::RecordingReporter reporter;
        myJpg engine;
        engine.AddDefinition(Marker());
        engine.volume = VolumeView(&reader, 0, c.size);
        engine.reporter = &reporter;
        ASSERT_TRUE(engine.ScanVolume());
        ASSERT_EQ(reporter.ranges.size(), 2u);
        EXPECT_EQ(reporter.ranges[0], std::make_pair(std::int64_t{0}, std::int64_t{1000}));
        EXPECT_EQ(reporter.ranges[1], std::make_pair(std::int64_t{0}, c.chunks));
        ASSERT_FALSE(reporter.positions.empty());
        EXPECT_EQ(reporter.positions.back(), c.chunks) << c.size;
        // One position per chunk plus one more, so even 0 chunks reports a single position.
        EXPECT_EQ(static_cast<std::int64_t>(reporter.positions.size()), c.chunks + 1);
    }
}

// Only the first 128 loaded definitions take part. The 129th would match the bytes placed at
// offset 0, yet it yields no item and no category.
TEST(myJpg, DefinitionsBeyondTheFirst128NeverMatch) {
    Bytes image(4096, 0);
    image[0] = 0xEE, image[1] = 0xDD;
    test::MemoryDisk reader(image);
    RecordingObserver observer;
    myJpg engine;
    for (int i = 0; i < 128; ++i)
        engine.AddDefinition(Def("n" + std::to_string(i), {0x01, static_cast<std::uint8_t>(i)}, {},
                                 1, 0, -1, 0, "same"));
    engine.AddDefinition(Def("late", {0xEE, 0xDD}, {}, 1, 0, -1, 0, "late"));
    engine.volume = VolumeView(&reader, 0, 4096);
    engine.observer = &observer;
    ASSERT_TRUE(engine.ScanVolume());
    EXPECT_TRUE(engine.Items().empty());
    // No category for the 129th.
    EXPECT_EQ(observer.categorySets, (std::vector<std::vector<std::string>>{{"same"}}));
}

// Asks to stop once the first chunk has been read.
class StoppingReader : public test::MemoryDisk {
  public:
    // Reads a chunk from memory, then asks the shared control to stop. The scan then sees the stop
    // between positions of that chunk.
    StoppingReader(Bytes bytes, WorkerControl& control) : MemoryDisk(bytes), control_(control) {}
    bool ReadAt(std::int64_t offset, void* buffer, std::int64_t count) override {
        bool ok = MemoryDisk::ReadAt(offset, buffer, count);
        // Only reads of exactly one chunk trigger the stop; reads of other sizes do not.
        if (count == myJpg::kChunkSize) control_.RequestStop();
        return ok;
    }

  private:
    WorkerControl& control_;
};

// Headers sit at 0 and at 2 MiB. Because the stop comes right after the first chunk read, the
// header at 0 is never queued and there is nothing to carve as a leftover, yet the completion
// message is still reported.
TEST(myJpg, StopEndsThePassButLeftoversAndTheMessageFollow) {
    Bytes image(static_cast<std::size_t>(4 * MiB + 2048), 0);
    std::copy(kPngHead.begin(), kPngHead.end(), image.begin());
    std::copy(kPngHead.begin(), kPngHead.end(), image.begin() + 2 * MiB);
    WorkerControl control;
    StoppingReader reader(image, control);
    test::RecordingReporter reporter;
    myJpg engine;
    engine.AddDefinition(Def("png", kPngHead, kPngFoot, 5000));
    engine.volume = VolumeView(&reader, 0, static_cast<std::int64_t>(image.size()));
    engine.reporter = &reporter;
    engine.control = &control;
    ASSERT_TRUE(engine.ScanVolume());
    EXPECT_EQ(reader.reads, 1);  // no further chunk, no tail
    // The stop is seen at the first examined position: nothing was queued.
    EXPECT_TRUE(engine.Items().empty());
    ASSERT_EQ(reporter.messages.size(), 1u);
    EXPECT_EQ(reporter.messages[0],
              "Scanning processing done.Select save button to save the data..");
}

// The first chunk queues the header at 0. The stop on the second chunk read ends the pass before
// any footer is found, so that header becomes a leftover sized by its approximate size, 5000.
TEST(myJpg, StopAfterAQueuedHeaderTurnsItIntoALeftover) {
    Bytes image(static_cast<std::size_t>(3 * MiB), 0);
    std::copy(kPngHead.begin(), kPngHead.end(), image.begin());
    WorkerControl control;
    // Stops on the second chunk read: the first chunk queued the header.
    // (Reads of other sizes are the leftover's structure check.)
    class SecondChunkStop : public test::MemoryDisk {
      public:
        SecondChunkStop(Bytes b, WorkerControl& c) : MemoryDisk(b), c_(c) {}
        bool ReadAt(std::int64_t offset, void* buffer, std::int64_t count) override {
            bool ok = MemoryDisk::ReadAt(offset, buffer, count);
            // Counts chunk-sized reads only, so the structure-check reads made for the leftover do
            // not bring the stop forward.
            if (count == myJpg::kChunkSize && ++chunkReads == 2) c_.RequestStop();
            return ok;
        }
        WorkerControl& c_;
        int chunkReads = 0;
    } reader(image, control);
    myJpg engine;
    engine.AddDefinition(Def("png", kPngHead, kPngFoot, 5000));
    engine.volume = VolumeView(&reader, 0, static_cast<std::int64_t>(image.size()));
    engine.control = &control;
    ASSERT_TRUE(engine.ScanVolume());
    EXPECT_EQ(reader.chunkReads, 2);
    ASSERT_EQ(engine.Items().size(), 1u);
    EXPECT_EQ(engine.Items()[0].start, 0);
    EXPECT_EQ(engine.Items()[0].length, 5000);
}

// The volume starts at disk byte 8192, so the marker at disk byte 9216 is reported at 9216 - 8192
// = 1024. Item starts are relative to the volume.
TEST(myJpg, ReadsGoThroughTheVolumesOffset) {
    Bytes disk(8192 + 4096, 0);
    std::copy(kMark.begin(), kMark.end(), disk.begin() + 8192 + 1024);
    test::MemoryDisk reader(disk);
    myJpg engine;
    engine.AddDefinition(Marker());
    engine.volume = VolumeView(&reader, 8192, 4096);
    ASSERT_TRUE(engine.ScanVolume());
    ASSERT_EQ(engine.Items().size(), 1u);
    EXPECT_EQ(engine.Items()[0].start, 1024);  // volume-relative
}

}  // namespace
}  // namespace tarnwick
