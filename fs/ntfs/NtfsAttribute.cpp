/*
 * Parses the fixed layouts inside NTFS file records: the record header, attribute headers walked
 * up to the walk end, and the values of $STANDARD_INFORMATION, $FILE_NAME, attribute lists and
 * reparse points. Each parser checks offsets and lengths against the size it is given before
 * reading. Damage is reported by nullopt, a Damaged step or, for attribute lists, by ending the
 * walk. Names are copied out, but values and runlists stay pointers into the caller's buffer.
 */
#include "fs/ntfs/NtfsAttribute.h"

#include <algorithm>
#include <cstring>

#include "core/Bytes.h"

namespace tarnwick {
namespace {

// Code units are copied as stored, with no check of surrogate pairs.
std::u16string ReadUtf16(const std::uint8_t* p, std::size_t units) {
    std::u16string out;
    out.reserve(units);
    for (std::size_t i = 0; i < units; ++i) out.push_back(static_cast<char16_t>(Le16(p + 2 * i)));
    return out;
}

}  // namespace

std::optional<NtfsRecordHeader> ParseNtfsRecordHeader(const std::uint8_t* r, std::size_t size) {
    if (size < 48 || std::memcmp(r, "FILE", 4) != 0) return std::nullopt;
    NtfsRecordHeader h;
    h.sequence = Le16(r + 16);
    h.linkCount = Le16(r + 18);
    h.firstAttribute = Le16(r + 20);
    h.flags = Le16(r + 22);
    h.usedSize = Le32(r + 24);
    h.baseReference = Le64(r + 32);
    // Eight bytes at the first attribute must be present, because ReadNtfsAttributeAt reads its
    // type and length unchecked.
    if (h.firstAttribute < 42 || h.firstAttribute + 8u > size) return std::nullopt;
    // The update sequence array follows a header of 48 bytes when the record
    // also stores its own number (Windows XP and later).
    if (Le16(r + 4) >= 48) h.number = Le32(r + 44);
    return h;
}

std::size_t NtfsAttributeWalkEnd(const NtfsRecordHeader& header, std::size_t size) {
    // A usedSize too small to hold one attribute header, or past the buffer, is ignored. Example:
    // 416 in a 1024-byte record is kept, while 5000 falls back to 1024.
    return header.usedSize >= header.firstAttribute + 8u && header.usedSize <= size
               ? header.usedSize
               : size;
}

NtfsAttributeStep ReadNtfsAttributeAt(const std::uint8_t* r, std::size_t at, std::size_t end,
                                      NtfsAttribute& attribute) {
    const std::uint8_t* a = r + at;
    // Type and length are read before any check, so the caller must keep at least eight bytes
    // between at and end.
    attribute.type = Le32(a);
    if (attribute.type == ntfs::kEndMarker) return NtfsAttributeStep::End;
    attribute.length = Le32(a + 4);
    // The length must be a multiple of 8 and at least 24. Comparing against end - at keeps the
    // bound check from overflowing.
    if (attribute.length < 24 || attribute.length % 8 != 0 || attribute.length > end - at)
        return NtfsAttributeStep::Damaged;
    attribute.nonResident = a[8] != 0;
    const std::size_t nameLength = a[9];
    const std::size_t nameOffset = Le16(a + 10);
    attribute.flags = Le16(a + 12);
    attribute.id = Le16(a + 14);
    attribute.name.clear();
    if (nameLength > 0) {
        if (nameOffset + 2 * nameLength > attribute.length) return NtfsAttributeStep::Damaged;
        attribute.name = ReadUtf16(a + nameOffset, nameLength);
    }
    // Reset so that nothing from an earlier attribute survives when the same object is reused
    // across a walk.
    attribute.value = nullptr;
    attribute.valueLength = 0;
    attribute.runs = nullptr;
    attribute.runsLength = 0;
    if (!attribute.nonResident) {
        attribute.valueLength = Le32(a + 16);
        const std::size_t valueOffset = Le16(a + 20);
        if (valueOffset > attribute.length ||
            attribute.valueLength > attribute.length - valueOffset)
            return NtfsAttributeStep::Damaged;
        attribute.value = a + valueOffset;
        attribute.startVcn = attribute.lastVcn = 0;
        attribute.compressionUnit = 0;
        attribute.allocatedSize = attribute.dataSize = attribute.initializedSize = 0;
    } else {
        // The non-resident header runs through initializedSize at bytes 56 to 63, hence 64.
        if (attribute.length < 64) return NtfsAttributeStep::Damaged;
        attribute.startVcn = Le64(a + 16);
        attribute.lastVcn = Le64(a + 24);
        const std::size_t runsOffset = Le16(a + 32);
        attribute.compressionUnit = Le16(a + 34);
        attribute.allocatedSize = Le64(a + 40);
        attribute.dataSize = Le64(a + 48);
        attribute.initializedSize = Le64(a + 56);
        if (runsOffset > attribute.length) return NtfsAttributeStep::Damaged;
        attribute.runs = a + runsOffset;
        // The runlist extends to the attribute's end, trailing padding included.
        attribute.runsLength = attribute.length - runsOffset;
    }
    return NtfsAttributeStep::Attribute;
}

std::optional<NtfsStandardInformation> ParseStandardInformation(const NtfsAttribute& a) {
    // 36 bytes cover the four timestamps and the attribute flags.
    if (a.nonResident || a.valueLength < 36) return std::nullopt;
    NtfsStandardInformation si;
    si.created = Le64(a.value);
    si.modified = Le64(a.value + 8);
    si.mftChanged = Le64(a.value + 16);
    si.accessed = Le64(a.value + 24);
    si.attributes = Le32(a.value + 32);
    return si;
}

std::optional<NtfsFileNameValue> ParseFileName(const std::uint8_t* v, std::size_t size) {
    if (size < 66) return std::nullopt;
    NtfsFileNameValue fn;
    const std::size_t length = v[64];
    // The name length at byte 64 counts UTF-16 units. Example: a 4-unit name needs 66 + 8 = 74
    // bytes.
    if (length == 0 || 66 + 2 * length > size) return std::nullopt;
    fn.parent = Le64(v);
    fn.created = Le64(v + 8);
    fn.modified = Le64(v + 16);
    fn.mftChanged = Le64(v + 24);
    fn.accessed = Le64(v + 32);
    fn.allocatedSize = Le64(v + 40);
    fn.dataSize = Le64(v + 48);
    fn.attributes = Le32(v + 56);
    fn.nameSpace = v[65];
    if (fn.nameSpace > ntfs::kWin32AndDosNames) return std::nullopt;
    fn.name = ReadUtf16(v + 66, length);
    return fn;
}

void ForEachAttributeListEntry(const std::uint8_t* v, std::size_t size,
                               const std::function<void(const NtfsAttributeListEntry&)>& visit) {
    std::size_t at = 0;
    while (at + 26 <= size) {
        const std::uint8_t* e = v + at;
        const std::size_t length = Le16(e + 4);
        // A minimum length of 26 ensures the walk advances. A bad length or name ends it silently,
        // and entries already visited stay visited.
        if (length < 26 || length > size - at) return;
        NtfsAttributeListEntry entry;
        entry.type = Le32(e);
        const std::size_t nameLength = e[6];
        const std::size_t nameOffset = e[7];
        if (nameLength > 0) {
            if (nameOffset + 2 * nameLength > length) return;
            entry.name = ReadUtf16(e + nameOffset, nameLength);
        }
        entry.startVcn = Le64(e + 8);
        entry.reference = Le64(e + 16);
        entry.id = Le16(e + 24);
        visit(entry);
        at += length;
    }
}

std::optional<NtfsReparsePoint> ParseReparsePoint(const std::uint8_t* v, std::size_t size) {
    if (size < 8) return std::nullopt;
    NtfsReparsePoint point;
    point.tag = Le32(v);
    const std::size_t dataLength = Le16(v + 4);
    const std::uint8_t* data = v + 8;
    // Clamped to the bytes present, so a stated data length larger than the value cannot drive
    // reads past it.
    const std::size_t available = std::min(dataLength, size - 8);
    std::size_t pathStart = 0;
    // A symbolic link's path buffer starts four bytes later than a mount point's. Any other tag
    // returns only the tag.
    if (point.tag == ntfs::kTagSymlink)
        pathStart = 12;
    else if (point.tag == ntfs::kTagMountPoint)
        pathStart = 8;
    else
        return point;
    if (available < pathStart) return point;
    const std::size_t substituteOffset = Le16(data);
    const std::size_t substituteLength = Le16(data + 2);
    const std::size_t printOffset = Le16(data + 4);
    const std::size_t printLength = Le16(data + 6);
    const std::size_t room = available - pathStart;
    auto take = [&](std::size_t offset, std::size_t length) -> std::u16string {
        // Offsets are relative to the path buffer, and byte lengths are halved into code units.
        if (length == 0 || offset > room || length > room - offset) return {};
        return ReadUtf16(data + pathStart + offset, length / 2);
    };
    point.target = take(printOffset, printLength);
    // The print name is preferred; the substitute name is used when the print name is empty or out
    // of range.
    if (point.target.empty()) point.target = take(substituteOffset, substituteLength);
    return point;
}

}  // namespace tarnwick
