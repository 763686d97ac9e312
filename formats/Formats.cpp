/*
 * Gathers every descriptor named in FormatList.h into one table and answers lookups on it. It
 * finds a format by extension or by the magic bytes at a file's head. FileEnd tells a file's
 * format from up to 16 leading bytes and runs that format's check to find its end. Each lookup
 * returns the first match in list order, or null.
 */
#include "formats/Formats.h"

#include <algorithm>
#include <cstring>
#include <limits>

namespace tarnwick {

// FormatList.h is included twice: once to declare each descriptor, and once to list their
// addresses.
#define TARNWICK_FORMAT(name) extern const FormatDescriptor k##name##Format;
#include "formats/FormatList.h"
#undef TARNWICK_FORMAT

namespace {

constexpr const FormatDescriptor* kFormats[] = {
#define TARNWICK_FORMAT(name) &k##name##Format,
#include "formats/FormatList.h"
#undef TARNWICK_FORMAT
};

// Compares unit by unit, so the match is case-sensitive: "jpg" does not match "JPG".
bool SameExtension(std::string_view ascii, std::u16string_view extension) {
    if (ascii.size() != extension.size()) return false;
    for (std::size_t i = 0; i < ascii.size(); ++i)
        if (extension[i] != static_cast<char16_t>(static_cast<unsigned char>(ascii[i])))
            return false;
    return true;
}

// The head must reach past the magic's last byte, so a short head never matches.
bool HoldsMagic(const Magic& magic, const std::uint8_t* head, std::size_t count) {
    return count >= magic.at + magic.bytes.size() &&
           std::memcmp(head + magic.at, magic.bytes.data(), magic.bytes.size()) == 0;
}

}  // namespace

std::span<const FormatDescriptor* const> AllFormats() {
    return kFormats;
}

const FormatDescriptor* FormatForExtension(std::u16string_view extension) {
    for (const FormatDescriptor* format : kFormats)
        for (std::string_view own : format->extensions)
            if (SameExtension(own, extension)) return format;
    return nullptr;
}

const FormatDescriptor* FormatOfBytes(const std::uint8_t* head, std::size_t count) {
    // A format told at byte 0 first: a box type at byte 4 ("ftyp") could be a
    // size or a time stamp of a format that begins with its own magic.
    for (bool atStart : {true, false})
        for (const FormatDescriptor* format : kFormats)
            for (const Magic& magic : format->magics)
                if ((magic.at == 0) == atStart && HoldsMagic(magic, head, count)) return format;
    return nullptr;
}

std::optional<std::int64_t> FileEnd(const ReadBytesAt& read, std::int64_t start,
                                    std::int64_t limit) {
    if (limit <= 0 || start < 0) return std::nullopt;
    // A volume size of the largest int64 leaves only the limit to bound the reads.
    CandidateBytes bytes(read, std::numeric_limits<std::int64_t>::max());
    bytes.Reset(start, limit);
    std::uint8_t head[16] = {};
    const std::int64_t count = std::min<std::int64_t>(limit, sizeof head);
    // Reads at most 16 bytes; any head bytes not read stay zero.
    bytes.Get(0, head, count);
    const FormatDescriptor* format = FormatOfBytes(head, static_cast<std::size_t>(count));
    if (!format) return std::nullopt;
    const CheckResult r = format->check(bytes);
    // Only a Complete result with a length in (0, limit] is returned. Partial and Unknown results
    // give nullopt.
    if (r.status != CheckStatus::Complete || r.length <= 0 || r.length > limit) return std::nullopt;
    return r.length;
}

}  // namespace tarnwick
