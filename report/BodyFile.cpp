/*
 * Builds the body-format line timeline tools read from one entry. BodyLine asks the scanner for
 * the entry's times, attribute bits and identity, cleans the path with Field, builds the mode text
 * with BodyMode (which takes its type letter from TypeLetter), and turns each time into Unix
 * seconds through UnixSeconds. Anything unknown is written as 0, and the MD5 field is always "0".
 */
#include "report/BodyFile.h"

#include "report/IsoTime.h"

namespace tarnwick {
namespace {

// Works byte by byte: '|', C0 controls and DEL become '?', so a name can never add a field or end
// the line early. Bytes from 0x80 up are left alone, so UTF-8 names pass through unchanged.
std::string Field(const std::string& text) {
    std::string out = text;
    for (char& c : out)
        if (c == '|' || static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = '?';
    return out;
}

// Gives "0" for a missing time, and also for a local time that UnixSeconds cannot convert.
std::string Seconds(const std::optional<EntryTime>& time) {
    if (!time) return "0";
    std::optional<std::int64_t> seconds = UnixSeconds(*time);
    return seconds ? std::to_string(*seconds) : "0";
}

// Reads the type nibble of a POSIX mode: 0100644 & 0xF000 = 0x8000 gives 'r'. Any other nibble
// gives '-'.
char TypeLetter(std::uint32_t mode) {
    switch (mode & 0xF000) {
        case 0x4000:
            return 'd';
        case 0xA000:
            return 'l';
        case 0x2000:
            return 'c';
        case 0x6000:
            return 'b';
        case 0x1000:
            return 'p';
        case 0xC000:
            return 's';
        case 0x8000:
            return 'r';
    }
    return '-';
}

}  // namespace

std::string BodyMode(bool folder, const EntryAttributeBits& bits) {
    std::uint32_t mode = 0;
    // Only a mode that carries type bits is used as it stands. A mode that has permission bits
    // alone goes to the built-up branch below.
    if (bits.mode && (*bits.mode & 0xF000) != 0) {
        mode = *bits.mode;
    } else {
        // No POSIX mode (FAT, exFAT): everything allowed but writing a
        // read-only entry, as The Sleuth Kit shows them.
        mode = (folder ? 0x4000u : 0x8000u) | 0777u;
        // DOS attribute bit 0x01 (read-only) clears every write bit: 0x81FF becomes 0x816D, which
        // prints as "r/rr-xr-xr-x".
        if (bits.dos && (*bits.dos & 0x01)) mode &= ~0222u;
        // Keeps the built-up type and takes the mode's own low twelve bits, which replace the
        // permissions the DOS bit gave.
        if (bits.mode) mode = (mode & 0xF000) | (*bits.mode & 07777);
    }
    const char type = TypeLetter(mode);
    // The type letter appears on both sides of the '/', e.g. "d/d".
    std::string text{type, '/', type};
    static const char kLetters[] = "rwxrwxrwx";
    // Shifting 0400 right by i walks from owner-read down to other-execute, so 0644 gives
    // "rw-r--r--".
    for (int i = 0; i < 9; ++i) text += (mode & (0400u >> i)) ? kLetters[i] : '-';
    return text;
}

std::string BodyLine(const FileSystemScanner& scanner, EntryKey entry, const std::string& path) {
    const EntryTimes times = scanner.Times(entry);
    const EntryAttributeBits bits = scanner.AttributeBits(entry);
    const std::optional<EntryIdentity> identity = scanner.Identity(entry);
    std::string name = Field(path);
    // Appended after Field has run, so the suffix is never rewritten.
    if (scanner.IsDeleted(entry)) name += " (deleted)";
    std::string line =
        "0|" + name + '|' + std::to_string(identity ? identity->number : 0) + '|' +
        BodyMode(scanner.IsFolder(entry), bits) + '|' + std::to_string(bits.uid.value_or(0)) + '|' +
        std::to_string(bits.gid.value_or(0)) + '|' + std::to_string(scanner.Size(entry)) + '|' +
        Seconds(times.accessed) + '|' + Seconds(times.modified) + '|' + Seconds(times.changed) +
        '|' + Seconds(times.created);
    return line;
}

}  // namespace tarnwick
