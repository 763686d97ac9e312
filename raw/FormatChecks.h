// The structure check of each family (see FormatCheck.h). Every check reads
// the candidate's logical bytes 0..size() and never past them.
#pragma once

#include "raw/FileBytes.h"
#include "raw/FormatCheck.h"

namespace tarnwick {

// JpegCheck.cpp
CheckResult CheckJpeg(FileBytes& b);
// ImageChecks.cpp
CheckResult CheckPng(FileBytes& b);
CheckResult CheckGif(FileBytes& b);
CheckResult CheckBmp(FileBytes& b);
// TiffCheck.cpp (TIFF and the camera raws built on it)
CheckResult CheckTiff(FileBytes& b);
// DocumentChecks.cpp
CheckResult CheckPdf(FileBytes& b);
CheckResult CheckSqlite(FileBytes& b);
CheckResult CheckMail(FileBytes& b);
// ArchiveChecks.cpp
CheckResult CheckZip(FileBytes& b);
CheckResult CheckSevenZip(FileBytes& b);
CheckResult CheckRar(FileBytes& b);
CheckResult CheckGzip(FileBytes& b);
// MediaChecks.cpp
CheckResult CheckRiff(FileBytes& b);
CheckResult CheckMp3(FileBytes& b);
CheckResult CheckIsoMedia(FileBytes& b);
// StreamChecks.cpp
CheckResult CheckEbml(FileBytes& b);
CheckResult CheckFlac(FileBytes& b);
CheckResult CheckOgg(FileBytes& b);

// The PNG chunk at `pos`: where the next one starts, or nullopt when its
// length, type or CRC is wrong (or it runs past the bytes). Shared with the
// fragment search.
std::optional<std::int64_t> PngChunkEnd(FileBytes& b, std::int64_t pos, bool& isEnd);

// CRC-32 (as in PNG, ZIP, gzip) of `count` bytes at `pos`, continuing `crc`.
std::uint32_t Crc32Of(FileBytes& b, std::int64_t pos, std::int64_t count, std::uint32_t crc = 0);

}  // namespace tarnwick
