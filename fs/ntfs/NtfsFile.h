// What the NTFS scan keeps of one file: the facts of its base record and its
// extension records (names, streams, times, attributes), or of a name found
// only in a folder's index. Contents are not kept; saving reads the record
// again.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace tarnwick {

struct NtfsName {
    std::u16string name;
    std::uint64_t parent = 0;  // file reference of the folder
    std::uint8_t nameSpace = 0;
};

// How much of a deleted file's clusters another file has taken since.
enum class NtfsOverwrite : std::uint8_t { None, Partly, Whole };

struct NtfsStream {
    std::u16string name;  // "" for the file's own data
    std::uint64_t size = 0;
    std::uint16_t flags = 0;  // attribute flags: compressed, encrypted, sparse
    std::uint16_t compressionUnit = 0;
    NtfsOverwrite overwrite = NtfsOverwrite::None;
    bool runsDamaged = false;
};

enum class NtfsOrigin : std::uint8_t {
    Record,        // a file record of the MFT
    IndexSlack,    // a name left in a folder index's slack; its record is gone
    DamagedRecord  // a name a live index holds whose record cannot be read
};

struct NtfsFile {
    std::uint64_t number = 0;  // MFT record number
    std::uint16_t sequence = 0;
    std::uint16_t recordFlags = 0;  // in use, directory
    NtfsOrigin origin = NtfsOrigin::Record;
    bool hasStandardInformation = false;
    bool hasIndexRoot = false;
    bool hasAttributeList = false;
    std::uint32_t attributes = 0;  // file attribute bits
    // FILETIMEs from $STANDARD_INFORMATION (else from $FILE_NAME).
    std::uint64_t created = 0;
    std::uint64_t modified = 0;
    std::uint64_t accessed = 0;
    std::uint64_t sizeFromName = 0;  // the data size a $FILE_NAME records
    std::uint32_t reparseTag = 0;
    std::u16string linkTarget;  // symbolic links, junctions, Interix links
    std::vector<NtfsName> names;
    std::vector<NtfsStream> streams;  // the unnamed one first when present

    bool InUse() const {
        return origin == NtfsOrigin::Record ? (recordFlags & 1) != 0
                                            : origin == NtfsOrigin::DamagedRecord;
    }
    bool Directory() const { return (recordFlags & 2) != 0 || hasIndexRoot; }
    const NtfsStream* Data() const {
        return !streams.empty() && streams.front().name.empty() ? &streams.front() : nullptr;
    }
};

// One row of the tree: a name of a file (hard links give a file several),
// or one of its named streams, or the top "ROOT" and "ORPHAN ENTRY" folders.
struct NtfsEntry {
    static constexpr std::uint32_t kNoFile = UINT32_MAX;
    std::uint32_t file = kNoFile;  // index into the file list
    std::uint16_t name = 0;        // index into the file's names
    std::int16_t stream = -1;      // index into its streams for a named stream
    std::int32_t parent = -1;
    std::int32_t firstChild = -1;
    std::int32_t nextSibling = -1;
};

}  // namespace tarnwick
