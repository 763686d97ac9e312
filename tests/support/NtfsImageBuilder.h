// Hand-built NTFS volumes for what the real tools do not make: attribute
// lists, damaged fix-ups, fragmented MFTs, folders that name each other,
// encrypted files, names left in index slack, lying sizes and runlists. The
// volume has a boot sector and its backup, an MFT in one or several runs with
// the records a test sets, $MFTMirr, $Bitmap and a root folder.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tarnwick::test {

using NtfsBytes = std::vector<std::uint8_t>;

struct NtfsRunSpec {
    std::int64_t lcn = -1;  // < 0: sparse
    std::uint64_t length = 0;
};

// A FILETIME for a Unix time.
std::uint64_t NtfsTime(std::int64_t unixSeconds, std::uint32_t hundredNanoseconds = 0);
// A file reference.
inline std::uint64_t NtfsRef(std::uint64_t record, std::uint16_t sequence) {
    return record | (static_cast<std::uint64_t>(sequence) << 48);
}

NtfsBytes NtfsStandardInformation(std::uint64_t created, std::uint64_t modified,
                                  std::uint64_t accessed, std::uint32_t attributes = 0x20);
NtfsBytes NtfsFileNameValue(std::uint64_t parent, const std::u16string& name,
                            std::uint8_t nameSpace = 1, std::uint64_t time = 0,
                            std::uint64_t size = 0, std::uint32_t attributes = 0x20);
NtfsBytes NtfsEncodeRuns(const std::vector<NtfsRunSpec>& runs);
NtfsBytes NtfsAttributeListEntry(std::uint32_t type, const std::u16string& name,
                                 std::uint64_t startVcn, std::uint64_t reference, std::uint16_t id);
// An index entry of a folder index: the file reference and its $FILE_NAME.
NtfsBytes NtfsIndexEntry(std::uint64_t reference, const NtfsBytes& fileName);
// An index block ("INDX") with its live entries (a last entry is added) and
// old entries left after them; fix-ups applied.
NtfsBytes NtfsIndexBlock(std::uint64_t vcn, std::uint32_t blockSize,
                         const std::vector<NtfsBytes>& entries,
                         const std::vector<NtfsBytes>& slack);

class NtfsRecordBuilder {
  public:
    explicit NtfsRecordBuilder(std::uint16_t sequence = 1, std::uint16_t flags = 1,
                               std::uint64_t baseReference = 0);

    NtfsRecordBuilder& Resident(std::uint32_t type, const std::u16string& name,
                                const NtfsBytes& value, std::uint16_t flags = 0);
    NtfsRecordBuilder& NonResident(std::uint32_t type, const std::u16string& name,
                                   const std::vector<NtfsRunSpec>& runs, std::uint64_t dataSize,
                                   std::uint16_t flags = 0, std::uint64_t startVcn = 0,
                                   std::uint16_t compressionUnit = 0,
                                   std::optional<std::uint64_t> initializedSize = {});
    // Attribute bytes as they are, for lying headers.
    NtfsRecordBuilder& Raw(const NtfsBytes& attribute);

    // The record as stored: `size` bytes with its fix-ups applied.
    NtfsBytes Build(std::uint64_t number, std::uint32_t size, std::uint16_t usn = 7) const;

  private:
    std::uint16_t sequence_;
    std::uint16_t flags_;
    std::uint64_t baseReference_;
    std::uint16_t nextId_ = 0;
    std::vector<NtfsBytes> attributes_;
};

class NtfsImageBuilder {
  public:
    static constexpr std::uint64_t kRoot = 5;

    // A volume of `clusters` clusters. The MFT holds `mftRecords` records in
    // the runs given (one run after the boot area by default).
    explicit NtfsImageBuilder(std::uint32_t clusterSize = 4096, std::uint64_t clusters = 1024,
                              std::uint32_t recordSize = 1024, std::uint32_t mftRecords = 64,
                              std::vector<NtfsRunSpec> mftRuns = {});

    std::uint32_t ClusterSize() const { return clusterSize_; }
    std::uint32_t RecordSize() const { return recordSize_; }
    // The image byte offset of record `number`.
    std::uint64_t RecordOffset(std::uint64_t number) const;

    // The next `count` clusters not handed out yet; marked in use unless
    // `inUse` is false (a deleted file's clusters).
    std::uint64_t Allocate(std::uint64_t count, bool inUse = true);
    void SetUsed(std::uint64_t lcn, std::uint64_t count, bool used);
    void WriteClusters(std::uint64_t lcn, const NtfsBytes& bytes);

    void SetRecord(std::uint64_t number, const NtfsRecordBuilder& record);
    void SetRawRecord(std::uint64_t number, const NtfsBytes& stored);

    // A file with $STANDARD_INFORMATION, a Win32 name in `parent` and its
    // contents (resident up to 600 bytes, else in newly allocated clusters).
    void AddFile(std::uint64_t number, std::uint64_t parent, const std::u16string& name,
                 const NtfsBytes& contents, bool inUse = true, std::uint16_t sequence = 1,
                 std::uint16_t parentSequence = 0);
    // A folder with an empty index.
    void AddFolder(std::uint64_t number, std::uint64_t parent, const std::u16string& name,
                   bool inUse = true, std::uint16_t sequence = 1, std::uint16_t parentSequence = 0);
    // The record builder AddFile/AddFolder would use, for tests that add more.
    NtfsRecordBuilder FileRecord(std::uint64_t parent, const std::u16string& name,
                                 bool inUse = true, bool folder = false, std::uint16_t sequence = 1,
                                 std::uint16_t parentSequence = 0) const;

    // The whole volume.
    NtfsBytes Build() const;

  private:
    void WriteRecord(NtfsBytes& image, std::uint64_t number, const NtfsBytes& stored) const;

    std::uint32_t clusterSize_;
    std::uint64_t clusters_;
    std::uint32_t recordSize_;
    std::uint32_t mftRecords_;
    std::vector<NtfsRunSpec> mftRuns_;
    std::uint64_t mirrorLcn_ = 0;
    std::uint64_t bitmapLcn_ = 0;
    std::uint64_t next_ = 0;
    std::vector<bool> used_;
    std::vector<std::pair<std::uint64_t, NtfsBytes>> clusterWrites_;
    std::vector<std::pair<std::uint64_t, NtfsBytes>> records_;
};

// The root folder's empty index root value.
NtfsBytes NtfsEmptyIndexRoot();

}  // namespace tarnwick::test
