/*
 * Heuristic filters for 32-byte directory slots found while scanning a damaged volume, plus the
 * DOS date and time checks they share. Each test reads the attribute byte at offset 11 first and
 * picks a rule set. Long-name slots need zeros at bytes 12 and 26. Folders and files need
 * plausible first name bytes, a first cluster below `clusters` and valid stamps. The FAT32 rules
 * are stricter: a non-zero first cluster, non-zero times and, for files, a non-zero size.
 */
#include "fs/fat/FatSlotTests.h"

#include <cstring>

#include "core/Bytes.h"

namespace tarnwick {
namespace {

bool Digit(std::uint8_t c) {
    return c >= '0' && c <= '9';
}
// 'A'-'[', 'a'-'z' or a digit.
bool Fat16Letter(std::uint8_t c) {
    return (c >= 0x41 && c <= 0x5B) || (c >= 'a' && c <= 'z') || Digit(c);
}
// 0x41-0x5B, 0x5F-0x7A or a digit.
bool Fat32Letter(std::uint8_t c) {
    return (c >= 0x41 && c <= 0x5B) || (c >= 0x5F && c <= 0x7A) || Digit(c);
}
bool OneOf(std::uint8_t c, const char* set) {
    for (; *set; ++set)
        if (c == static_cast<std::uint8_t>(*set)) return true;
    return false;
}
std::uint32_t FirstCluster(const std::uint8_t* s) {
    // The high 16 bits of the first cluster sit at offset 20 and the low 16 bits at 26: 0x0001 and
    // 0x0002 give 0x00010002.
    return (static_cast<std::uint32_t>(Le16(s + 20)) << 16) | Le16(s + 26);
}
bool Fat16Folder(std::uint8_t a) {
    return (a >= 0x10 && a <= 0x12) || (a >= 0x14 && a <= 0x16) || a == 0x30;
}
// Creation, access and write dates; creation and write times.
bool StampsValid(const std::uint8_t* s, bool nonZeroTimes) {
    std::uint16_t createTime = Le16(s + 14), writeTime = Le16(s + 22);
    // FAT32 passes true and rejects a zero creation or write time; FAT12/16 passes false and
    // accepts them.
    if (nonZeroTimes && (createTime == 0 || writeTime == 0)) return false;
    return AdvancedDateValid(Le16(s + 16)) && AdvancedDateValid(Le16(s + 18)) &&
           AdvancedDateValid(Le16(s + 24)) && AdvancedTimeValid(createTime) &&
           AdvancedTimeValid(writeTime);
}

}  // namespace

bool AdvancedDateValid(std::uint16_t date) {
    // The year bits are not checked: 0x5A21 gives day 1, month 1 and passes.
    unsigned day = date & 0x1F, month = (date >> 5) & 0x0F;
    return day != 0 && month != 0 && month < 13;
}

bool AdvancedTimeValid(std::uint16_t time) {
    // Below 0xC000 keeps the hour field (bits 11-15) under 24. For example, 0xBF7D is hour 23,
    // minute 59 and 29 two-second steps, and passes.
    return time < 0xC000 && ((time >> 5) & 0x3F) <= 59 && (time & 0x1F) <= 29;
}

bool IsFat16EntrySlot(const std::uint8_t* s, std::uint64_t clusters) {
    std::uint8_t a = s[11], b0 = s[0], b1 = s[1];
    bool second = Fat16Letter(b1) || OneOf(b1, " ).~") || b1 == 0xE5;
    // A long-name slot may also have '_' as its second byte, provided its first byte is not the
    // deleted marker 0xE5.
    if (a == 0x0F) return (second || (b0 != 0xE5 && b1 == '_')) && s[12] == 0 && s[26] == 0;
    if (Fat16Folder(a)) {
        // A deleted folder skips the first-byte, cluster and size tests; a live one needs a first
        // cluster from 1 to clusters-1 and a size of 0.
        if (b0 == 0xE5) return second && StampsValid(s, false);
        std::uint32_t cl = FirstCluster(s);
        return (Fat16Letter(b0) || b0 == '$' || b0 == '~') && second && Le32(s + 28) == 0 &&
               cl != 0 && cl < clusters && StampsValid(s, false);
    }
    if (a == 0x20 || a == 0x26)
        return (Fat16Letter(b0) || b0 == 0xE5 || b0 == '~') && second &&
               (s[12] == 0 || s[12] == 0x18) && FirstCluster(s) < clusters && StampsValid(s, false);
    return false;
}

bool Fat32ScanExamines(std::uint8_t a) {
    return a == 0x0F || a == 0x10 || a == 0x20 || a == 0x08 || a == 0x12 || a == 0x15 ||
           a == 0x30 || a == 0x16 || a == 0x11 || a == 0x14;
}

bool IsFat32EntrySlot(const std::uint8_t* s, std::uint64_t clusters) {
    std::uint8_t a = s[11], b0 = s[0], b1 = s[1];
    if (a == 0x0F)
        return (Fat32Letter(b1) || OneOf(b1, " ~,.)") || b1 == 0xE5) && s[12] == 0 && s[26] == 0;
    std::uint32_t cl = FirstCluster(s);
    if (a == 0x10 || a == 0x11 || a == 0x12 || a == 0x14 || a == 0x15 || a == 0x16 || a == 0x30)
        return (Fat32Letter(b0) || b0 == 0xE5 || b0 == '~' || b0 == '$') &&
               (Fat32Letter(b1) || OneOf(b1, " ~.)_") || b1 == 0xE5) &&
               (b0 == 0xE5 || Le32(s + 28) == 0) && cl > 0 && cl < clusters && StampsValid(s, true);
    if (a == 0x20)
        return (Fat32Letter(b0) || b0 == 0xE5 || b0 == '~') &&
               (Fat32Letter(b1) || OneOf(b1, " ~._") || b1 == 0xE5) &&
               (s[12] == 0 || s[12] == 0x18) && cl > 0 && cl < clusters && Le32(s + 28) != 0 &&
               StampsValid(s, true);
    return false;
}

bool MarksFat32Root(const std::uint8_t* s) {
    std::uint8_t a = s[11], b0 = s[0], b1 = s[1];
    // Only volume-label slots (0x08) and slots whose bytes 1-7 read "RECYCLE" go further;
    // long-name slots never do.
    if (a == 0x0F || (a != 0x08 && std::memcmp(s + 1, "RECYCLE", 7) != 0)) return false;
    bool first = Digit(b0) || (b0 >= 'A' && b0 <= 'Z') || (b0 >= 'a' && b0 <= 'z') || b0 == 0xE5 ||
                 b0 == '~' || b0 == '$';
    return first && (Fat32Letter(b1) || OneOf(b1, " ~.)") || b1 == 0xE5) &&
           (s[12] == 0 || s[12] == 0x18) && s[28] == 0;
}

}  // namespace tarnwick
