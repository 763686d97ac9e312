/*
 * Converts NTFS FILETIMEs to Unix seconds and formats them, and turns file attribute bits into the
 * letter string the file list shows.
 */
#include "fs/ntfs/NtfsColumns.h"

#include "fs/EntryColumns.h"
#include "fs/ntfs/NtfsAttribute.h"

namespace tarnwick {
namespace {
// 100-ns intervals from 1601-01-01 to 1970-01-01.
constexpr std::uint64_t kUnixEpoch = 116444736000000000ull;
}  // namespace

std::int64_t NtfsTimeToUnix(std::uint64_t fileTime) {
    // At or after 1970 the division truncates, which is already rounding towards the earlier
    // second.
    if (fileTime >= kUnixEpoch)
        return static_cast<std::int64_t>((fileTime - kUnixEpoch) / 10000000);
    // Before 1970: round towards the earlier second.
    const std::uint64_t before = kUnixEpoch - fileTime;
    // Rounding the distance up makes the negative result the earlier second: one tick before 1970
    // gives before 1, so -1.
    return -static_cast<std::int64_t>((before + 9999999) / 10000000);
}

std::string FormatNtfsTime(std::uint64_t fileTime) {
    // A time of 0 was never set, so it shows as an empty cell.
    if (fileTime == 0) return std::string();
    return FormatLocalDateTime(NtfsTimeToUnix(fileTime));
}

std::string FormatNtfsAttributes(std::uint32_t attributes) {
    static const struct {
        std::uint32_t bit;
        const char* letters;
    } kLetters[] = {{ntfs::kReadOnly, "-R"},       {ntfs::kHidden, "-H"},
                    {ntfs::kSystem, "-S"},         {ntfs::kArchive, "-A"},
                    {ntfs::kCompressedFile, "-C"}, {ntfs::kEncryptedFile, "-E"},
                    {ntfs::kSparseFile, "-P"},     {ntfs::kReparse, "-L"}};
    std::string text;
    // Letters follow the table's order, not the bit values: hidden plus archive gives "-H-A".
    for (const auto& l : kLetters)
        if (attributes & l.bit) text += l.letters;
    return text;
}

}  // namespace tarnwick
