// Names of FAT directory entries: the 8.3 short name (Windows-1252 bytes) and
// the long name spread over slots of attribute 0x0F.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace tarnwick {

// The 11 short-name characters as they stand (a folder's name). A deleted
// entry's first byte 0xE5 becomes U+FFE5; 0x05 stands for a real 0xE5.
std::u16string ShortRawName(const std::uint8_t* slot);
// A file's short name as Windows shows it: the padded base, a '.', the padded
// extension, padding dropped ("FOO     TXT" -> "FOO.TXT", "README  MD " ->
// "README.MD", "MAKEFILE   " -> "MAKEFILE").
std::u16string ShapeShortFileName(std::u16string raw);
// Trailing white space, then trailing dots, removed ("MAKEFILE.   " -> "MAKEFILE").
std::u16string TrimShortFileName(std::u16string name);

// Collects a run of long-name slots (last part first on disk) and names the
// short entry that follows.
class LongNameCollector {
  public:
    // Longest run kept: 20 slots hold the 255 characters a long name may have.
    static constexpr std::size_t kMaxSlots = 20;

    void AddSlot(const std::uint8_t* slot);
    bool Pending() const { return !parts_.empty(); }
    bool PendingDeleted() const { return deleted_; }
    // The short-name checksum the last slot of the run carries (byte 13).
    std::uint8_t Checksum() const { return checksum_; }
    // The joined name; clears the run.
    std::u16string Take();
    void Clear();

  private:
    std::vector<std::u16string> parts_;
    bool deleted_ = false;
    std::uint8_t checksum_ = 0;
};

}  // namespace tarnwick
