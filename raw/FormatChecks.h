// The structure check of each family (see FormatCheck.h). Every check reads
// the candidate's logical bytes 0..size() and never past them.
#pragma once

#include "raw/CandidateBytes.h"
#include "raw/FormatCheck.h"

namespace tarnwick {

// JpegCheck.cpp
CheckResult CheckJpeg(CandidateBytes& b);
// ImageChecks.cpp
CheckResult CheckPng(CandidateBytes& b);
CheckResult CheckGif(CandidateBytes& b);
CheckResult CheckBmp(CandidateBytes& b);
// TiffCheck.cpp (TIFF and the camera raws built on it)
CheckResult CheckTiff(CandidateBytes& b);
// DocumentChecks.cpp
CheckResult CheckPdf(CandidateBytes& b);
CheckResult CheckSqlite(CandidateBytes& b);
CheckResult CheckMail(CandidateBytes& b);
// ArchiveChecks.cpp
CheckResult CheckZip(CandidateBytes& b);
CheckResult CheckSevenZip(CandidateBytes& b);
CheckResult CheckRar(CandidateBytes& b);
CheckResult CheckGzip(CandidateBytes& b);
// MediaChecks.cpp
CheckResult CheckRiff(CandidateBytes& b);
CheckResult CheckMp3(CandidateBytes& b);
CheckResult CheckIsoMedia(CandidateBytes& b);
// StreamChecks.cpp
CheckResult CheckEbml(CandidateBytes& b);
CheckResult CheckFlac(CandidateBytes& b);
CheckResult CheckOgg(CandidateBytes& b);

// The PNG chunk at `pos`: where the next one starts, or nullopt when its
// length, type or CRC is wrong (or it runs past the bytes). Shared with the
// fragment search.
std::optional<std::int64_t> PngChunkEnd(CandidateBytes& b, std::int64_t pos, bool& isEnd);

// CRC-32 (as in PNG, ZIP, gzip) of `count` bytes at `pos`, continuing `crc`.
std::uint32_t Crc32Of(CandidateBytes& b, std::int64_t pos, std::int64_t count,
                      std::uint32_t crc = 0);

}  // namespace tarnwick
