// The NTFS reader on hand-built volumes, for what mkntfs and ntfs-3g do not
// make: fragmented MFTs, attribute lists, torn records, folders naming each
// other, stale sequence numbers, overwritten and encrypted files, names left
// in index slack, huge clusters and a lost boot sector.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstring>

#include "core/Bytes.h"
#include "core/WorkerControl.h"
#include "fs/FamilyRegistry.h"
#include "fs/ntfs/Lznt1.h"
#include "scan/SaveProcedure.h"
#include "scan/ScanSession.h"
#include "tests/support/MemoryDisk.h"
#include "tests/support/NtfsImageBuilder.h"
#include "tests/support/RecordingTree.h"
#include "tests/support/TestSupport.h"

namespace tarnwick {
namespace {

using test::NtfsBytes;
using test::NtfsImageBuilder;
using test::NtfsRecordBuilder;
using test::NtfsRef;

constexpr std::uint64_t kRoot = NtfsImageBuilder::kRoot;

// Deterministic test contents: each byte depends on its index and on seed, so equal size and seed
// give equal bytes and different seeds differ, which lets a test tell misplaced or swapped
// clusters apart.
NtfsBytes Pattern(std::size_t size, std::uint8_t seed) {
    NtfsBytes out(size);
    for (std::size_t i = 0; i < size; ++i)
        out[i] = static_cast<std::uint8_t>((i * 131 + seed * 7 + i / 251) & 0xFF);
    return out;
}

// A scanned volume with helpers to find entries by path and save them.
class Scanned {
  public:
    // The whole scan runs in the constructor, so outcome is final once the object exists. The
    // context points at reporter, tree and control_, which are declared before session_ and so
    // outlive it, since members are destroyed in reverse order.
    explicit Scanned(const NtfsBytes& image, RecoveryMode mode = RecoveryMode::Standard,
                     std::optional<AdvancedChoice> advanced = {})
        : disk_(image) {
        ScanContext context;
        context.reporter = &reporter;
        context.control = &control_;
        context.tree = &tree;
        session_ = std::make_unique<ScanSession>(context);
        ScanTarget target = test::WholeTarget(disk_, "NTFS");
        target.advanced = advanced;
        // outcome starts as NotValidDrive and only takes Run's result here.
        outcome = session_->Run(target, mode);
    }
    FileSystemScanner& Scanner() { return *session_->Scanner(); }

    // The entry at a '/'-separated path; kNoEntry when missing.
    EntryKey Find(const std::string& path) {
        // Walks one name per step from the root, and each part must match a child's name exactly.
        // For "docs/big.bin" the part "docs" is read from 0, slash + 1 moves on to "big.bin", and
        // the npos case sets at past the end so the loop stops after the last part.
        EntryKey current = Scanner().RootEntry();
        std::size_t at = 0;
        // The `<=` lets a final part with no slash after it be read. With an empty path the single
        // part is "", so only a child with an empty name would match, which is why Names takes the
        // root directly for "".
        while (at <= path.size()) {
            std::size_t slash = path.find('/', at);
            std::string part = path.substr(at, slash == std::string::npos ? slash : slash - at);
            at = slash == std::string::npos ? path.size() + 1 : slash + 1;
            EntryKey next = kNoEntry;
            // When several children share the name, the last one listed wins, because next is
            // overwritten on each match.
            for (EntryKey child : Scanner().Children(current))
                if (Scanner().Name(child) == part) next = child;
            if (next == kNoEntry) return kNoEntry;
            current = next;
        }
        return current;
    }
    std::vector<std::string> Names(const std::string& folder) {
        std::vector<std::string> out;
        // An empty folder string means the root rather than a Find, which would look for a child
        // named "".
        EntryKey key = folder.empty() ? Scanner().RootEntry() : Find(folder);
        for (EntryKey child : Scanner().Children(key)) out.push_back(Scanner().Name(child));
        return out;
    }
    // Saves one file; its bytes, or nullopt when the save failed.
    std::optional<NtfsBytes> Save(EntryKey entry, SaveResult* result = nullptr) {
        // The temporary directory lives only for this call, so the file is read back into memory
        // before it is removed. result is filled even when the save failed, so callers can check
        // its status and reason.
        test::TempDir dir;
        SaveResult r = test::SaveThrough(dir / "out",
                                         [&](RecoveredFile& f) { Scanner().SaveEntry(entry, f); });
        if (result) *result = r;
        if (!test::Saved(r)) return std::nullopt;
        return test::ReadFileBytes(dir / "out");
    }

    test::RecordingReporter reporter;
    test::RecordingTree tree;
    ScanOutcome outcome = ScanOutcome::NotValidDrive;

  private:
    test::MemoryDisk disk_;
    WorkerControl control_;
    std::unique_ptr<ScanSession> session_;
};

// Order-insensitive membership; tests that care about order compare whole vectors instead.
bool Contains(const std::vector<std::string>& names, const std::string& name) {
    return std::find(names.begin(), names.end(), name) != names.end();
}

// A folder holding a two-byte file and a 10,000-byte one that spans clusters; the names under docs
// are expected in the order the records were added, not alphabetically.
TEST(NtfsBuilt, ListsAndSavesFilesWithTheirTimes) {
    NtfsImageBuilder b;
    b.AddFolder(16, kRoot, u"docs");
    b.AddFile(17, 16, u"note.txt", NtfsBytes{'h', 'i'});
    const NtfsBytes big = Pattern(10000, 1);
    b.AddFile(18, 16, u"big.bin", big);
    Scanned s(b.Build());
    ASSERT_EQ(s.outcome, ScanOutcome::Done);
    EXPECT_TRUE(Contains(s.Names(""), "docs"));
    EXPECT_EQ(s.Names("docs"), (std::vector<std::string>{"note.txt", "big.bin"}));
    EntryKey file = s.Find("docs/big.bin");
    ASSERT_NE(file, kNoEntry);
    EXPECT_EQ(s.Scanner().Size(file), 10000u);
    EXPECT_EQ(s.Save(file), big);
    EXPECT_EQ(s.Save(s.Find("docs/note.txt")), (NtfsBytes{'h', 'i'}));

    test::TempDir dir;
    // With a default ScanContext, SaveFolder writes both files and sets their times; written
    // counts files only, not the folder.
    SaveSummary summary = SaveFolder(s.Scanner(), s.Find("docs"), dir.path(), ScanContext{});
    EXPECT_EQ(summary.written, 2);
    struct stat st {};
    ASSERT_EQ(::stat((dir / "big.bin").c_str(), &st), 0);
    // $STANDARD_INFORMATION's modification and access times, to the 100 ns.
    EXPECT_EQ(st.st_mtim.tv_sec, 1650000000);
    EXPECT_EQ(st.st_mtim.tv_nsec, 123456700);
    // The access time comes from the same attribute and is checked to the second.
    EXPECT_EQ(st.st_atim.tv_sec, 1660000000);
}

TEST(NtfsBuilt, ReadsAnMftInSeveralRunsAndRecordsAcrossThem) {
    // 512-byte clusters and 1024-byte records: the first run ends in the
    // middle of record 32.
    NtfsImageBuilder b(512, 4096, 1024, 80, {{20, 65}, {300, 100}});
    // Worked: the first run holds 65 × 512 = 33,280 bytes, that is records 0–31 whole and the
    // first 512 bytes of record 32 (bytes 32,768–33,791); the rest of record 32 comes from cluster
    // 300 on. Folder 31 lies in the first run and record 70 in the second.
    b.AddFolder(31, kRoot, u"before");
    b.AddFile(32, kRoot, u"straddles.txt", NtfsBytes{'s'});
    b.AddFile(70, 31, u"far.bin", Pattern(3000, 2));
    Scanned s(b.Build());
    ASSERT_EQ(s.outcome, ScanOutcome::Done);
    EXPECT_TRUE(Contains(s.Names(""), "straddles.txt"));
    EXPECT_EQ(s.Save(s.Find("before/far.bin")), Pattern(3000, 2));
}

// The data fills three clusters less 100 bytes. The first two are mapped from record 21 and the
// third from record 22, while record 20 is the base record holding $STANDARD_INFORMATION and the
// $ATTRIBUTE_LIST (type 0x20) that points at the rest.
TEST(NtfsBuilt, FollowsAttributeListsAcrossRecords) {
    NtfsImageBuilder b;
    const NtfsBytes data = Pattern(3 * 4096 - 100, 3);
    const std::uint64_t first = b.Allocate(2);
    const std::uint64_t second = b.Allocate(1);
    b.WriteClusters(first, NtfsBytes(data.begin(), data.begin() + 8192));
    b.WriteClusters(second, NtfsBytes(data.begin() + 8192, data.end()));
    NtfsBytes list;
    // Entries go in attribute type order: $STANDARD_INFORMATION in the base record, $FILE_NAME in
    // 21, and two $DATA pieces, the last carrying 2 where the first carries 0, the number of
    // clusters the first piece maps.
    for (const NtfsBytes& e : {test::NtfsAttributeListEntry(0x10, u"", 0, NtfsRef(20, 1), 0),
                               test::NtfsAttributeListEntry(0x30, u"", 0, NtfsRef(21, 1), 0),
                               test::NtfsAttributeListEntry(0x80, u"", 0, NtfsRef(21, 1), 1),
                               test::NtfsAttributeListEntry(0x80, u"", 2, NtfsRef(22, 1), 0)})
        list.insert(list.end(), e.begin(), e.end());
    NtfsRecordBuilder base(1, 1);
    base.Resident(
            0x10, u"",
            test::NtfsStandardInformation(test::NtfsTime(1), test::NtfsTime(2), test::NtfsTime(3)))
        .Resident(0x20, u"", list);
    b.SetRecord(20, base);
    // Extension records carry NtfsRef(20, 1), the base record's reference; the name itself points
    // at the root with sequence 5.
    NtfsRecordBuilder names(1, 1, NtfsRef(20, 1));
    names.Resident(0x30, u"", test::NtfsFileNameValue(NtfsRef(kRoot, 5), u"spread.bin"))
        .NonResident(0x80, u"", {{static_cast<std::int64_t>(first), 2}}, data.size());
    b.SetRecord(21, names);
    NtfsRecordBuilder tail(1, 1, NtfsRef(20, 1));
    // The tail maps only the third cluster and gives 0 in its size fields, so the size must come
    // from the first piece.
    tail.NonResident(0x80, u"", {{static_cast<std::int64_t>(second), 1}}, 0, 0, 2);
    b.SetRecord(22, tail);
    Scanned s(b.Build());
    EntryKey file = s.Find("spread.bin");
    ASSERT_NE(file, kNoEntry);
    EXPECT_EQ(s.Scanner().Size(file), data.size());
    SaveResult result;
    EXPECT_EQ(s.Save(file, &result), data);
    // Whole means every cluster was reached through the list; the reason is printed if not.
    EXPECT_EQ(result.status, SaveStatus::Whole) << result.reason;
}

// Builds a resident $INDEX_ROOT value holding the given entries. They go in at offset 32, ahead of
// what the empty root already has there, and the two 32-bit length fields at 20 and 24 become 32
// plus the inserted length so the index covers them.
NtfsBytes IndexRootWith(const std::vector<NtfsBytes>& entries) {
    NtfsBytes v = test::NtfsEmptyIndexRoot();
    NtfsBytes body;
    for (const NtfsBytes& e : entries) body.insert(body.end(), e.begin(), e.end());
    v.insert(v.begin() + 32, body.begin(), body.end());
    PutLe32(&v[20], static_cast<std::uint32_t>(32 + body.size()));
    PutLe32(&v[24], static_cast<std::uint32_t>(32 + body.size()));
    return v;
}

// torn.txt's record is damaged while the root's index still lists it, so the reader must keep the
// name from the index entry, note the damage and refuse the save. sound.txt, absent from the
// index, still reaches the root through its own $FILE_NAME.
TEST(NtfsBuilt, TornRecordsAreLeftOutAndNamedFromTheIndex) {
    NtfsImageBuilder b;
    b.AddFile(30, kRoot, u"torn.txt", NtfsBytes{'t'});
    b.AddFile(31, kRoot, u"sound.txt", NtfsBytes{'s'});
    // Replaces the builder's root record with one whose $I30 index names only torn.txt.
    NtfsRecordBuilder root(5, 3);
    root.Resident(0x10, u"", test::NtfsStandardInformation(1, 1, 1))
        .Resident(0x30, u"", test::NtfsFileNameValue(NtfsRef(kRoot, 5), u".", 3))
        .Resident(0x90, u"$I30",
                  IndexRootWith({test::NtfsIndexEntry(
                      NtfsRef(30, 1), test::NtfsFileNameValue(NtfsRef(kRoot, 5), u"torn.txt", 1,
                                                              test::NtfsTime(1500000000), 1))}));
    b.SetRecord(kRoot, root);
    NtfsBytes image = b.Build();
    // The second stride of record 30 was not written with the rest.
    image[b.RecordOffset(30) + 1022] ^= 0xFF;
    // Flipping byte 1022, at the end of the record's second 512-byte stride, breaks the
    // update-sequence check NTFS applies to each stride, so record 30 reads as torn.
    Scanned s(image);
    ASSERT_EQ(s.outcome, ScanOutcome::Done);
    EXPECT_TRUE(Contains(s.Names(""), "sound.txt"));
    EntryKey torn = s.Find("torn.txt");
    ASSERT_NE(torn, kNoEntry) << "the index still names it";
    EXPECT_EQ(s.Scanner().Note(torn), "its file record is damaged");
    SaveResult result;
    EXPECT_FALSE(s.Save(torn, &result));
}

// 16 names 17 as its parent and 17 names 16, so neither reaches the root. Instead of looping, the
// pair must be placed under "ORPHAN ENTRY", with b inside a and a's file beside it.
TEST(NtfsBuilt, FoldersThatNameEachOtherGoUnderOrphans) {
    NtfsImageBuilder b;
    b.AddFolder(16, 17, u"a");
    b.AddFolder(17, 16, u"b");
    b.AddFile(18, 16, u"in-a.txt", NtfsBytes{'a'});
    b.AddFile(19, kRoot, u"top.txt", NtfsBytes{'t'});
    Scanned s(b.Build());
    ASSERT_EQ(s.outcome, ScanOutcome::Done);
    EXPECT_TRUE(Contains(s.Names(""), "ORPHAN ENTRY"));
    EXPECT_TRUE(Contains(s.Names(""), "top.txt"));
    EXPECT_NE(s.Find("ORPHAN ENTRY/a/in-a.txt"), kNoEntry);
    EXPECT_NE(s.Find("ORPHAN ENTRY/a/b"), kNoEntry);
}

TEST(NtfsBuilt, StaleParentSequenceMakesAnOrphan) {
    NtfsImageBuilder b;
    // reused is at sequence 4. old-child names its parent with sequence 2, an earlier use of
    // record 16, so it must not be placed there and ends up under ORPHAN ENTRY, while child.txt,
    // naming 4, stays.
    b.AddFolder(16, kRoot, u"reused", true, 4);
    b.AddFile(17, 16, u"old-child.txt", NtfsBytes{'o'}, true, 1, 2);
    b.AddFile(18, 16, u"child.txt", NtfsBytes{'c'}, true, 1, 4);
    Scanned s(b.Build());
    EXPECT_EQ(s.Names("reused"), (std::vector<std::string>{"child.txt"}));
    EXPECT_NE(s.Find("ORPHAN ENTRY/old-child.txt"), kNoEntry);
}

TEST(NtfsBuilt, DeletedFilesAndWhatOtherFilesTookOfThem) {
    NtfsImageBuilder b;
    // A deleted folder counts one sequence number on; its child still names
    // the number it had.
    b.AddFolder(16, kRoot, u"gone", false, 2);
    const NtfsBytes kept = Pattern(5000, 4);
    // free.bin is deleted too and names its parent with sequence 1, one behind the folder's 2,
    // which must still count as that folder. Its clusters are free, so it saves whole with no
    // note.
    b.AddFile(17, 16, u"free.bin", kept, false, 2, 1);
    // Clusters another file has taken since (marked in use), whole and half.
    const std::uint64_t taken = b.Allocate(2, true);
    // Both of taken.bin's clusters are marked in use, so all of its data may now belong to another
    // file: note "overwritten", saved anyway but Incomplete.
    NtfsRecordBuilder whole = b.FileRecord(kRoot, u"taken.bin", false, false, 2);
    whole.NonResident(0x80, u"", {{static_cast<std::int64_t>(taken), 2}}, 8192);
    b.SetRecord(18, whole);
    const std::uint64_t half = b.Allocate(2, false);
    // Only the second of half.bin's two clusters is marked in use, which gives "partly
    // overwritten".
    b.SetUsed(half + 1, 1, true);
    NtfsRecordBuilder partly = b.FileRecord(kRoot, u"half.bin", false, false, 2);
    partly.NonResident(0x80, u"", {{static_cast<std::int64_t>(half), 2}}, 8192);
    b.SetRecord(19, partly);
    Scanned s(b.Build());
    ASSERT_EQ(s.outcome, ScanOutcome::Done);
    EntryKey free = s.Find("gone/free.bin");
    ASSERT_NE(free, kNoEntry);
    EXPECT_TRUE(s.Scanner().IsDeleted(s.Find("gone")));
    EXPECT_TRUE(s.Scanner().IsDeleted(free));
    EXPECT_EQ(s.Scanner().Note(free), "");
    SaveResult result;
    EXPECT_EQ(s.Save(free, &result), kept);
    EXPECT_EQ(result.status, SaveStatus::Whole);

    struct Case {
        const char* path;
        const char* note;
    } cases[] = {{"taken.bin", "overwritten"}, {"half.bin", "partly overwritten"}};
    for (const Case& c : cases) {
        EntryKey e = s.Find(c.path);
        ASSERT_NE(e, kNoEntry) << c.path;
        EXPECT_EQ(s.Scanner().Note(e), c.note) << c.path;
        // The save still writes the bytes found; status and reason carry the warning.
        EXPECT_TRUE(s.Save(e, &result)) << c.path;
        EXPECT_EQ(result.status, SaveStatus::Incomplete) << c.path;
        EXPECT_EQ(result.reason, c.note) << c.path;
    }
    // Deleted entries of the first level are red.
    bool red = false;
    // The first child of kTreeRoot is the volume root, and its children are the first-level
    // entries whose red marking is checked.
    const TreeItem root = s.tree.GetChildItem(kTreeRoot);
    for (TreeItem item = s.tree.GetChildItem(root); item != kNoItem;
         item = s.tree.GetNextSiblingItem(item))
        if (s.tree.GetItemText(item) == "taken.bin") red = s.tree.IsRed(item);
    EXPECT_TRUE(red);
}

TEST(NtfsBuilt, EncryptedFilesAreSavedAsStoredWithANote) {
    NtfsImageBuilder b;
    const NtfsBytes stored = Pattern(4096, 6);
    const std::uint64_t lcn = b.Allocate(1);
    b.WriteClusters(lcn, stored);
    NtfsRecordBuilder r = b.FileRecord(kRoot, u"secret.doc");
    // Flags 0x4000 is NTFS's encrypted flag. The stream is 4000 bytes in one 4096-byte cluster, so
    // the save returns the first 4000 stored bytes as they are and reports Incomplete.
    r.NonResident(0x80, u"", {{static_cast<std::int64_t>(lcn), 1}}, 4000, 0x4000);
    b.SetRecord(16, r);
    Scanned s(b.Build());
    EntryKey e = s.Find("secret.doc");
    ASSERT_NE(e, kNoEntry);
    EXPECT_EQ(s.Scanner().Note(e), "encrypted (EFS), saved as stored");
    EXPECT_NE(s.Scanner().Columns(e).attributes.find("-E"), std::string::npos);
    SaveResult result;
    EXPECT_EQ(s.Save(e, &result), NtfsBytes(stored.begin(), stored.begin() + 4000));
    EXPECT_EQ(result.status, SaveStatus::Incomplete);
}

TEST(NtfsBuilt, NamesLeftInIndexSlackWhoseRecordIsGone) {
    NtfsImageBuilder b;
    const std::uint64_t block = b.Allocate(1);
    const auto name = [](const std::u16string& n) {
        // Every name here says parent 16 and size 777, so the size shown for lost.doc can only
        // come from its index entry.
        return test::NtfsFileNameValue(NtfsRef(16, 1), n, 1, test::NtfsTime(1500000000), 777);
    };
    // The block's live part names live.txt, and the slack after it holds lost.doc and a second
    // copy of live.txt, which must not be listed twice.
    b.WriteClusters(block, test::NtfsIndexBlock(
                               0, 4096, {test::NtfsIndexEntry(NtfsRef(17, 1), name(u"live.txt"))},
                               {test::NtfsIndexEntry(NtfsRef(18, 1), name(u"lost.doc")),
                                test::NtfsIndexEntry(NtfsRef(17, 1), name(u"live.txt"))}));
    NtfsBytes root = test::NtfsEmptyIndexRoot();
    root[28] = 0x01;  // large index: the entries are in index blocks
    // The root's single entry is now the closing one: 24 bytes long, with flags 0x03 for a child
    // node and last entry, followed by the 8-byte VCN inserted next, so both lengths grow to 40.
    PutLe16(&root[32 + 8], 24);
    PutLe16(&root[32 + 12], 0x03);
    root.insert(root.begin() + 48, 8, 0);  // the child block's VCN, 0
    PutLe32(&root[20], 40);
    PutLe32(&root[24], 40);
    NtfsRecordBuilder folder = b.FileRecord(kRoot, u"folder", true, false);
    NtfsRecordBuilder dir(1, 3);
    // Folder 16 is built by hand: the directory flag in $STANDARD_INFORMATION and $FILE_NAME, the
    // large index root, one allocation block, and a $BITMAP with bit 0 set so block 0 counts as in
    // use.
    dir.Resident(0x10, u"", test::NtfsStandardInformation(1, 1, 1, 0x10))
        .Resident(0x30, u"",
                  test::NtfsFileNameValue(NtfsRef(kRoot, 5), u"folder", 1, 0, 0, 0x10000000))
        .Resident(0x90, u"$I30", root)
        .NonResident(0xA0, u"$I30", {{static_cast<std::int64_t>(block), 1}}, 4096)
        .Resident(0xB0, u"$I30", NtfsBytes{1, 0, 0, 0, 0, 0, 0, 0});
    b.SetRecord(16, dir);
    b.AddFile(17, 16, u"live.txt", NtfsBytes{'l'});
    // Record 18 holds another file now.
    b.AddFile(18, kRoot, u"newcomer.txt", NtfsBytes{'n'}, true, 3);
    Scanned s(b.Build());
    ASSERT_EQ(s.outcome, ScanOutcome::Done);
    EXPECT_EQ(s.Names("folder"), (std::vector<std::string>{"live.txt", "lost.doc"}));
    EntryKey lost = s.Find("folder/lost.doc");
    EXPECT_TRUE(s.Scanner().IsDeleted(lost));
    EXPECT_EQ(s.Scanner().Size(lost), 777u);
    EXPECT_EQ(s.Scanner().Note(lost), "only the name is left: its record holds another file");
    EXPECT_FALSE(s.Save(lost));
}

TEST(NtfsBuilt, MetadataFilesAreListedButLeftOutOfFolderSaves) {
    NtfsImageBuilder b;
    b.AddFile(16, kRoot, u"user.txt", NtfsBytes{'u'});
    Scanned s(b.Build());
    // $MFT, $MFTMirr and $Bitmap are listed under the root, but CountFiles and SaveFolder count
    // and write only user.txt.
    for (const char* name : {"$MFT", "$MFTMirr", "$Bitmap"})
        EXPECT_TRUE(Contains(s.Names(""), name)) << name;
    EXPECT_EQ(CountFiles(s.Scanner(), s.Scanner().RootEntry()), 1);
    test::TempDir dir;
    SaveFolder(s.Scanner(), s.Scanner().RootEntry(), dir.path(), ScanContext{});
    EXPECT_TRUE(std::filesystem::exists(dir / "user.txt"));
    EXPECT_FALSE(std::filesystem::exists(dir / "$MFT"));
    // Chosen alone, it is saved.
    EXPECT_EQ(s.Save(s.Find("$MFT"))->size(), 64u * 1024);
}

TEST(NtfsBuilt, CompressionUnitsStoredRawSparseAndCompressed) {
    NtfsImageBuilder b;
    // Unit 0: all 16 clusters stored. Unit 1: two stored LZNT1 chunks and a
    // run of one byte in three clusters. Unit 2: sparse.
    const NtfsBytes raw = Pattern(65536, 7);
    NtfsBytes packed;
    const NtfsBytes a = Pattern(4096, 8);
    for (const NtfsBytes& chunk : {a, Pattern(4096, 9)}) {
        packed.push_back(0xFF);
        packed.push_back(0x3F);  // stored, 4096 bytes
        packed.insert(packed.end(), chunk.begin(), chunk.end());
    }
    // 'z' and a reference repeating it to the chunk's end.
    for (int v : {0x03, 0xB0, 0x02, int{'z'}, 0xFC, 0x0F})
        packed.push_back(static_cast<std::uint8_t>(v));
    // Runs: 16 stored clusters for unit 0; 3 packed clusters then 13 sparse ones for unit 1; 16
    // sparse for unit 2. That is 48 clusters in three units of 16. An all-stored unit is read raw,
    // a unit with a sparse tail is decompressed, and an all-sparse unit is zeros.
    const std::uint64_t first = b.Allocate(16);
    const std::uint64_t second = b.Allocate(3);
    b.WriteClusters(first, raw);
    b.WriteClusters(second, packed);
    NtfsRecordBuilder r = b.FileRecord(kRoot, u"packed.bin");
    r.NonResident(0x80, u"",
                  {{static_cast<std::int64_t>(first), 16},
                   {static_cast<std::int64_t>(second), 3},
                   {-1, 13},
                   {-1, 16}},
                  3 * 65536 - 10, 0x0001, 0, 4);
    b.SetRecord(16, r);
    Scanned s(b.Build());
    EntryKey e = s.Find("packed.bin");
    ASSERT_NE(e, kNoEntry);
    EXPECT_NE(s.Scanner().Columns(e).attributes.find("-C"), std::string::npos);
    // Expected: 65,536 raw bytes, then unit 1's three 4096-byte chunks, then zeros for the rest of
    // unit 1 and for unit 2, cut to 3 × 65,536 − 10 bytes.
    NtfsBytes expected = raw;
    expected.insert(expected.end(), a.begin(), a.end());
    const NtfsBytes b2 = Pattern(4096, 9);
    expected.insert(expected.end(), b2.begin(), b2.end());
    // The third chunk: 'z' then a reference of offset 1 and length 4095.
    expected.insert(expected.end(), 4096, 'z');
    expected.resize(3 * 65536 - 10, 0);
    SaveResult result;
    EXPECT_EQ(s.Save(e, &result), expected);
    EXPECT_EQ(result.status, SaveStatus::Whole) << result.reason;
}

TEST(NtfsBuilt, SparseRunsComeOutAsHoles) {
    NtfsImageBuilder b;
    const std::uint64_t head = b.Allocate(1);
    const std::uint64_t tail = b.Allocate(1);
    b.WriteClusters(head, Pattern(4096, 10));
    b.WriteClusters(tail, Pattern(4096, 11));
    NtfsRecordBuilder r = b.FileRecord(kRoot, u"holes.bin");
    // Cluster head, 3000 sparse clusters, then cluster tail. The size of 3002 × 4096 − 5 cuts 5
    // bytes off the tail cluster, and 0x8000 is the sparse flag.
    r.NonResident(
        0x80, u"",
        {{static_cast<std::int64_t>(head), 1}, {-1, 3000}, {static_cast<std::int64_t>(tail), 1}},
        3002 * 4096 - 5, 0x8000);
    b.SetRecord(16, r);
    Scanned s(b.Build());
    auto bytes = s.Save(s.Find("holes.bin"));
    ASSERT_TRUE(bytes);
    ASSERT_EQ(bytes->size(), 3002u * 4096 - 5);
    EXPECT_EQ(NtfsBytes(bytes->begin(), bytes->begin() + 4096), Pattern(4096, 10));
    // Bytes 4096 up to 3001 × 4096 lie in the sparse run and must read as zeros.
    EXPECT_TRUE(std::all_of(bytes->begin() + 4096, bytes->begin() + 3001 * 4096,
                            [](std::uint8_t v) { return v == 0; }));
    const NtfsBytes tailBytes = Pattern(4096, 11);
    EXPECT_EQ(NtfsBytes(bytes->begin() + 3001 * 4096, bytes->end()),
              NtfsBytes(tailBytes.begin(), tailBytes.end() - 5));
}

TEST(NtfsBuilt, NamesHardLinksStreamsAndLinks) {
    NtfsImageBuilder b;
    b.AddFolder(16, kRoot, u"other");
    NtfsRecordBuilder r = b.FileRecord(kRoot, u"Long File Name.txt");
    // Record 17 gains a DOS-namespace short name in the root, which must stay hidden, and a hard
    // link in folder 16. It also gains an unnamed $DATA and a stream named extra, and each visible
    // name lists the stream beside it as name:extra.
    r.Resident(0x30, u"", test::NtfsFileNameValue(NtfsRef(kRoot, 5), u"LONGFI~1.TXT", 2))
        .Resident(0x30, u"", test::NtfsFileNameValue(NtfsRef(16, 1), u"linked.txt", 0))
        .Resident(0x80, u"", NtfsBytes{'d'})
        .Resident(0x80, u"extra", NtfsBytes{'s', 't'});
    b.SetRecord(17, r);
    // Reparse value: the tag, a data length of 24, then a buffer whose substitute name (offset 0,
    // 6 bytes) stays zero and whose print name starts at 6 with 6 bytes holding "abc" in UTF-16.
    // The expected note shows the target is taken from the print name.
    NtfsBytes point(8 + 12 + 12, 0);
    PutLe32(&point[0], 0xA000000C);
    PutLe16(&point[4], 24);
    PutLe16(&point[8 + 2], 6);  // substitute name: 3 characters
    PutLe16(&point[8 + 4], 6);  // print name after it
    PutLe16(&point[8 + 6], 6);
    for (int i = 0; i < 3; ++i)
        PutLe16(&point[20 + 6 + 2 * i], static_cast<std::uint16_t>("abc"[i]));
    NtfsRecordBuilder link = b.FileRecord(kRoot, u"link");
    link.Resident(0xC0, u"", point);
    b.SetRecord(18, link);
    Scanned s(b.Build());
    const auto top = s.Names("");
    EXPECT_TRUE(Contains(top, "Long File Name.txt"));
    EXPECT_FALSE(Contains(top, "LONGFI~1.TXT"));
    EXPECT_TRUE(Contains(top, "Long File Name.txt:extra"));
    EXPECT_EQ(s.Names("other"), (std::vector<std::string>{"linked.txt", "linked.txt:extra"}));
    EntryKey stream = s.Find("Long File Name.txt:extra");
    // The stream's save name replaces ':' with '_'.
    EXPECT_EQ(s.Scanner().SaveName(stream), "Long File Name.txt_extra");
    EXPECT_EQ(s.Save(stream), (NtfsBytes{'s', 't'}));
    EntryKey linked = s.Find("link");
    EXPECT_EQ(s.Scanner().Note(linked), "symbolic link to abc");
    EXPECT_NE(s.Scanner().Columns(linked).attributes.find("-L"), std::string::npos);
}

TEST(NtfsBuilt, ClustersAbove64KiBAndTheBackupBootSector) {
    // 128 KiB clusters: sectors per cluster written as a negative shift.
    NtfsImageBuilder b(131072, 64, 1024, 64);
    b.AddFile(16, kRoot, u"wide.bin", Pattern(200000, 12));
    NtfsBytes image = b.Build();
    // Byte 13 is the sectors-per-cluster field: 0xF8 read as signed is −8, meaning 2^8 = 256
    // sectors of 512 bytes, or 131,072. The first sector is then zeroed, so only the backup boot
    // sector can describe the volume; wide.bin's 200,000 bytes span two such clusters.
    ASSERT_EQ(image[13], 0xF8);
    std::fill(image.begin(), image.begin() + 512, 0);
    Scanned s(image);
    ASSERT_EQ(s.outcome, ScanOutcome::Done);
    EXPECT_EQ(s.Save(s.Find("wide.bin")), Pattern(200000, 12));
}

TEST(NtfsBuilt, AdvancedModeFindsTheMftWithoutBootSectors) {
    NtfsImageBuilder b;
    b.AddFolder(16, kRoot, u"docs");
    b.AddFile(17, 16, u"kept.bin", Pattern(9000, 13));
    NtfsBytes image = b.Build();
    // Zeroing both the first sector and the last 512 bytes removes both boot sectors. Standard
    // mode must fail, and the MFT can only be found by its records.
    std::fill(image.begin(), image.begin() + 512, 0);
    std::fill(image.end() - 512, image.end(), 0);
    {
        Scanned standard(image);
        EXPECT_EQ(standard.outcome, ScanOutcome::WorkerFailed);
    }
    test::MemoryDisk disk(image);
    WorkerControl control;
    // The first candidate must be record 0's offset, labelled MFT_ENTRY:0, and the first cluster
    // choice must be "8".
    auto lists = RunCandidateSearch(test::WholeTarget(disk, "NTFS"), 3, NullReporter(), control);
    ASSERT_TRUE(lists);
    ASSERT_FALSE(lists->fats.empty());
    EXPECT_EQ(static_cast<std::uint64_t>(lists->fats.front()), b.RecordOffset(0));
    EXPECT_EQ(lists->fatTexts.front(), "MFT_ENTRY:0");
    EXPECT_EQ(lists->clusterChoices.front(), "8");
    // Given every candidate and cluster value 8, the Advanced scan must rebuild the tree down to
    // docs/kept.bin.
    AdvancedChoice choice;
    choice.fats = lists->fats;
    choice.clusterValue = 8;
    Scanned s(image, RecoveryMode::Advanced, choice);
    ASSERT_EQ(s.outcome, ScanOutcome::Done);
    EXPECT_EQ(s.Save(s.Find("docs/kept.bin")), Pattern(9000, 13));
}

}  // namespace
}  // namespace tarnwick
