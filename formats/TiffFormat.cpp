// TIFF and the camera raw formats built on it (CR2, NEF, ARW, DNG): the image
// file directories are walked (with their sub-directories, EXIF directory and
// the strips and tiles they point at); the file ends after the last byte any
// of them uses. The maker and the tags tell the raw formats apart.
#include <algorithm>
#include <vector>

#include "core/Bytes.h"
#include "formats/CandidateBytes.h"
#include "formats/FormatDescriptor.h"

namespace tarnwick {
namespace {

constexpr int kMaxDirectories = 64;
constexpr int kMaxEntries = 1000;
constexpr std::int64_t kMaxPointers = 65536;

class TiffWalk {
  public:
    TiffWalk(CandidateBytes& b, bool bigEndian) : b_(b), big_(bigEndian) {}

    std::uint16_t U16(std::int64_t pos) {
        std::uint8_t p[2] = {0, 0};
        b_.Get(pos, p, 2);
        return big_ ? Be16(p) : Le16(p);
    }
    std::uint32_t U32(std::int64_t pos) {
        std::uint8_t p[4] = {0, 0, 0, 0};
        b_.Get(pos, p, 4);
        return big_ ? Be32(p) : Le32(p);
    }
    void Use(std::int64_t end) { end_ = std::max(end_, end); }

    // Walks the directory chain from `offset`; false when a directory is broken.
    bool Chain(std::int64_t offset) {
        while (offset != 0) {
            if (++directories_ > kMaxDirectories || offset < 8 || (offset & 1)) return false;
            if (!Directory(offset, offset)) return false;
        }
        return true;
    }

    std::int64_t end() const { return end_; }
    std::string extension;
    bool dng = false;

  private:
    // One directory at `pos`; `next` receives the offset of the following one.
    bool Directory(std::int64_t pos, std::int64_t& next) {
        if (!b_.Has(pos, 2)) return false;
        const int count = U16(pos);
        if (count == 0 || count > kMaxEntries || !b_.Has(pos + 2, 12 * count + 4)) return false;
        Use(pos + 2 + 12 * count + 4);
        std::vector<std::int64_t> offsets, counts;
        int lastTag = -1;
        for (int i = 0; i < count; ++i) {
            const std::int64_t e = pos + 2 + 12 * i;
            const int tag = U16(e), type = U16(e + 2);
            const std::int64_t n = U32(e + 4);
            static constexpr int kSizes[] = {0, 1, 1, 2, 4, 8, 1, 1, 2, 4,
                                             8, 4, 8, 4, 0, 0, 8, 8, 8};
            if (type < 1 || type > 18 || kSizes[type] == 0) return false;
            if (tag <= lastTag) return false;  // entries are sorted by tag
            lastTag = tag;
            const std::int64_t bytes = n * kSizes[type];
            const std::int64_t value = bytes > 4 ? U32(e + 8) : e + 8;
            if (bytes > 4) {
                if (value + bytes > b_.limit()) return false;
                Use(value + bytes);
            }
            if (tag == 271 && n >= 4) {  // Make
                std::uint8_t make[5] = {};
                b_.Get(value, make, 5);
                if (std::string_view(reinterpret_cast<char*>(make), 5) == "NIKON")
                    extension = "nef";
                if (std::string_view(reinterpret_cast<char*>(make), 4) == "SONY") extension = "arw";
            }
            if (tag == 50706) dng = true;  // DNGVersion
            if ((tag == 273 || tag == 324 || tag == 513) && n <= kMaxPointers)
                offsets = Values(type, n, value);
            if ((tag == 279 || tag == 325 || tag == 514) && n <= kMaxPointers)
                counts = Values(type, n, value);
            if ((tag == 330 || tag == 34665) && n <= 16) {  // SubIFDs, EXIF directory
                for (std::int64_t sub : Values(type, n, value))
                    if (!Chain(sub)) return false;
            }
        }
        for (std::size_t i = 0; i < offsets.size() && i < counts.size(); ++i) {
            if (offsets[i] + counts[i] > b_.limit()) return false;
            Use(offsets[i] + counts[i]);
        }
        next = U32(pos + 2 + 12 * count);
        return true;
    }

    std::vector<std::int64_t> Values(int type, std::int64_t n, std::int64_t at) {
        std::vector<std::int64_t> out;
        for (std::int64_t i = 0; i < n; ++i)
            out.push_back(type == 3 ? U16(at + 2 * i) : U32(at + 4 * i));
        return out;
    }

    CandidateBytes& b_;
    bool big_;
    std::int64_t end_ = 8;
    int directories_ = 0;
};

CheckResult CheckTiff(CandidateBytes& b) {
    const bool little = b.Matches(0, std::string_view("II*\0", 4));
    const bool big = b.Matches(0, std::string_view("MM\0*", 4));
    if (!little && !big) {
        // A byte-order mark without the magic 42 after it is a TIFF broken
        // right there. Signature patterns read 2A as "any byte", so the default
        // TIFF headers match such sectors of random data; taken for a file of
        // unknown structure they would be written at the rule's 100 MiB.
        if (b.Matches(0, "II") || b.Matches(0, "MM")) return Partial(2);
        return NotThisFormat();
    }
    TiffWalk walk(b, big);
    const bool ok = walk.Chain(walk.U32(4));
    std::string extension = walk.extension;
    if (b.Matches(8, std::string_view("CR\x02\0", 4))) extension = "cr2";
    if (walk.dng) extension = "dng";
    if (!ok) return Partial(std::min(walk.end(), b.size()), extension);
    if (walk.end() > b.size()) return Partial(b.size(), extension);
    CheckResult r = Complete(walk.end(), extension);
    r.weak = true;  // the directories point anywhere: what lies between is not proved
    return r;
}

constexpr std::string_view kExtensions[] = {"tif", "tiff", "cr2", "nef", "arw", "dng"};
// A CR2's header is a TIFF's with its own bytes after it: it comes first.
constexpr DefaultSignature kSignatures[] = {
    {.extension = "cr2", .header = "49,49,2A,00,10,00,00,00,43,52", .maxSize = 104857600},
    {.extension = "tif", .header = "49,49,2A,00", .maxSize = 104857600},
    {.extension = "tif", .header = "4D,4D,00,2A", .maxSize = 104857600},
};
constexpr Magic kMagics[] = {{0, std::string_view("II*\0", 4)}, {0, std::string_view("MM\0*", 4)}};

}  // namespace

extern constinit const FormatDescriptor kTiffFormat{
    .name = "TIFF",
    .category = "Images (TIFF, camera raw)",
    .extensions = kExtensions,
    .signatures = kSignatures,
    .magics = kMagics,
    .check = CheckTiff,
};

}  // namespace tarnwick
