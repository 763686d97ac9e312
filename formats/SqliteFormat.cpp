// SQLite: the database header's page size and page count (believed only when
// the header's change counters agree).
#include <algorithm>

#include "core/Bytes.h"
#include "formats/CandidateBytes.h"
#include "formats/FormatDescriptor.h"

namespace tarnwick {
namespace {

CheckResult CheckSqlite(CandidateBytes& b) {
    std::uint8_t h[100];
    if (!b.Matches(0, std::string_view("SQLite format 3\0", 16))) return NotThisFormat();
    if (!b.Get(0, h, 100)) return Partial(b.size());
    const std::int64_t pageSize = Be16(h + 16) == 1 ? 65536 : Be16(h + 16);
    const std::int64_t pages = Be32(h + 28);
    if (pageSize < 512 || (pageSize & (pageSize - 1)) != 0 || pages == 0 || h[21] != 64 ||
        h[22] != 32 || h[23] != 32)
        return Partial(100);
    // The in-header size is valid only when the change counters agree.
    if (Be32(h + 24) != Be32(h + 92)) return Partial(std::min(b.size(), pageSize));
    const std::int64_t size = pageSize * pages;
    CheckResult r = size <= b.size() ? Complete(size) : Partial(b.size());
    r.weak = true;
    return r;
}

constexpr std::string_view kExtensions[] = {"db"};
constexpr DefaultSignature kSignatures[] = {
    {.extension = "db", .header = "53,51,4C,69,74,65,20,66,6F,72", .maxSize = 1073741824},
};
constexpr Magic kMagics[] = {{0, std::string_view("SQLite format 3\0", 16)}};

}  // namespace

extern constinit const FormatDescriptor kSqliteFormat{
    .name = "SQLite",
    .category = "Databases (SQLite)",
    .extensions = kExtensions,
    .signatures = kSignatures,
    .magics = kMagics,
    .check = CheckSqlite,
    .choosesDeletedLayouts = true,
};

}  // namespace tarnwick
