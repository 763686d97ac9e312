/*
 * Maps a definition's extension to a format family and sends candidate bytes to that family's
 * structure check. It also supplies the result builders the checks share and a CRC-32 that reads
 * through the candidate's possibly fragmented views.
 */
#include "raw/FormatCheck.h"

#include <zlib.h>

#include <array>

#include "raw/FormatChecks.h"

namespace tarnwick {

// These builders always leave `weak` false. A check that trusts a size field must set it on the
// returned result.
CheckResult Complete(std::int64_t length, std::string extension) {
    return CheckResult{CheckStatus::Complete, length, std::move(extension), false};
}
CheckResult Partial(std::int64_t length, std::string extension) {
    return CheckResult{CheckStatus::Partial, length, std::move(extension), false};
}
// The default result is Unknown with length 0, so callers keep the definition's own size rule.
CheckResult NotThisFormat() {
    return CheckResult{};
}

FormatFamily FamilyForExtension(std::u16string_view extension) {
    struct Row {
        std::u16string_view ext;
        FormatFamily family;
    };
    // Matching is exact and case-sensitive, so "JPG" finds no row and yields None.
    static constexpr std::array<Row, 36> kRows = {{
        {u"jpg", FormatFamily::Jpeg},     {u"jpeg", FormatFamily::Jpeg},
        {u"png", FormatFamily::Png},      {u"gif", FormatFamily::Gif},
        {u"bmp", FormatFamily::Bmp},      {u"tif", FormatFamily::Tiff},
        {u"tiff", FormatFamily::Tiff},    {u"cr2", FormatFamily::Tiff},
        {u"nef", FormatFamily::Tiff},     {u"arw", FormatFamily::Tiff},
        {u"dng", FormatFamily::Tiff},     {u"pdf", FormatFamily::Pdf},
        {u"zip", FormatFamily::Zip},      {u"docx", FormatFamily::Zip},
        {u"xlsx", FormatFamily::Zip},     {u"pptx", FormatFamily::Zip},
        {u"odt", FormatFamily::Zip},      {u"ods", FormatFamily::Zip},
        {u"odp", FormatFamily::Zip},      {u"jar", FormatFamily::Zip},
        {u"7z", FormatFamily::SevenZip},  {u"rar", FormatFamily::Rar},
        {u"gz", FormatFamily::Gzip},      {u"wav", FormatFamily::Riff},
        {u"avi", FormatFamily::Riff},     {u"webp", FormatFamily::Riff},
        {u"mp3", FormatFamily::Mp3},      {u"mp4", FormatFamily::IsoMedia},
        {u"mov", FormatFamily::IsoMedia}, {u"heic", FormatFamily::IsoMedia},
        {u"db", FormatFamily::Sqlite},    {u"mkv", FormatFamily::Ebml},
        {u"flac", FormatFamily::Flac},    {u"ogg", FormatFamily::Ogg},
        {u"eml", FormatFamily::Mail},     {u"mbox", FormatFamily::Mail},
    }};
    for (const Row& row : kRows)
        if (row.ext == extension) return row.family;
    // These extensions sit outside the table but give the same families, checked only after all 36
    // rows miss.
    if (extension == u"avif" || extension == u"m4a" || extension == u"3gp")
        return FormatFamily::IsoMedia;
    if (extension == u"webm") return FormatFamily::Ebml;
    return FormatFamily::None;
}

CheckResult CheckFormat(FormatFamily family, CandidateBytes& b) {
    switch (family) {
        case FormatFamily::None:
            return NotThisFormat();
        case FormatFamily::Jpeg:
            return CheckJpeg(b);
        case FormatFamily::Png:
            return CheckPng(b);
        case FormatFamily::Gif:
            return CheckGif(b);
        case FormatFamily::Bmp:
            return CheckBmp(b);
        case FormatFamily::Tiff:
            return CheckTiff(b);
        case FormatFamily::Pdf:
            return CheckPdf(b);
        case FormatFamily::Zip:
            return CheckZip(b);
        case FormatFamily::SevenZip:
            return CheckSevenZip(b);
        case FormatFamily::Rar:
            return CheckRar(b);
        case FormatFamily::Gzip:
            return CheckGzip(b);
        case FormatFamily::Riff:
            return CheckRiff(b);
        case FormatFamily::Mp3:
            return CheckMp3(b);
        case FormatFamily::IsoMedia:
            return CheckIsoMedia(b);
        case FormatFamily::Sqlite:
            return CheckSqlite(b);
        case FormatFamily::Ebml:
            return CheckEbml(b);
        case FormatFamily::Flac:
            return CheckFlac(b);
        case FormatFamily::Ogg:
            return CheckOgg(b);
        case FormatFamily::Mail:
            return CheckMail(b);
    }
    // Reached only for a value outside the listed enumerators, such as one cast from a stray byte.
    return NotThisFormat();
}

std::uint32_t Crc32Of(CandidateBytes& b, std::int64_t pos, std::int64_t count, std::uint32_t crc) {
    if (!b.Has(pos, count)) return ~crc;  // never equals a stored CRC by chance of reading
    // View can return fewer contiguous bytes than asked where the file's pieces split. The CRC is
    // therefore chained one view at a time: for example, 10 bytes with a first view of 6 are
    // hashed as 6 and then 4.
    while (count > 0) {
        std::int64_t available = 0;
        const std::uint8_t* p = b.View(pos, available);
        const std::int64_t n = std::min(available, count);
        // zlib's crc32 continues from the value passed in. Chaining the return values gives the
        // CRC of the whole range, and the default 0 starts a fresh one.
        crc = static_cast<std::uint32_t>(::crc32(crc, p, static_cast<uInt>(n)));
        pos += n, count -= n;
    }
    return crc;
}

}  // namespace tarnwick
