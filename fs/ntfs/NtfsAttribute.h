// File records and their attributes as stored: the record header, each
// attribute's header (resident value or non-resident runlist), and the
// values the scan reads ($STANDARD_INFORMATION, $FILE_NAME, $ATTRIBUTE_LIST
// entries, $REPARSE_POINT). Every length is checked against the record:
// an attribute that claims to run past it ends the walk.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace tarnwick {

namespace ntfs {
inline constexpr std::uint32_t kStandardInformation = 0x10;
inline constexpr std::uint32_t kAttributeList = 0x20;
inline constexpr std::uint32_t kFileName = 0x30;
inline constexpr std::uint32_t kData = 0x80;
inline constexpr std::uint32_t kIndexRoot = 0x90;
inline constexpr std::uint32_t kIndexAllocation = 0xA0;
inline constexpr std::uint32_t kBitmap = 0xB0;
inline constexpr std::uint32_t kReparsePoint = 0xC0;
inline constexpr std::uint32_t kEndMarker = 0xFFFFFFFF;

// Attribute header flags.
inline constexpr std::uint16_t kCompressedMask = 0x00FF;
inline constexpr std::uint16_t kEncrypted = 0x4000;
inline constexpr std::uint16_t kSparse = 0x8000;

// File attribute bits of $STANDARD_INFORMATION and $FILE_NAME.
inline constexpr std::uint32_t kReadOnly = 0x0001;
inline constexpr std::uint32_t kHidden = 0x0002;
inline constexpr std::uint32_t kSystem = 0x0004;
inline constexpr std::uint32_t kArchive = 0x0020;
inline constexpr std::uint32_t kSparseFile = 0x0200;
inline constexpr std::uint32_t kReparse = 0x0400;
inline constexpr std::uint32_t kCompressedFile = 0x0800;
inline constexpr std::uint32_t kEncryptedFile = 0x4000;
inline constexpr std::uint32_t kDirectoryName = 0x10000000;

// $FILE_NAME namespaces.
inline constexpr std::uint8_t kPosixNames = 0;
inline constexpr std::uint8_t kWin32Names = 1;
inline constexpr std::uint8_t kDosNames = 2;
inline constexpr std::uint8_t kWin32AndDosNames = 3;

// Record header flags.
inline constexpr std::uint16_t kInUse = 0x0001;
inline constexpr std::uint16_t kDirectory = 0x0002;

// Reparse tags.
inline constexpr std::uint32_t kTagMountPoint = 0xA0000003;
inline constexpr std::uint32_t kTagSymlink = 0xA000000C;

// The record number and sequence number of a file reference.
inline std::uint64_t ReferenceRecord(std::uint64_t reference) {
    return reference & 0x0000FFFFFFFFFFFFull;
}
inline std::uint16_t ReferenceSequence(std::uint64_t reference) {
    return static_cast<std::uint16_t>(reference >> 48);
}
}  // namespace ntfs

struct NtfsRecordHeader {
    std::uint16_t sequence = 0;
    std::uint16_t linkCount = 0;
    std::uint16_t flags = 0;
    std::uint32_t usedSize = 0;
    std::uint64_t baseReference = 0;  // 0 for a base record
    std::uint16_t firstAttribute = 0;
    std::optional<std::uint32_t> number;  // stored by Windows XP and later

    bool InUse() const { return flags & ntfs::kInUse; }
    bool Directory() const { return flags & ntfs::kDirectory; }
};

// The header of a record that starts with "FILE" and whose attribute offset
// lies inside it; nullopt otherwise.
std::optional<NtfsRecordHeader> ParseNtfsRecordHeader(const std::uint8_t* record, std::size_t size);

struct NtfsAttribute {
    std::uint32_t type = 0;
    std::uint32_t length = 0;
    bool nonResident = false;
    std::u16string name;
    std::uint16_t flags = 0;
    std::uint16_t id = 0;
    // Resident: the value inside the record.
    const std::uint8_t* value = nullptr;
    std::uint32_t valueLength = 0;
    // Non-resident.
    std::uint64_t startVcn = 0;
    std::uint64_t lastVcn = 0;
    std::uint16_t compressionUnit = 0;  // log2 of clusters per compression unit
    std::uint64_t allocatedSize = 0;
    std::uint64_t dataSize = 0;
    std::uint64_t initializedSize = 0;
    const std::uint8_t* runs = nullptr;
    std::size_t runsLength = 0;

    bool Compressed() const { return (flags & ntfs::kCompressedMask) != 0; }
    bool Encrypted() const { return flags & ntfs::kEncrypted; }
    bool Sparse() const { return flags & ntfs::kSparse; }
    // The value's size: the resident length or the non-resident data size.
    std::uint64_t Size() const { return nonResident ? dataSize : valueLength; }
};

enum class NtfsAttributeStep { Attribute, End, Damaged };
// Reads the attribute at byte `at` of a record whose walk ends at `end`.
NtfsAttributeStep ReadNtfsAttributeAt(const std::uint8_t* record, std::size_t at, std::size_t end,
                                      NtfsAttribute& out);
// Where the attribute walk of a record ends: its used size when that is
// sound, else the record's size.
std::size_t NtfsAttributeWalkEnd(const NtfsRecordHeader& header, std::size_t size);

// Calls `visit` for each attribute of a fixed-up record, in order, until the
// end marker, an attribute whose lengths leave the used part of the record,
// or `visit` returning false. False when the walk ended on a damaged
// attribute.
template <typename Visit>
bool ForEachNtfsAttribute(const std::uint8_t* record, std::size_t size,
                          const NtfsRecordHeader& header, Visit&& visit) {
    const std::size_t end = NtfsAttributeWalkEnd(header, size);
    std::size_t at = header.firstAttribute;
    NtfsAttribute attribute;
    while (at + 8 <= end) {
        switch (ReadNtfsAttributeAt(record, at, end, attribute)) {
            case NtfsAttributeStep::End:
                return true;
            case NtfsAttributeStep::Damaged:
                return false;
            case NtfsAttributeStep::Attribute:
                break;
        }
        if (!visit(static_cast<const NtfsAttribute&>(attribute))) return true;
        at += attribute.length;
    }
    // The space ran out before the end marker.
    return at + 4 <= size && record[at] == 0xFF && record[at + 1] == 0xFF &&
           record[at + 2] == 0xFF && record[at + 3] == 0xFF;
}

struct NtfsStandardInformation {
    std::uint64_t created = 0;  // FILETIMEs
    std::uint64_t modified = 0;
    std::uint64_t mftChanged = 0;
    std::uint64_t accessed = 0;
    std::uint32_t attributes = 0;
};
std::optional<NtfsStandardInformation> ParseStandardInformation(const NtfsAttribute& attribute);

struct NtfsFileNameValue {
    std::uint64_t parent = 0;  // file reference
    std::uint64_t created = 0;
    std::uint64_t modified = 0;
    std::uint64_t mftChanged = 0;
    std::uint64_t accessed = 0;
    std::uint64_t allocatedSize = 0;
    std::uint64_t dataSize = 0;
    std::uint32_t attributes = 0;
    std::uint8_t nameSpace = 0;
    std::u16string name;
};
// A $FILE_NAME value of `size` bytes (an attribute's value or an index key).
std::optional<NtfsFileNameValue> ParseFileName(const std::uint8_t* value, std::size_t size);

struct NtfsAttributeListEntry {
    std::uint32_t type = 0;
    std::u16string name;
    std::uint64_t startVcn = 0;
    std::uint64_t reference = 0;  // the record holding the attribute
    std::uint16_t id = 0;
};
// Calls `visit` for each entry of an attribute list value, until an entry
// whose length leaves the value.
void ForEachAttributeListEntry(const std::uint8_t* value, std::size_t size,
                               const std::function<void(const NtfsAttributeListEntry&)>& visit);

struct NtfsReparsePoint {
    std::uint32_t tag = 0;
    std::u16string target;  // symbolic links and mount points
};
std::optional<NtfsReparsePoint> ParseReparsePoint(const std::uint8_t* value, std::size_t size);

}  // namespace tarnwick
