/*
 * Recognises a LUKS header from a volume's first bytes. The six-byte magic is checked first, then
 * the version picks which fixed offsets are read. Text fields go through FixedText, which stops at
 * the first zero or at the field width and masks any non-printable byte. Version 1 fills the
 * cipher, payload offset and uuid; version 2 fills only the header size and uuid; any other
 * version, a buffer under 592 bytes or an out-of-range LUKS2 size yields no header.
 */
#include "crypt/luks/LuksHeader.h"

#include <cstring>

#include "core/Bytes.h"

namespace tarnwick {
namespace {

std::string FixedText(const std::uint8_t* at, std::size_t size) {
    std::size_t length = 0;
    while (length < size && at[length] != 0) ++length;
    std::string text(reinterpret_cast<const char*>(at), length);
    // Header texts are ASCII; anything else is not shown as it stands.
    for (char& c : text)
        if (static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) > 0x7E) c = '?';
    return text;
}

}  // namespace

std::optional<LuksHeader> ParseLuksHeader(const std::uint8_t* head, std::size_t size) {
    static const std::uint8_t kMagic[6] = {'L', 'U', 'K', 'S', 0xBA, 0xBE};
    if (size < 592 || std::memcmp(head, kMagic, sizeof kMagic) != 0) return std::nullopt;
    LuksHeader header;
    header.version = Be16(head + 6);
    if (header.version == 1) {
        const std::string name = FixedText(head + 8, 32);
        const std::string mode = FixedText(head + 40, 32);
        // A name "aes" and mode "xts-plain64" give "aes-xts-plain64"; an empty mode leaves the
        // name alone.
        header.cipher = mode.empty() ? name : name + "-" + mode;
        // The field counts 512-byte sectors: a value of 4096 puts the payload 2097152 bytes in.
        header.payloadOffset = std::int64_t{Be32(head + 104)} * 512;
        header.uuid = FixedText(head + 168, 40);
        return header;
    }
    if (header.version == 2) {
        const std::uint64_t headerSize = Be64(head + 8);
        // The binary header and JSON area together: 16 KiB to 4 MiB by the format.
        if (headerSize < 16384 || headerSize > (std::uint64_t{4} << 20)) return std::nullopt;
        header.headerSize = static_cast<std::int64_t>(headerSize);
        header.uuid = FixedText(head + 168, 40);
        return header;
    }
    return std::nullopt;
}

}  // namespace tarnwick
