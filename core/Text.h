// Text conversions at the edges: names are kept as stored on the volume
// (UTF-16 code units, or code-page bytes for FAT short names) and become UTF-8
// for display, file names and search.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace tarnwick {

// UTF-16 code units to UTF-8; unpaired surrogates become U+FFFD.
std::string Utf16ToUtf8(std::u16string_view text);
// UTF-8 to UTF-16; invalid sequences become U+FFFD.
std::u16string Utf8ToUtf16(std::string_view text);
// Windows-1252 bytes (the code page of FAT short names) to UTF-16.
std::u16string Cp1252ToUtf16(std::string_view bytes);
char16_t Cp1252ToUtf16(std::uint8_t byte);
// Appends one code point as UTF-8.
void AppendUtf8(std::string& out, char32_t codePoint);

// printf into a std::string.
std::string Format(const char* format, ...) __attribute__((format(printf, 1, 2)));

}  // namespace tarnwick
