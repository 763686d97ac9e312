// Damaged and crafted ext volumes: the scan and a save of everything must end,
// stay inside the output folder and keep what can still be read.
#include <gtest/gtest.h>

#include <random>
#include <regex>
#include <sstream>

#include "core/Bytes.h"
#include "core/WorkerControl.h"
#include "disk/FileReadSeek.h"
#include "fs/ext2/Ext2Journal.h"
#include "fs/ext2/Ext2Scanner.h"
#include "scan/SaveProcedure.h"
#include "scan/ScanSession.h"
#include "tests/support/Ext2Fixture.h"
#include "tests/support/RecordingTree.h"
#include "tests/support/TestSupport.h"

namespace tarnwick {
namespace {

using test::Ext2Fixture;
using test::GetExt2Fixture;

// Runs debugfs "blocks" on the path and parses the first number it prints. std::atoll gives 0 when
// the output is empty or not numeric, so every caller checks the result with ASSERT_GT(block, 0)
// before patching.
std::int64_t FirstBlockOf(const std::filesystem::path& image, const std::string& file) {
    auto r = test::Run("debugfs -R " + test::Quote("blocks " + file) + " " +
                       test::Quote(image.string()) + " 2>/dev/null");
    return std::atoll(r.output.c_str());
}

// The journal's blocks (inode 8), in log order.
std::vector<std::int64_t> JournalBlocks(const std::filesystem::path& image) {
    // Inode 8 is the ext journal inode. Reading stops at the first token that is not a number.
    // Callers treat log[i] as the filesystem block that holds journal block i, so log[0] is the
    // journal superblock.
    auto r = test::Run("debugfs -R 'blocks <8>' " + test::Quote(image.string()) + " 2>/dev/null");
    std::vector<std::int64_t> blocks;
    std::istringstream in(r.output);
    for (std::int64_t b; in >> b;) blocks.push_back(b);
    return blocks;
}

// Big-endian, as jbd2 stores its fields. For example, 0xC03B3998 becomes C0 3B 39 98.
std::vector<std::uint8_t> Be32Bytes(std::uint32_t v) {
    return {std::uint8_t(v >> 24), std::uint8_t(v >> 16), std::uint8_t(v >> 8), std::uint8_t(v)};
}

// A jbd2 block header: magic, block type, transaction sequence.
std::vector<std::uint8_t> JournalHeader(std::uint32_t type, std::uint32_t sequence) {
    // The header is 12 bytes: the jbd2 magic, then the type, then the sequence. Callers append
    // tags or counts right after it.
    std::vector<std::uint8_t> h = Be32Bytes(0xC03B3998);
    for (auto part : {Be32Bytes(type), Be32Bytes(sequence)})
        h.insert(h.end(), part.begin(), part.end());
    return h;
}

// The sequence the journal superblock expects first.
std::uint32_t JournalSequence(const std::filesystem::path& image, std::int64_t superBlock) {
    auto bytes = test::ReadFileBytes(image);
    // Assumes 4096-byte blocks, which holds for the ext4 fixture these journal cases use. Offset
    // 0x18 of the jbd2 superblock is s_sequence. Bytes 00 00 01 02 read as 258.
    const std::size_t at = static_cast<std::size_t>(superBlock) * 4096 + 0x18;
    return std::uint32_t(bytes[at]) << 24 | std::uint32_t(bytes[at + 1]) << 16 |
           std::uint32_t(bytes[at + 2]) << 8 | bytes[at + 3];
}

// A scan that produced no scanner leaves saved empty and stayedInside true.
struct Outcome {
    std::set<std::string> saved;  // relative paths of saved files
    bool stayedInside = true;
};

// Scans `image` as extX and saves everything below ROOT.
Outcome ScanAndSaveAll(const std::filesystem::path& image) {
    // EXPECT rather than ASSERT, because this helper returns a value and a failed open or scan
    // must still let the caller's checks run.
    Outcome outcome;
    FileReadSeek reader;
    EXPECT_TRUE(reader.Open(image.string()));
    test::RecordingTree tree;
    test::RecordingReporter reporter;
    WorkerControl control;
    ScanContext context;
    context.reporter = &reporter;
    context.control = &control;
    context.tree = &tree;
    ScanSession session(context);
    ScanTarget target;
    target.volume =
        VolumeView(&reader, 0, static_cast<std::int64_t>(std::filesystem::file_size(image)));
    target.fileSystem = "extX";
    EXPECT_EQ(session.Run(target, RecoveryMode::Standard), ScanOutcome::Done);
    if (!session.Scanner()) return outcome;
    // The walk below starts at dir, the parent of out, so a file written beside out is seen as
    // well as one written under it.
    test::TempDir dir;
    auto out = dir / "out";
    std::filesystem::create_directory(out);
    SaveFolder(*session.Scanner(), session.Scanner()->RootEntry(), out, context);
    for (auto it = std::filesystem::recursive_directory_iterator(dir.path());
         it != std::filesystem::recursive_directory_iterator(); ++it) {
        auto rel = std::filesystem::relative(it->path(), out);
        // A relative path starting with ".." lies outside out, and an empty one could not be
        // expressed relative to out. Either counts as an escape unless it is out itself.
        if (rel.empty() || rel.native().rfind("..", 0) == 0) {
            if (it->path() != out) outcome.stayedInside = false;
            continue;
        }
        if (it->is_regular_file()) outcome.saved.insert(rel.string());
    }
    return outcome;
}

// One crafted fault applied to a copy of a fixture image of the given flavor.
struct Damage {
    const char* what;
    const char* flavor;
    // Changes the copy of the image; may use the fixture's layout.
    void (*apply)(const std::filesystem::path& image);
    // A file that must still be saved ("" when nothing is promised).
    const char* survivor;
};

const Damage kDamages[] = {
    {"inode table of group 0 far beyond the volume", "ext4",
     [](const std::filesystem::path& image) {
         // In the 4096-byte ext4 fixture, the group descriptors start at block 1. Bytes 8 to 11 of
         // the first descriptor are the low word of group 0's inode table block, set here to
         // 0xFFFFFFF0 in little-endian order.
         test::PatchFile(image, 4096 + 8, {0xF0, 0xFF, 0xFF, 0xFF});
     },
     ""},
    {"inode count and inodes per group at their limits", "ext2",
     [](const std::filesystem::path& image) {
         test::PatchFile(image, 1024 + 0, {0xFF, 0xFF, 0xFF, 0xFF});
         test::PatchFile(image, 1024 + 40, {0x00, 0x20, 0x00, 0x00});
     },
     ""},
    {"root directory block of 0xFF bytes", "ext2",
     [](const std::filesystem::path& image) {
         std::int64_t block = FirstBlockOf(image, "/");
         ASSERT_GT(block, 0);
         // The ext2 fixture uses 1024-byte blocks, so this overwrites the whole root directory
         // block.
         test::PatchFile(image, block * 1024, std::vector<std::uint8_t>(1024, 0xFF));
     },
     ""},
    {"root directory entry with a record length of 1", "ext3",
     [](const std::filesystem::path& image) {
         // The ext3 fixture uses 4096-byte blocks. The record length is the 16-bit little-endian
         // field at byte 4 of an entry, so ".." gets length 1.
         std::int64_t block = FirstBlockOf(image, "/");
         ASSERT_GT(block, 0);
         // The ".." entry follows the 12-byte "." entry.
         test::PatchFile(image, block * 4096 + 12 + 4, {0x01, 0x00});
     },
     ""},
    {"a folder linked into its own subfolder", "ext4",
     [](const std::filesystem::path& image) {
         // A hard link from docs/a/loop back to docs makes the tree cyclic. The save must still
         // end, and hello.txt outside the cycle must still be written.
         test::MustRun("debugfs -w -R 'ln docs docs/a/loop' " + test::Quote(image.string()) +
                       " >/dev/null 2>&1");
     },
     "hello.txt"},
    {"a name with a slash", "ext4",
     [](const std::filesystem::path& image) {
         std::int64_t block = FirstBlockOf(image, "/");
         ASSERT_GT(block, 0);
         auto bytes = test::ReadFileBytes(image);
         std::string dir(bytes.begin() + block * 4096, bytes.begin() + (block + 1) * 4096);
         auto at = dir.find("hello.txt");
         ASSERT_NE(at, std::string::npos);
         // Offset at + 2 is the first 'l' of "hello.txt", so the stored name becomes "he/lo.txt".
         // The test expects it saved as "he_lo.txt", not as a subfolder.
         test::PatchFile(image, block * 4096 + static_cast<std::int64_t>(at) + 2, {'/'});
     },
     "he_lo.txt"},
    {"journal log start and length far past the log", "ext4",
     [](const std::filesystem::path& image) {
         auto log = JournalBlocks(image);
         // More than 8 log blocks are required so the log has a real body past its superblock.
         ASSERT_GT(log.size(), 8u);
         test::PatchFile(image, log[0] * 4096 + 0x10, Be32Bytes(0xFFFFFFF0));  // length
         test::PatchFile(image, log[0] * 4096 + 0x14, Be32Bytes(0xFFFFFFF0));  // first
         test::PatchFile(image, log[0] * 4096 + 0x1C, Be32Bytes(0xFFFFFFF0));  // start
     },
     "hello.txt"},
    {"every journal block a descriptor whose tags point past the volume", "ext4",
     [](const std::filesystem::path& image) {
         auto log = JournalBlocks(image);
         ASSERT_GT(log.size(), 8u);
         // Setting the start to 1 marks the log as needing replay. The header uses the expected
         // sequence, so each patched block is taken as part of the first transaction.
         const std::uint32_t sequence = JournalSequence(image, log[0]);
         test::PatchFile(image, log[0] * 4096 + 0x1C, Be32Bytes(1));  // a log to replay
         std::vector<std::uint8_t> block = JournalHeader(1, sequence);
         block.resize(4096, 0x7F);  // tags of huge block numbers, no last-tag flag
         // Every block after the superblock gets the same descriptor. Each 0x7F tag names block
         // 0x7F7F7F7F, past the volume.
         for (std::size_t i = 1; i < log.size(); ++i) test::PatchFile(image, log[i] * 4096, block);
     },
     "hello.txt"},
    {"journal that loops: descriptors and commits of one sequence, revokes of every block", "ext4",
     [](const std::filesystem::path& image) {
         auto log = JournalBlocks(image);
         ASSERT_GT(log.size(), 8u);
         const std::uint32_t sequence = JournalSequence(image, log[0]);
         test::PatchFile(image, log[0] * 4096 + 0x1C, Be32Bytes(1));
         for (std::size_t i = 1; i < log.size(); ++i) {
             // Revoke blocks claim 2^31 bytes of records; commits keep the
             // sequence from ever moving on.
             std::vector<std::uint8_t> block = JournalHeader(i % 2 ? 5 : 2, sequence);
             // This 32-bit count sits right after the 12-byte header, where a revoke block keeps
             // its byte count.
             auto count = Be32Bytes(0x7FFFFFFF);
             block.insert(block.end(), count.begin(), count.end());
             block.resize(4096, 0xFF);
             test::PatchFile(image, log[i] * 4096, block);
         }
     },
     "hello.txt"},
};

class Ext2Damaged : public ::testing::TestWithParam<Damage> {};

// The fixture is copied, so a damage never changes the shared image that other cases read.
TEST_P(Ext2Damaged, ScanAndSaveEndInsideTheOutputFolder) {
    const Damage& d = GetParam();
    const Ext2Fixture& fx = GetExt2Fixture(d.flavor);
    test::TempDir dir;
    auto image = dir / "damaged.img";
    std::filesystem::copy_file(fx.image, image);
    d.apply(image);
    Outcome outcome = ScanAndSaveAll(image);
    EXPECT_TRUE(outcome.stayedInside) << d.what;
    // The survivor check runs only when the name is not empty.
    if (*d.survivor) EXPECT_TRUE(outcome.saved.count(d.survivor)) << d.what;
}

INSTANTIATE_TEST_SUITE_P(Cases, Ext2Damaged, ::testing::ValuesIn(kDamages));

TEST(Ext2Damaged, RandomBytesOverTheMetadataNeverCrashOrHang) {
    const Ext2Fixture& fx = GetExt2Fixture("ext4");
    // Fixed seeds make any failing run reproducible; the seed is printed with the failure.
    for (unsigned seed = 1; seed <= 6; ++seed) {
        test::TempDir dir;
        auto image = dir / "noise.img";
        std::filesystem::copy_file(fx.image, image);
        std::mt19937 random(seed);
        // Superblock, descriptors, bitmaps, inode tables and the first directories.
        std::uniform_int_distribution<std::int64_t> where(1024, 2 << 20);
        std::uniform_int_distribution<int> value(0, 255);
        for (int i = 0; i < 400; ++i)
            test::PatchFile(image, where(random), {static_cast<std::uint8_t>(value(random))});
        Outcome outcome = ScanAndSaveAll(image);
        EXPECT_TRUE(outcome.stayedInside) << "seed " << seed;
    }
}

// A log that names one inode-table block in every tag: transactions of
// hundreds of copies of it, one commit at the end. Its bytes are held once,
// however often it is named, and the newest copy is the one handed over.
TEST(Ext2Damaged, AJournalNamingOneInodeTableBlockInEveryTagHoldsOneCopyOfIt) {
    const Ext2Fixture& fx = GetExt2Fixture("ext4");
    test::TempDir dir;
    auto image = dir / "journal.img";
    std::filesystem::copy_file(fx.image, image);
    auto log = JournalBlocks(image);
    // More than 64 blocks are needed so at least one 502-block transaction fits.
    ASSERT_GT(log.size(), 64u);
    auto layout = test::Run("dumpe2fs " + test::Quote(image.string()) + " 2>/dev/null");
    std::smatch table;
    // The first "Inode table at" line dumpe2fs prints belongs to group 0, the group that holds
    // inode 8.
    ASSERT_TRUE(std::regex_search(layout.output, table, std::regex("Inode table at ([0-9]+)-")));
    const std::uint32_t tableBlock = static_cast<std::uint32_t>(std::stoul(table[1]));
    const std::uint32_t sequence = JournalSequence(image, log[0]);
    // Plain 8-byte tags: no 64-bit numbers, no checksums.
    test::PatchFile(image, log[0] * 4096 + 0x28, Be32Bytes(0));
    auto tag = [&](bool first, bool last) {
        std::vector<std::uint8_t> t = Be32Bytes(tableBlock);
        // 0x2 means the tag shares the previous UUID and 0x8 marks the last tag. Only the first
        // tag carries the 16-byte UUID. A descriptor is therefore 12 + 24 + 499 × 8 = 4028 bytes,
        // which fits in 4096.
        const std::uint8_t flags = (first ? 0 : 0x2) | (last ? 0x8 : 0);  // same UUID, last
        t.insert(t.end(), {0, 0, 0, flags});
        if (first) t.resize(t.size() + 16, 0xAB);  // the UUID
        return t;
    };
    const auto bytes = test::ReadFileBytes(image);
    const std::uint8_t* journalSuper = bytes.data() + log[0] * 4096;
    std::size_t at = Be32(journalSuper + 0x14);  // the log's first block
    ASSERT_GE(at, 1u);
    std::uint64_t named = 0;
    // Each round writes one descriptor and 500 data blocks. The condition keeps one block free
    // after the loop for the commit.
    while (at + 2 + 500 < log.size()) {
        std::vector<std::uint8_t> descriptor = JournalHeader(1, sequence);
        for (int k = 0; k < 500; ++k) {
            auto t = tag(k == 0, k == 499);
            descriptor.insert(descriptor.end(), t.begin(), t.end());
        }
        test::PatchFile(image, log[at++] * 4096, descriptor);
        for (int k = 0; k < 500; ++k) {
            std::vector<std::uint8_t> data(4096, static_cast<std::uint8_t>(named % 200 + 1));
            for (int b = 0; b < 8; ++b) data[b] = static_cast<std::uint8_t>(named >> (8 * b));
            test::PatchFile(image, log[at++] * 4096, data);
            ++named;
        }
    }
    // One commit with the same sequence closes every descriptor above as a single transaction.
    test::PatchFile(image, log[at] * 4096, JournalHeader(2, sequence));
    ASSERT_GE(named, 500u);

    FileReadSeek reader;
    ASSERT_TRUE(reader.Open(image.string()));
    VolumeView volume(&reader, 0, static_cast<std::int64_t>(std::filesystem::file_size(image)));
    std::vector<std::uint8_t> superblock(1024);
    ASSERT_TRUE(volume.Read(1024, superblock.data(), 1024));
    auto geo = ParseSuperblock(superblock.data(), 1024);
    ASSERT_TRUE(geo);
    std::vector<std::uint8_t> journalInode(geo->inodeSize);
    // Inode 8 is slot 7 of group 0's table, because inode numbers start at 1.
    ASSERT_TRUE(volume.Read(std::int64_t{tableBlock} * geo->blockSize + 7 * geo->inodeSize,
                            journalInode.data(), geo->inodeSize));
    Ext2Journal journal(volume, *geo);
    std::vector<std::pair<std::uint64_t, std::uint64_t>> handed;  // block, copy number
    // The filter wants only the table block. The callback records each handed block with the copy
    // number stored in its data.
    ASSERT_TRUE(journal.Read(
        journalInode.data(), Ext2DirRules{}, [&](std::uint64_t b) { return b == tableBlock; },
        [&](std::uint64_t b, std::uint32_t s, const std::uint8_t* data) {
            EXPECT_EQ(s, sequence);
            handed.push_back({b, Le64(data)});
        },
        {}));
    EXPECT_EQ(journal.Stats().committed, 1u);
    // mostHeld of 1 shows that however many tags named the block, only one copy's bytes were
    // buffered.
    EXPECT_EQ(journal.Stats().mostHeld, 1u);
    ASSERT_EQ(handed.size(), 1u);
    // The newest copy is number named − 1, because numbering starts at 0.
    EXPECT_EQ(handed[0], std::make_pair(std::uint64_t{tableBlock}, named - 1));
    auto [first, last] = journal.CopiesOf(tableBlock);
    // CopiesOf spans every logged copy, so its length equals named.
    EXPECT_EQ(static_cast<std::uint64_t>(last - first), named);

    // The whole scan and the command line end on it and list the live files.
    Outcome outcome = ScanAndSaveAll(image);
    EXPECT_TRUE(outcome.saved.count("hello.txt"));
    auto listed = test::Run(test::Quote(test::CliPath()) + " ls -r " + test::Quote(image.string()) +
                            " 2>/dev/null");
    EXPECT_EQ(listed.exitCode, 0);
    // Rows of ls -r are tab-separated, so the live file appears as a final field "hello.txt".
    EXPECT_NE(listed.output.find("\thello.txt\n"), std::string::npos) << listed.output;
}

}  // namespace
}  // namespace tarnwick
