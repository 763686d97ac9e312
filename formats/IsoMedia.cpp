// ISO base media: top-level boxes back to back; the brand names the kind.
#include "formats/IsoMedia.h"

#include <array>
#include <cstring>
#include <string>

#include "core/Bytes.h"
#include "formats/CandidateBytes.h"

namespace tarnwick {
namespace {

bool IsTopLevelBox(const std::uint8_t* type) {
    static constexpr std::array<std::string_view, 18> kTypes = {
        "ftyp", "moov", "mdat", "free", "skip", "wide", "udta", "uuid", "meta",
        "pnot", "pdin", "moof", "mfra", "sidx", "styp", "emsg", "prft", "idat"};
    for (auto t : kTypes)
        if (std::memcmp(type, t.data(), 4) == 0) return true;
    return false;
}

std::string BrandExtension(const std::uint8_t* brand) {
    const std::string_view b(reinterpret_cast<const char*>(brand), 4);
    if (b == "heic" || b == "heix" || b == "heim" || b == "heis" || b == "mif1" || b == "msf1")
        return "heic";
    if (b == "avif" || b == "avis") return "avif";
    if (b == "qt  ") return "mov";
    if (b == "M4A " || b == "M4B ") return "m4a";
    if (b.substr(0, 3) == "3gp" || b.substr(0, 3) == "3g2") return "3gp";
    return "";
}

}  // namespace

CheckResult CheckIsoMedia(CandidateBytes& b) {
    std::uint8_t h[16];
    if (!b.Get(0, h, 12) || std::memcmp(h + 4, "ftyp", 4) != 0) return NotThisFormat();
    std::string extension = BrandExtension(h + 8);
    // HEIF images are avif when that brand is compatible and heic is not.
    std::int64_t pos = 0;
    bool media = false;
    while (b.Get(pos, h, 8) && IsTopLevelBox(h + 4)) {
        std::int64_t size = Be32(h);
        if (size == 1) {
            if (!b.Get(pos, h, 16)) return Partial(pos, extension);
            size = static_cast<std::int64_t>(Be64(h + 8) & ((1ull << 50) - 1));
            if (size < 16) return Partial(pos, extension);
        } else if (size < 8) {
            return Partial(pos, extension);  // 0 runs to the end of a stream: no end known
        }
        if (std::memcmp(h + 4, "moov", 4) == 0 || std::memcmp(h + 4, "meta", 4) == 0 ||
            std::memcmp(h + 4, "moof", 4) == 0 || std::memcmp(h + 4, "mdat", 4) == 0)
            media = true;
        if (!b.Has(pos, size)) return Partial(b.size(), extension);
        pos += size;
    }
    if (!media) return Partial(pos, extension);
    CheckResult r = Complete(pos, extension);
    r.weak = true;  // media data boxes are sizes, not proved
    return r;
}

}  // namespace tarnwick
