/*
 * Tells a path's format from its first 512 bytes, its last 512 bytes and the names beside it, in a
 * fixed order. Container signatures in the head are tried first, then a VHD footer at the end,
 * then a split-set name; anything else is Raw. A path that cannot be opened is also Raw, leaving
 * the open that follows to report why.
 */
#include "disk/sources/SourceFormat.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>

#include "disk/FileReadSeek.h"
#include "disk/sources/SplitRawSource.h"

namespace tarnwick {
namespace {

bool StartsWith(const std::uint8_t* bytes, const char* signature, std::size_t length) {
    return std::memcmp(bytes, signature, length) == 0;
}

}  // namespace

DetectedFormat DetectSourceFormat(const std::string& path) {
    FileReadSeek file;
    if (!file.Open(path)) return {};
    // Zeroed so a file shorter than 512 bytes compares against zeros rather than leftover bytes.
    std::uint8_t head[512] = {};
    file.ReadAt(0, head, sizeof head);
    // EWF version 1 (E01, S01) and 2 (Ex01); their logical-evidence kin hold
    // files, not a disk.
    if (StartsWith(head, "EVF\x09\x0d\x0a\xff\x00", 8) ||
        StartsWith(head, "EVF2\x0d\x0a\x81\x00", 8))
        return {SourceFormat::Ewf, ""};
    if (StartsWith(head, "LVF\x09\x0d\x0a\xff\x00", 8) ||
        StartsWith(head, "LEF2\x0d\x0a\x81\x00", 8))
        return {SourceFormat::Unsupported,
                "a logical evidence file (L01/Lx01) holds files, not a disk image"};
    if (StartsWith(head, "QFI\xfb", 4)) return {SourceFormat::Qcow, ""};
    if (StartsWith(head, "KDMV", 4) || StartsWith(head, "COWD", 4) ||
        StartsWith(head, "# Disk DescriptorFile", 21))
        return {SourceFormat::Vmdk, ""};
    if (StartsWith(head, "vhdxfile", 8)) return {SourceFormat::Vhdx, ""};
    // A dynamic VHD starts with a copy of its footer; a fixed one has it only
    // in its last sector.
    if (StartsWith(head, "conectix", 8)) return {SourceFormat::Vhd, ""};
    const std::int64_t size = file.MediumBytes();
    // Below 1024 bytes the last sector would overlap the head, so short files skip the tail check;
    // a 1536-byte file reads its tail at offset 1024.
    if (size >= 1024) {
        std::uint8_t tail[512] = {};
        file.ReadAt(size - 512, tail, sizeof tail);
        if (StartsWith(tail, "conectix", 8)) return {SourceFormat::Vhd, ""};
    }
    // A limit of 2 is enough: one existing second piece proves a set without walking all of it.
    if (SplitRawSource::SegmentNames(path, 2).size() > 1) return {SourceFormat::SplitRaw, ""};
    return {};
}

const char* SourceFormatName(SourceFormat format) {
    switch (format) {
        case SourceFormat::Raw:
            return "raw";
        case SourceFormat::SplitRaw:
            return "split raw";
        case SourceFormat::Ewf:
            return "E01";
        case SourceFormat::Qcow:
            return "qcow2";
        case SourceFormat::Vmdk:
            return "VMDK";
        case SourceFormat::Vhd:
            return "VHD";
        case SourceFormat::Vhdx:
            return "VHDX";
        case SourceFormat::Unsupported:
            break;
    }
    // Unsupported falls out of the switch to share this text with any value the switch does not
    // name.
    return "unsupported";
}

}  // namespace tarnwick
