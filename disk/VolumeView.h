// A volume as every parser, the carving engine and the partition scanner see
// it: a source, the byte offset of the volume's first byte on it and the
// volume's length. A view is a small value handed down; reading through it
// changes nothing that another reader of the source sees.
#pragma once

#include <cstdint>
#include <optional>

namespace tarnwick {

class readWriteInterface;

class VolumeView {
  public:
    VolumeView() = default;
    // `length` is the volume's size as the table or the user gave it; 0 when
    // it is not known.
    VolumeView(readWriteInterface* source, std::int64_t offset, std::int64_t length);

    // The volume that starts at 512-byte sector `startSector` and is `bytes`
    // long; nullopt when the start lies outside what 64-bit offsets hold.
    static std::optional<VolumeView> AtSector(readWriteInterface* source, std::int64_t startSector,
                                              std::int64_t bytes);

    // Reads `count` bytes at `offset` from the volume's first byte. True only
    // for a full read; the rest arrives as zeros. Reads are bounded by the
    // medium, not by Length(): a table's size may fall short of the file
    // system's own, and the parsers bound their walks themselves.
    bool Read(std::int64_t offset, void* buffer, std::int64_t count) const;

    readWriteInterface* Source() const { return source_; }
    bool HasSource() const { return source_ != nullptr; }
    std::int64_t Offset() const { return offset_; }
    std::int64_t Length() const { return length_; }
    // Bytes from the volume's first byte to the end of the medium (0 when the
    // medium's size is unknown).
    std::int64_t BytesToMediumEnd() const;

    // The part of this volume from `offset` on, `length` bytes long.
    VolumeView Slice(std::int64_t offset, std::int64_t length) const;

  private:
    readWriteInterface* source_ = nullptr;
    std::int64_t offset_ = 0;
    std::int64_t length_ = 0;
};

// Checked arithmetic for sizes from disks and users: nullopt on overflow or a
// negative operand, so a crafted table entry cannot wrap a size around.
std::optional<std::int64_t> SectorsToBytes(std::int64_t sectors, std::int64_t sectorSize = 512);
std::optional<std::int64_t> MiBToBytes(std::int64_t mib);

}  // namespace tarnwick
