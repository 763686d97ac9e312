#include "fs/fat/FatNames.h"

#include "core/Bytes.h"
#include "core/Text.h"

namespace tarnwick {

std::u16string ShortRawName(const std::uint8_t* slot) {
    std::u16string name;
    name.reserve(11);
    std::uint8_t first = slot[0];
    if (first == 0xE5)
        name.push_back(u'\uFFE5');
    else
        name.push_back(Cp1252ToUtf16(first == 0x05 ? std::uint8_t{0xE5} : first));
    for (int i = 1; i < 11; ++i) name.push_back(Cp1252ToUtf16(slot[i]));
    // Windows NT and mtools mark all-lower-case base names and extensions in
    // byte 12 instead of writing a long name; Windows shows them lower case.
    for (int i = 0; i < 11; ++i) {
        bool lower = i < 8 ? (slot[12] & 0x08) : (slot[12] & 0x10);
        if (lower && name[i] >= u'A' && name[i] <= u'Z') name[i] = name[i] + (u'a' - u'A');
    }
    return name;
}

std::u16string ShapeShortFileName(std::u16string raw) {
    raw.resize(11, u' ');
    auto trim = [](std::u16string part) {
        while (!part.empty() && part.back() == u' ') part.pop_back();
        return part;
    };
    std::u16string base = trim(raw.substr(0, 8));
    std::u16string extension = trim(raw.substr(8, 3));
    return extension.empty() ? base : base + u"." + extension;
}

std::u16string TrimShortFileName(std::u16string name) {
    while (!name.empty() && (name.back() == u' ' || name.back() == u'\t')) name.pop_back();
    while (!name.empty() && name.back() == u'.') name.pop_back();
    return name;
}

void LongNameCollector::AddSlot(const std::uint8_t* slot) {
    // A run longer than any real name starts over: only the last slots before
    // the short entry name it.
    if (parts_.empty() || parts_.size() >= kMaxSlots) {
        parts_.clear();
        deleted_ = slot[0] == 0xE5;
    }
    checksum_ = slot[13];
    static constexpr int kOffsets[] = {1, 3, 5, 7, 9, 14, 16, 18, 20, 22, 24, 28, 30};
    std::u16string part;
    for (int offset : kOffsets) {
        char16_t unit = static_cast<char16_t>(Le16(slot + offset));
        if (unit == 0) break;
        part.push_back(unit);
    }
    parts_.push_back(std::move(part));
}

std::u16string LongNameCollector::Take() {
    std::u16string name;
    for (auto it = parts_.rbegin(); it != parts_.rend(); ++it) name += *it;
    parts_.clear();
    return name;
}

void LongNameCollector::Clear() {
    parts_.clear();
    deleted_ = false;
}

}  // namespace tarnwick
