/*
 * Assembles NTFS volume images in memory. Free functions encode attribute values, run lists, index
 * entries and index blocks; NtfsRecordBuilder stacks attributes into one MFT record;
 * NtfsImageBuilder lays out a whole volume. The image builder hands out clusters from a bump
 * pointer and only queues cluster contents and records. No image byte exists until Build, which
 * writes the boot sectors, then the queued clusters, then the records through the MFT runs, then
 * the mirror and the bitmap, so later steps win where they overlap. Records and index blocks get
 * their update sequence fix-ups as the last step of their own build.
 */
#include "tests/support/NtfsImageBuilder.h"

#include <algorithm>
#include <cstring>

#include "core/Bytes.h"

namespace tarnwick::test {
namespace {

// Rounds up to a multiple of 8, which every attribute, entry and value offset here uses: 26
// becomes 32, and 32 stays 32.
std::size_t Align8(std::size_t n) {
    return (n + 7) & ~std::size_t{7};
}

// Writes the UTF-16 code units little-endian with no terminator; `out` must already hold 2 *
// name.size() bytes from `at`.
void PutName(NtfsBytes& out, std::size_t at, const std::u16string& name) {
    for (std::size_t i = 0; i < name.size(); ++i)
        PutLe16(&out[at + 2 * i], static_cast<std::uint16_t>(name[i]));
}

// Applies the update sequence to a structure whose array is at `arrayOffset`.
void ApplyUpdateSequence(NtfsBytes& block, std::size_t arrayOffset, std::uint16_t usn) {
    // Each 512-byte stride gets one slot, plus one slot for the number itself: a 1024-byte record
    // has 2 strides and a 3-entry array. Any remainder below 512 bytes gets no slot.
    const std::size_t strides = block.size() / 512;
    PutLe16(&block[4], static_cast<std::uint16_t>(arrayOffset));
    PutLe16(&block[6], static_cast<std::uint16_t>(strides + 1));
    PutLe16(&block[arrayOffset], usn);
    // The last two bytes of every stride are saved into the array and replaced by usn. This must
    // run after every other byte is written, since a later write to a stride end would either
    // break the usn check or be overwritten by the saved bytes on reading.
    for (std::size_t i = 1; i <= strides; ++i) {
        std::size_t end = i * 512 - 2;
        block[arrayOffset + 2 * i] = block[end];
        block[arrayOffset + 2 * i + 1] = block[end + 1];
        PutLe16(&block[end], usn);
    }
}

constexpr std::uint64_t kStandardTime = 0x01D8A2B3C4D5E6F0ull;  // 2022

}  // namespace

// Adds the seconds between the FILETIME epoch and the Unix epoch, then scales to 100-ns units:
// NtfsTime(0) is 116444736000000000.
std::uint64_t NtfsTime(std::int64_t unixSeconds, std::uint32_t hundredNanoseconds) {
    return static_cast<std::uint64_t>(unixSeconds + 11644473600ll) * 10000000ull +
           hundredNanoseconds;
}

NtfsBytes NtfsStandardInformation(std::uint64_t created, std::uint64_t modified,
                                  std::uint64_t accessed, std::uint32_t attributes) {
    // The 72-byte form: four times, then the attribute flags at 32, with everything after left
    // zero.
    NtfsBytes v(72, 0);
    PutLe64(&v[0], created);
    PutLe64(&v[8], modified);
    // The record-change time has no parameter of its own and copies the modified time.
    PutLe64(&v[16], modified);
    PutLe64(&v[24], accessed);
    PutLe32(&v[32], attributes);
    return v;
}

NtfsBytes NtfsFileNameValue(std::uint64_t parent, const std::u16string& name,
                            std::uint8_t nameSpace, std::uint64_t time, std::uint64_t size,
                            std::uint32_t attributes) {
    // Zero selects the shared fixed time, so callers that pass no time get identical times across
    // records.
    if (time == 0) time = kStandardTime;
    NtfsBytes v(66 + 2 * name.size(), 0);
    PutLe64(&v[0], parent);
    // All four times (created, modified, record changed, accessed) take the same value.
    for (int i = 0; i < 4; ++i) PutLe64(&v[8 + 8 * i], time);
    // Allocated size is the real size rounded up to 4096 whatever the volume's cluster size: 5000
    // gives 8192, and 0 stays 0.
    PutLe64(&v[40], (size + 4095) / 4096 * 4096);
    PutLe64(&v[48], size);
    PutLe32(&v[56], attributes);
    // The name length counts UTF-16 units, not bytes.
    v[64] = static_cast<std::uint8_t>(name.size());
    v[65] = nameSpace;
    PutName(v, 66, name);
    return v;
}

// Each run becomes a header byte (low nibble: bytes of length, high nibble: bytes of offset), then
// the length little-endian, then the LCN as a signed delta from the previous real run's LCN; a 0
// byte ends the list. Runs at 300 for 16 clusters and at 200 for 4 give 21 10 2C 01 11 04 9C 00.
NtfsBytes NtfsEncodeRuns(const std::vector<NtfsRunSpec>& runs) {
    NtfsBytes out;
    std::int64_t previous = 0;
    // Smallest byte count from 1 to 8 that holds v: unsigned by its highest nonzero byte, signed
    // by the two's-complement range, so 127 and -128 need 1 byte but 128 needs 2. A length of 0
    // still takes one byte.
    auto bytesFor = [](std::uint64_t v, bool isSigned) {
        int n = 1;
        while (n < 8) {
            if (!isSigned && (v >> (8 * n)) == 0) break;
            if (isSigned) {
                auto s = static_cast<std::int64_t>(v);
                std::int64_t low = -(std::int64_t{1} << (8 * n - 1));
                std::int64_t high = (std::int64_t{1} << (8 * n - 1)) - 1;
                if (s >= low && s <= high) break;
            }
            ++n;
        }
        return n;
    };
    for (const NtfsRunSpec& run : runs) {
        const int lengthBytes = bytesFor(run.length, false);
        int offsetBytes = 0;
        std::int64_t delta = 0;
        // A sparse run writes no offset bytes and leaves `previous` alone, so the next real run's
        // delta is measured from the last real LCN.
        if (run.lcn >= 0) {
            delta = run.lcn - previous;
            offsetBytes = bytesFor(static_cast<std::uint64_t>(delta), true);
            previous = run.lcn;
        }
        out.push_back(static_cast<std::uint8_t>(lengthBytes | (offsetBytes << 4)));
        for (int i = 0; i < lengthBytes; ++i)
            out.push_back(static_cast<std::uint8_t>(run.length >> (8 * i)));
        for (int i = 0; i < offsetBytes; ++i)
            out.push_back(static_cast<std::uint8_t>(static_cast<std::uint64_t>(delta) >> (8 * i)));
    }
    out.push_back(0);
    return out;
}

NtfsBytes NtfsAttributeListEntry(std::uint32_t type, const std::u16string& name,
                                 std::uint64_t startVcn, std::uint64_t reference,
                                 std::uint16_t id) {
    // Layout: type, entry length, name length, name offset (always 26), start VCN, the reference
    // of the record holding the attribute, attribute id, then the name, padded to 8 bytes.
    NtfsBytes e(Align8(26 + 2 * name.size()), 0);
    PutLe32(&e[0], type);
    PutLe16(&e[4], static_cast<std::uint16_t>(e.size()));
    e[6] = static_cast<std::uint8_t>(name.size());
    e[7] = 26;
    PutLe64(&e[8], startVcn);
    PutLe64(&e[16], reference);
    PutLe16(&e[24], id);
    PutName(e, 26, name);
    return e;
}

NtfsBytes NtfsIndexEntry(std::uint64_t reference, const NtfsBytes& fileName) {
    // File reference, entry length, key length and zero flags, then the $FILE_NAME value as the
    // key from byte 16.
    NtfsBytes e(Align8(16 + fileName.size()), 0);
    PutLe64(&e[0], reference);
    PutLe16(&e[8], static_cast<std::uint16_t>(e.size()));
    PutLe16(&e[10], static_cast<std::uint16_t>(fileName.size()));
    std::copy(fileName.begin(), fileName.end(), e.begin() + 16);
    return e;
}

NtfsBytes NtfsIndexBlock(std::uint64_t vcn, std::uint32_t blockSize,
                         const std::vector<NtfsBytes>& entries,
                         const std::vector<NtfsBytes>& slack) {
    NtfsBytes b(blockSize, 0);
    std::memcpy(b.data(), "INDX", 4);
    const std::size_t arrayOffset = 40;
    // Entries start after the update sequence array, rounded to 8: a 4096-byte block has a 9-slot
    // array ending at 58, so entries start at 64.
    const std::size_t first = Align8(arrayOffset + 2 * (blockSize / 512 + 1));
    PutLe64(&b[16], vcn);
    std::size_t at = first;
    for (const NtfsBytes& e : entries) {
        std::copy(e.begin(), e.end(), b.begin() + static_cast<std::ptrdiff_t>(at));
        at += e.size();
    }
    // The last entry: no key.
    PutLe16(&b[at + 8], 16);
    // Flag 0x02 marks this 16-byte entry as the end of the node.
    PutLe16(&b[at + 12], 0x02);
    at += 16;
    // The node header sits at 24 and its offsets count from there: first entry, end of the live
    // entries, then the block size less 24. With 4096 bytes the first is 40 and the last 4072.
    PutLe32(&b[24], static_cast<std::uint32_t>(first - 24));
    PutLe32(&b[28], static_cast<std::uint32_t>(at - 24));
    PutLe32(&b[32], blockSize - 24);
    // Slack lands after the end entry, beyond the used length stored at 28, so only a reader that
    // scans unused space sees it.
    for (const NtfsBytes& e : slack) {
        std::copy(e.begin(), e.end(), b.begin() + static_cast<std::ptrdiff_t>(at));
        at += e.size();
    }
    // Fix-ups come last, with usn 3, so they cover entries and slack alike.
    ApplyUpdateSequence(b, arrayOffset, 3);
    return b;
}

// An empty folder's index root: it indexes $FILE_NAME (0x30) with collation rule 1 and one-cluster
// 4096-byte index blocks. The node header at 16 puts its entries 16 bytes on, at 32, and its used
// and allocated sizes of 32 cover only the 16-byte end entry; node flags at 28 stay 0, so the root
// has no child blocks.
NtfsBytes NtfsEmptyIndexRoot() {
    NtfsBytes v(48, 0);
    PutLe32(&v[0], 0x30);
    PutLe32(&v[4], 1);
    PutLe32(&v[8], 4096);
    v[12] = 1;
    PutLe32(&v[16], 16);  // entries start right after the node header
    PutLe32(&v[20], 32);
    PutLe32(&v[24], 32);
    PutLe16(&v[32 + 8], 16);
    PutLe16(&v[32 + 12], 0x02);
    return v;
}

NtfsRecordBuilder::NtfsRecordBuilder(std::uint16_t sequence, std::uint16_t flags,
                                     std::uint64_t baseReference)
    : sequence_(sequence), flags_(flags), baseReference_(baseReference) {}

// The 24-byte header is followed by the name, and the value starts at the next 8-byte boundary: a
// "$I30" name ends at 32, so the value is at 32; with no name it is at 24.
NtfsRecordBuilder& NtfsRecordBuilder::Resident(std::uint32_t type, const std::u16string& name,
                                               const NtfsBytes& value, std::uint16_t flags) {
    const std::size_t valueOffset = Align8(24 + 2 * name.size());
    NtfsBytes a(Align8(valueOffset + value.size()), 0);
    PutLe32(&a[0], type);
    PutLe32(&a[4], static_cast<std::uint32_t>(a.size()));
    a[9] = static_cast<std::uint8_t>(name.size());
    PutLe16(&a[10], 24);
    PutLe16(&a[12], flags);
    // Ids run from 0 in call order, and Build stores the next unused id in the record header, so
    // every attribute must be added before Build.
    PutLe16(&a[14], nextId_++);
    PutLe32(&a[16], static_cast<std::uint32_t>(value.size()));
    PutLe16(&a[20], static_cast<std::uint16_t>(valueOffset));
    PutName(a, 24, name);
    std::copy(value.begin(), value.end(), a.begin() + static_cast<std::ptrdiff_t>(valueOffset));
    attributes_.push_back(std::move(a));
    return *this;
}

NtfsRecordBuilder& NtfsRecordBuilder::NonResident(std::uint32_t type, const std::u16string& name,
                                                  const std::vector<NtfsRunSpec>& runs,
                                                  std::uint64_t dataSize, std::uint16_t flags,
                                                  std::uint64_t startVcn,
                                                  std::uint16_t compressionUnit,
                                                  std::optional<std::uint64_t> initializedSize) {
    // A compression unit adds 8 header bytes (a compressed size field, left zero), which moves the
    // name and the run list along.
    const std::size_t header = compressionUnit ? 72 : 64;
    const std::size_t runsOffset = Align8(header + 2 * name.size());
    const NtfsBytes pairs = NtfsEncodeRuns(runs);
    NtfsBytes a(Align8(runsOffset + pairs.size()), 0);
    std::uint64_t clusters = 0;
    // Sparse runs count too, since they still cover VCNs.
    for (const NtfsRunSpec& r : runs) clusters += r.length;
    PutLe32(&a[0], type);
    PutLe32(&a[4], static_cast<std::uint32_t>(a.size()));
    a[8] = 1;
    a[9] = static_cast<std::uint8_t>(name.size());
    PutLe16(&a[10], static_cast<std::uint16_t>(header));
    PutLe16(&a[12], flags);
    PutLe16(&a[14], nextId_++);
    PutLe64(&a[16], startVcn);
    // The highest VCN is the last one covered: start 0 with 16 clusters gives 15; with no clusters
    // it equals the start.
    PutLe64(&a[24], startVcn + (clusters ? clusters - 1 : 0));
    PutLe16(&a[32], static_cast<std::uint16_t>(runsOffset));
    PutLe16(&a[34], compressionUnit);
    // Sizes in bytes of 4096-byte clusters would be wrong for other sizes;
    // tests give the data size, and the allocation follows the runs.
    PutLe64(&a[40], dataSize);
    PutLe64(&a[48], dataSize);
    // Without an explicit value the whole data size counts as initialized.
    PutLe64(&a[56], initializedSize.value_or(dataSize));
    PutName(a, header, name);
    std::copy(pairs.begin(), pairs.end(), a.begin() + static_cast<std::ptrdiff_t>(runsOffset));
    attributes_.push_back(std::move(a));
    return *this;
}

// Copied as given; takes no id from nextId_.
NtfsRecordBuilder& NtfsRecordBuilder::Raw(const NtfsBytes& attribute) {
    attributes_.push_back(attribute);
    return *this;
}

NtfsBytes NtfsRecordBuilder::Build(std::uint64_t number, std::uint32_t size,
                                   std::uint16_t usn) const {
    NtfsBytes r(size, 0);
    std::memcpy(r.data(), "FILE", 4);
    const std::size_t arrayOffset = 48;
    // Attributes start after the update sequence array, rounded to 8: in 1024 bytes the 3-slot
    // array ends at 54, so the first attribute is at 56.
    const std::size_t first = Align8(arrayOffset + 2 * (size / 512 + 1));
    PutLe16(&r[16], sequence_);
    PutLe16(&r[18], 1);
    PutLe16(&r[20], static_cast<std::uint16_t>(first));
    PutLe16(&r[22], flags_);
    PutLe64(&r[32], baseReference_);
    PutLe16(&r[40], nextId_);
    // Only the low 32 bits of the record number fit this field.
    PutLe32(&r[44], static_cast<std::uint32_t>(number));
    std::size_t at = first;
    for (const NtfsBytes& a : attributes_) {
        // An attribute longer than the space left is cut so that 8 bytes remain for the end
        // marker, and any later attribute then gets no room at all.
        const std::size_t n = std::min(a.size(), size - 8 - at);
        std::copy(a.begin(), a.begin() + static_cast<std::ptrdiff_t>(n),
                  r.begin() + static_cast<std::ptrdiff_t>(at));
        at += n;
    }
    // The end marker takes 8 bytes, and the used size stored at 24 counts through them.
    PutLe32(&r[at], 0xFFFFFFFF);
    at += 8;
    PutLe32(&r[24], static_cast<std::uint32_t>(at));
    PutLe32(&r[28], size);
    // Fix-ups are applied last, over every 512-byte stride, with usn 7 unless a test passes
    // another.
    ApplyUpdateSequence(r, arrayOffset, usn);
    return r;
}

NtfsImageBuilder::NtfsImageBuilder(std::uint32_t clusterSize, std::uint64_t clusters,
                                   std::uint32_t recordSize, std::uint32_t mftRecords,
                                   std::vector<NtfsRunSpec> mftRuns)
    : clusterSize_(clusterSize),
      clusters_(clusters),
      recordSize_(recordSize),
      mftRecords_(mftRecords),
      mftRuns_(std::move(mftRuns)),
      used_(clusters, false) {
    // Boot area: the first 8 KiB.
    next_ = (8192 + clusterSize - 1) / clusterSize;
    // With 4096-byte clusters the 8 KiB boot area takes clusters 0 and 1; with 512-byte clusters
    // it takes 0 to 15.
    SetUsed(0, next_, true);
    // 64 records of 1024 bytes at 4096 bytes per cluster give 16 clusters, rounded up.
    const std::uint64_t mftClusters =
        (static_cast<std::uint64_t>(mftRecords) * recordSize + clusterSize - 1) / clusterSize;
    // By default the MFT is one run taken from the bump pointer, clusters 2 to 17 with default
    // sizes. Given runs are marked in use and the pointer moves past the furthest run end, so
    // later allocations never land inside them, whatever their order.
    if (mftRuns_.empty())
        mftRuns_.push_back({static_cast<std::int64_t>(Allocate(mftClusters)), mftClusters});
    else
        for (const NtfsRunSpec& r : mftRuns_) {
            SetUsed(static_cast<std::uint64_t>(r.lcn), r.length, true);
            next_ = std::max(next_, static_cast<std::uint64_t>(r.lcn) + r.length);
        }
    // Room for four records, as Build copies records 0 to 3 here: one cluster by default (18),
    // with the bitmap next at 19.
    mirrorLcn_ = Allocate((4 * recordSize + clusterSize - 1) / clusterSize);
    // One bit per cluster: 1024 clusters need 128 bytes, one cluster.
    bitmapLcn_ = Allocate((clusters / 8 + clusterSize - 1) / clusterSize);
    // The last sector holds the backup boot sector.
    SetUsed(clusters - 1, 1, true);

    // Record 0 describes the MFT itself: its $DATA runs are the MFT runs and its size covers all
    // mftRecords records. Every system record here names the root (record 5, sequence 5) as
    // parent, in namespace 3, with attributes 6.
    const std::uint64_t mftBytes = static_cast<std::uint64_t>(mftRecords) * recordSize;
    NtfsRecordBuilder mft(1, 1);
    mft.Resident(0x10, u"", NtfsStandardInformation(kStandardTime, kStandardTime, kStandardTime, 6))
        .Resident(0x30, u"", NtfsFileNameValue(NtfsRef(kRoot, kRoot), u"$MFT", 3, 0, mftBytes, 6))
        .NonResident(0x80, u"", mftRuns_, mftBytes);
    SetRecord(0, mft);
    NtfsRecordBuilder mirror(1, 1);
    mirror
        .Resident(0x10, u"",
                  NtfsStandardInformation(kStandardTime, kStandardTime, kStandardTime, 6))
        .Resident(0x30, u"", NtfsFileNameValue(NtfsRef(kRoot, kRoot), u"$MFTMirr", 3, 0, 4096, 6))
        .NonResident(0x80, u"",
                     {{static_cast<std::int64_t>(mirrorLcn_),
                       (4 * recordSize + clusterSize - 1) / clusterSize}},
                     4 * recordSize);
    SetRecord(1, mirror);
    // $LogFile, $AttrDef and $UpCase with the first bytes their data has.
    struct Metadata {
        std::uint64_t number;
        const char16_t* name;
        NtfsBytes head;
    } metadata[] = {{2, u"$LogFile", {'R', 'S', 'T', 'R'}},
                    {4, u"$AttrDef", {'$', 0, 'S', 0, 'T', 0, 'A', 0, 'N', 0, 'D', 0}},
                    {10, u"$UpCase", {0, 0, 1, 0, 2, 0, 3, 0}}};
    // Each gets one fresh cluster holding its head bytes and a one-cluster non-resident $DATA;
    // with default sizes $LogFile is at 20, $AttrDef at 21 and $UpCase at 22.
    for (const Metadata& m : metadata) {
        const std::uint64_t lcn = Allocate(1);
        WriteClusters(lcn, m.head);
        NtfsRecordBuilder r(1, 1);
        r.Resident(0x10, u"",
                   NtfsStandardInformation(kStandardTime, kStandardTime, kStandardTime, 6))
            .Resident(0x30, u"",
                      NtfsFileNameValue(NtfsRef(kRoot, kRoot), m.name, 3, 0, clusterSize, 6))
            .NonResident(0x80, u"", {{static_cast<std::int64_t>(lcn), 1}}, clusterSize);
        SetRecord(m.number, r);
    }
    // The root uses sequence 5, matching the parent references NtfsRef(kRoot, kRoot) and
    // FileRecord's default for children of the root; flags 3 set both the in-use and folder bits
    // that FileRecord uses.
    NtfsRecordBuilder root(kRoot, 3);
    root.Resident(0x10, u"",
                  NtfsStandardInformation(kStandardTime, kStandardTime, kStandardTime, 6))
        .Resident(0x30, u"", NtfsFileNameValue(NtfsRef(kRoot, kRoot), u".", 3, 0, 0, 0x10000006))
        .Resident(0x90, u"$I30", NtfsEmptyIndexRoot());
    SetRecord(kRoot, root);
    NtfsRecordBuilder bitmap(6, 1);
    bitmap
        .Resident(0x10, u"",
                  NtfsStandardInformation(kStandardTime, kStandardTime, kStandardTime, 6))
        .Resident(0x30, u"",
                  NtfsFileNameValue(NtfsRef(kRoot, kRoot), u"$Bitmap", 3, 0, clusters / 8, 6))
        .NonResident(0x80, u"",
                     {{static_cast<std::int64_t>(bitmapLcn_),
                       (clusters / 8 + clusterSize - 1) / clusterSize}},
                     (clusters + 7) / 8);
    SetRecord(6, bitmap);
}

// Walks the MFT runs, subtracting each run's bytes until the record's byte falls inside one: with
// the default run at cluster 2, record 3 is at 2 * 4096 + 3072 = 11264. Past every run it returns
// UINT64_MAX. Only the start is mapped, so a record straddling two runs does not continue from
// this offset.
std::uint64_t NtfsImageBuilder::RecordOffset(std::uint64_t number) const {
    std::uint64_t byte = number * recordSize_;
    for (const NtfsRunSpec& r : mftRuns_) {
        const std::uint64_t bytes = r.length * clusterSize_;
        if (byte < bytes) return static_cast<std::uint64_t>(r.lcn) * clusterSize_ + byte;
        byte -= bytes;
    }
    return UINT64_MAX;
}

// Clusters are never handed out twice, even when marked free, so a deleted file's clusters keep
// their bytes. Past the volume end SetUsed marks nothing.
std::uint64_t NtfsImageBuilder::Allocate(std::uint64_t count, bool inUse) {
    const std::uint64_t lcn = next_;
    next_ += count;
    SetUsed(lcn, count, inUse);
    return lcn;
}

void NtfsImageBuilder::SetUsed(std::uint64_t lcn, std::uint64_t count, bool used) {
    for (std::uint64_t i = 0; i < count && lcn + i < clusters_; ++i) used_[lcn + i] = used;
}

void NtfsImageBuilder::WriteClusters(std::uint64_t lcn, const NtfsBytes& bytes) {
    // Only queued: Build copies them in call order, so a later write to the same cluster wins, and
    // records written afterward override any overlap with the MFT.
    clusterWrites_.emplace_back(lcn, bytes);
}

void NtfsImageBuilder::SetRecord(std::uint64_t number, const NtfsRecordBuilder& record) {
    // Built at the volume's record size with the default usn.
    SetRawRecord(number, record.Build(number, recordSize_));
}

void NtfsImageBuilder::SetRawRecord(std::uint64_t number, const NtfsBytes& stored) {
    // Setting a number twice replaces the earlier bytes in place instead of adding a second copy;
    // `stored` must already carry its fix-ups.
    for (auto& r : records_)
        if (r.first == number) {
            r.second = stored;
            return;
        }
    records_.emplace_back(number, stored);
}

NtfsRecordBuilder NtfsImageBuilder::FileRecord(std::uint64_t parent, const std::u16string& name,
                                               bool inUse, bool folder, std::uint16_t sequence,
                                               std::uint16_t parentSequence) const {
    // Flag bit 0 means in use and bit 1 folder, so a deleted folder gets 2.
    NtfsRecordBuilder r(sequence, static_cast<std::uint16_t>((inUse ? 1 : 0) | (folder ? 2 : 0)));
    // Parent sequence 0 selects the default: 5 for the root, whose record uses sequence kRoot, and
    // 1 for any other parent, the default sequence of every other record.
    const std::uint16_t ps = parentSequence ? parentSequence : (parent == kRoot ? kRoot : 1);
    // Fixed times, the modified one with a sub-second part of 1234567 hundred-nanoseconds; the
    // name takes namespace 1, its own created time and size 0.
    r.Resident(0x10, u"",
               NtfsStandardInformation(NtfsTime(1600000000), NtfsTime(1650000000, 1234567),
                                       NtfsTime(1660000000), folder ? 0x10 : 0x20))
        .Resident(0x30, u"",
                  NtfsFileNameValue(NtfsRef(parent, ps), name, 1, NtfsTime(1600000000), 0,
                                    folder ? 0x10000000 : 0x20));
    if (folder) r.Resident(0x90, u"$I30", NtfsEmptyIndexRoot());
    return r;
}

void NtfsImageBuilder::AddFile(std::uint64_t number, std::uint64_t parent,
                               const std::u16string& name, const NtfsBytes& contents, bool inUse,
                               std::uint16_t sequence, std::uint16_t parentSequence) {
    NtfsRecordBuilder r = FileRecord(parent, name, inUse, false, sequence, parentSequence);
    // Up to 600 bytes the contents are resident. Otherwise they get new clusters, 2 for 5000 bytes
    // with 4096-byte clusters, marked used only when the file is in use, so a deleted file's data
    // sits in clusters that $Bitmap shows free.
    if (contents.size() <= 600) {
        r.Resident(0x80, u"", contents);
    } else {
        const std::uint64_t count = (contents.size() + clusterSize_ - 1) / clusterSize_;
        const std::uint64_t lcn = Allocate(count, inUse);
        WriteClusters(lcn, contents);
        r.NonResident(0x80, u"", {{static_cast<std::int64_t>(lcn), count}}, contents.size());
    }
    SetRecord(number, r);
}

void NtfsImageBuilder::AddFolder(std::uint64_t number, std::uint64_t parent,
                                 const std::u16string& name, bool inUse, std::uint16_t sequence,
                                 std::uint16_t parentSequence) {
    SetRecord(number, FileRecord(parent, name, inUse, true, sequence, parentSequence));
}

void NtfsImageBuilder::WriteRecord(NtfsBytes& image, std::uint64_t number,
                                   const NtfsBytes& stored) const {
    // Byte by byte through the runs: a record may straddle two of them.
    for (std::size_t i = 0; i < stored.size(); ++i) {
        std::uint64_t byte = number * recordSize_ + i;
        // A byte past the last run is dropped, as is one that maps beyond the image.
        for (const NtfsRunSpec& r : mftRuns_) {
            const std::uint64_t bytes = r.length * clusterSize_;
            if (byte < bytes) {
                const std::uint64_t at = static_cast<std::uint64_t>(r.lcn) * clusterSize_ + byte;
                if (at < image.size()) image[at] = stored[i];
                break;
            }
            byte -= bytes;
        }
    }
}

NtfsBytes NtfsImageBuilder::Build() const {
    // Default sizes give 1024 * 4096 bytes, all zero until written below.
    NtfsBytes image(clusters_ * clusterSize_, 0);
    // Boot sector and its backup in the last sector.
    std::uint8_t* s = image.data();
    s[0] = 0xEB;
    s[1] = 0x52;
    s[2] = 0x90;
    std::memcpy(s + 3, "NTFS    ", 8);
    PutLe16(s + 11, 512);
    const std::uint32_t perCluster = clusterSize_ / 512;
    // Sectors per cluster up to 128 are stored as they are, larger ones as 256 minus the power of
    // two: 128 KiB clusters are 256 sectors, ctz 8, stored as 248.
    s[13] = perCluster <= 128 ? static_cast<std::uint8_t>(perCluster)
                              : static_cast<std::uint8_t>(256 - __builtin_ctz(perCluster));
    s[21] = 0xF8;
    // The sector count leaves out the backup boot sector: 8192 sectors by default are stored as
    // 8191.
    PutLe64(s + 40, image.size() / 512 - 1);
    // Only the first MFT run is named here; the other runs appear only in record 0's $DATA.
    PutLe64(s + 48, static_cast<std::uint64_t>(mftRuns_.front().lcn));
    PutLe64(s + 56, mirrorLcn_);
    // Sizes of a cluster or more are stored as a cluster count, smaller ones as 256 minus the
    // power of two: a 1024-byte record with 4096-byte clusters gives 246, and a 4096-byte index
    // block gives 1.
    auto sizeField = [this](std::uint32_t bytes) {
        if (bytes >= clusterSize_) return static_cast<std::uint8_t>(bytes / clusterSize_);
        return static_cast<std::uint8_t>(256 - __builtin_ctz(bytes));
    };
    s[64] = sizeField(recordSize_);
    s[68] = sizeField(4096);
    PutLe64(s + 72, 0x1234567890ABCDEFull);
    s[510] = 0x55;
    s[511] = 0xAA;
    // The finished boot sector, signature included, is copied whole to the last 512 bytes.
    std::copy(s, s + 512, image.end() - 512);

    // Queued cluster writes go first, each clipped to the image end.
    for (const auto& [lcn, bytes] : clusterWrites_) {
        const std::uint64_t at = lcn * clusterSize_;
        if (at >= image.size()) continue;
        const std::size_t n = std::min<std::size_t>(bytes.size(), image.size() - at);
        std::copy(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(n),
                  image.begin() + static_cast<std::ptrdiff_t>(at));
    }
    // Records go in after the cluster writes, so they overwrite any queued bytes that fall in MFT
    // clusters.
    for (const auto& [number, stored] : records_) WriteRecord(image, number, stored);
    // The mirror holds the first four records.
    for (std::uint64_t n = 0; n < 4; ++n) {
        // Copies from the image after the records are in, so the mirror matches the final MFT;
        // RecordOffset maps only each record's start, so records 0 to 3 must each lie whole within
        // one run.
        const std::uint64_t from = RecordOffset(n);
        std::copy(image.begin() + static_cast<std::ptrdiff_t>(from),
                  image.begin() + static_cast<std::ptrdiff_t>(from + recordSize_),
                  image.begin() +
                      static_cast<std::ptrdiff_t>(mirrorLcn_ * clusterSize_ + n * recordSize_));
    }
    // One bit per cluster, lowest bit first: cluster 19 sets bit 3 of byte 2. The bits are ORed in
    // last, so a cluster write to the bitmap area cannot clear a used bit.
    for (std::uint64_t c = 0; c < clusters_; ++c)
        if (used_[c])
            image[bitmapLcn_ * clusterSize_ + c / 8] |= static_cast<std::uint8_t>(1 << (c % 8));
    return image;
}

}  // namespace tarnwick::test
