/*
 * Converts between UTF-16, UTF-8 and Windows-1252 by hand, one code point at a time, writing
 * U+FFFD for anything that cannot be encoded instead of failing. Utf16ToUtf8 pairs surrogates and
 * passes each code point to AppendUtf8; Utf8ToUtf16 decodes each sequence and splits code points
 * above U+FFFF into surrogate pairs. Format measures the output with one vsnprintf call and writes
 * it with a second.
 */
#include "core/Text.h"

#include <cstdarg>
#include <cstdio>

namespace tarnwick {

void AppendUtf8(std::string& out, char32_t cp) {
    // Surrogate values and anything past U+10FFFF cannot be encoded and become U+FFFD.
    if (cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) cp = 0xFFFD;
    if (cp < 0x80) {
        out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
        // Two bytes: U+00E9 becomes C3 A9.
        out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
        // Four bytes: U+1F600 becomes F0 9F 98 80.
        out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
}

std::string Utf16ToUtf8(std::u16string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        char32_t c = text[i];
        // Only a high surrogate followed by a low one is joined: D83D DE00 gives 0x10000 + (0x3D
        // << 10) + 0x200 = 0x1F600, and either half alone becomes U+FFFD in AppendUtf8.
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
            text[i + 1] <= 0xDFFF) {
            c = 0x10000 + ((c - 0xD800) << 10) + (text[i + 1] - 0xDC00);
            ++i;
        }
        AppendUtf8(out, c);
    }
    return out;
}

std::u16string Utf8ToUtf16(std::string_view text) {
    std::u16string out;
    out.reserve(text.size());
    std::size_t i = 0;
    while (i < text.size()) {
        auto b = static_cast<unsigned char>(text[i]);
        char32_t cp = 0xFFFD;
        // len is how many input bytes this step consumes.
        std::size_t len = 1;
        if (b < 0x80) {
            cp = b;
        } else if ((b & 0xE0) == 0xC0) {
            len = 2;
        } else if ((b & 0xF0) == 0xE0) {
            len = 3;
        } else if ((b & 0xF8) == 0xF0) {
            // Lead bytes F8 to FF and stray continuation bytes keep len 1 and become U+FFFD below.
            len = 4;
        }
        if (len > 1) {
            // A sequence cut short by the end of the text consumes only its lead byte, as U+FFFD.
            if (i + len > text.size()) {
                len = 1;
            } else {
                // 0x7F >> len keeps the lead byte's payload bits: 0x1F for two bytes, 0x0F for
                // three, 0x07 for four.
                cp = b & (0x7F >> len);
                for (std::size_t k = 1; k < len; ++k) {
                    auto cb = static_cast<unsigned char>(text[i + k]);
                    if ((cb & 0xC0) != 0x80) {
                        cp = 0xFFFD;
                        // Only the bytes before the bad one are consumed, so the bad byte starts
                        // the next sequence.
                        len = k;
                        break;
                    }
                    cp = (cp << 6) | (cb & 0x3F);
                }
            }
        } else if (b >= 0x80) {
            cp = 0xFFFD;
        }
        i += len;
        // Split into a surrogate pair: U+1F600 gives D83D DE00.
        if (cp >= 0x10000 && cp <= 0x10FFFF) {
            cp -= 0x10000;
            out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
            out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
        } else {
            // A four-byte sequence decoding past U+10FFFF becomes U+FFFD.
            out.push_back(static_cast<char16_t>(cp > 0xFFFF ? 0xFFFD : cp));
        }
    }
    return out;
}

char16_t Cp1252ToUtf16(std::uint8_t b) {
    // 0x80..0x9F differ from Latin-1; unassigned bytes map to themselves as Windows does.
    static const char16_t high[32] = {
        0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
        0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
        0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};
    if (b >= 0x80 && b <= 0x9F) return high[b - 0x80];
    // Outside 0x80 to 0x9F a byte's value equals its code point.
    return static_cast<char16_t>(b);
}

std::u16string Cp1252ToUtf16(std::string_view bytes) {
    std::u16string out;
    out.reserve(bytes.size());
    for (char c : bytes) out.push_back(Cp1252ToUtf16(static_cast<std::uint8_t>(c)));
    return out;
}

std::string Format(const char* format, ...) {
    va_list args;
    va_start(args, format);
    va_list copy;
    va_copy(copy, args);
    // The first call only measures, using a copy, because a va_list cannot be reused once a call
    // has read it.
    int n = std::vsnprintf(nullptr, 0, format, copy);
    va_end(copy);
    std::string out;
    // A result of 0, or a negative one on an encoding error, leaves the string empty.
    if (n > 0) {
        // One more byte for the terminating NUL that vsnprintf writes; the resize after it trims
        // it off.
        out.resize(static_cast<std::size_t>(n) + 1);
        std::vsnprintf(out.data(), out.size(), format, args);
        out.resize(static_cast<std::size_t>(n));
    }
    va_end(args);
    return out;
}

}  // namespace tarnwick
