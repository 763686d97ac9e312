// Mail (EML, MBOX): RFC 5322 headers ("Name: value" lines) up to an empty
// line, then text up to the first byte no mail holds.
#include <string_view>

#include "formats/CandidateBytes.h"
#include "formats/FormatDescriptor.h"

namespace tarnwick {
namespace {

// The length of the text character at `pos` (ASCII or a whole UTF-8
// sequence), or 0 for a byte no mail or mailbox holds.
int MailCharacter(CandidateBytes& b, std::int64_t pos) {
    const std::uint8_t c = b.At(pos);
    if (c == '\t' || c == '\n' || c == '\r' || (c >= 0x20 && c < 0x7F)) return 1;
    const int length = (c & 0xE0) == 0xC0 ? 2 : (c & 0xF0) == 0xE0 ? 3 : (c & 0xF8) == 0xF0 ? 4 : 0;
    if (length == 0 || c == 0xC0 || c == 0xC1 || !b.Has(pos, length)) return 0;
    for (int i = 1; i < length; ++i)
        if ((b.At(pos + i) & 0xC0) != 0x80) return 0;
    return length;
}

CheckResult CheckMail(CandidateBytes& b) {
    static constexpr std::string_view kStarts[] = {
        "From ",       "From:", "Received:", "Return-Path:", "MIME-Version:", "Delivered-To:",
        "Message-ID:", "Date:", "X-"};
    bool known = false;
    for (auto start : kStarts) known = known || b.Matches(0, start);
    if (!known) return NotThisFormat();
    // Headers ("Name: value" lines, folded lines) up to an empty line, then the
    // body: text up to the first byte no mail holds (a file's slack). The mail
    // ends after its last complete line.
    std::int64_t pos = 0, lineEnd = 0;
    int lines = 0;
    bool body = false;
    while (b.Has(pos, 1)) {
        const int n = MailCharacter(b, pos);
        if (n == 0) break;
        if (b.At(pos) == '\n') {
            if (!body && pos - lineEnd <= 1) body = lines >= 2;
            lineEnd = pos + 1;
            ++lines;
        }
        pos += n;
    }
    if (!body) return Partial(lineEnd);
    CheckResult r = pos < b.size() ? Complete(lineEnd) : Partial(lineEnd);
    r.weak = true;
    return r;
}

constexpr std::string_view kExtensions[] = {"eml", "mbox"};
constexpr DefaultSignature kSignatures[] = {
    {.extension = "eml", .header = "52,65,74,75,72,6E,2D,50,61,74", .maxSize = 52428800},
    {.extension = "eml", .header = "52,65,63,65,69,76,65,64,3A,20", .maxSize = 52428800},
    {.extension = "eml", .header = "44,65,6C,69,76,65,72,65,64,2D", .maxSize = 52428800},
    {.extension = "eml", .header = "4D,49,4D,45,2D,56,65,72,73,69", .maxSize = 52428800},
    {.extension = "eml", .header = "46,72,6F,6D,3A,20", .maxSize = 52428800},
    {.extension = "mbox", .header = "46,72,6F,6D,20", .maxSize = 1073741824},
};

}  // namespace

extern constinit const FormatDescriptor kMailFormat{
    .name = "Mail",
    .category = "Mail (EML, MBOX)",
    .extensions = kExtensions,
    .signatures = kSignatures,
    .check = CheckMail,
};

}  // namespace tarnwick
