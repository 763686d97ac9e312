/*
 * Writes one recovered file through a raw descriptor and keeps digests of its contents as it goes.
 * Create opens the file; Append and WriteAt both go through WriteFully, which feeds Hash before
 * writing and tracks the file's length; SetLength truncates or extends. Hash feeds in-order writes
 * straight to the digests, with any gap as zeros, and sets rehash_ once a write or a truncation
 * lands behind what is already hashed; Finish then rereads the whole output. Finish hashes, sets
 * the times, closes and picks the status, and the destructor calls it if nobody did.
 */
#include "core/RecoveredFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

namespace tarnwick {

namespace {
// Zeros hashed for holes at most: a damaged record can claim a file of
// terabytes that is almost all hole, and hashing it would never end.
constexpr std::uint64_t kMaxHashedHoles = std::uint64_t{1} << 30;
}  // namespace

RecoveredFile::RecoveredFile(std::filesystem::path path, bool digests)
    : path_(std::move(path)), wantDigests_(digests) {}

RecoveredFile::~RecoveredFile() {
    // The result is discarded here; a caller that needs it must call Finish itself.
    if (!finished_) Finish();
}

bool RecoveredFile::Create() {
    // A second call changes nothing and does not truncate again.
    if (fd_ >= 0) return true;
    // Read access too: a file written out of order is hashed from itself.
    fd_ = ::open(path_.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0644);
    if (fd_ < 0) {
        // An errno of 0 is stored as EIO, so writeError_ is never 0 after a failure.
        writeError_ = errno != 0 ? errno : EIO;
        return false;
    }
    created_ = true;
    return true;
}

void RecoveredFile::Hash(const std::uint8_t* data, std::size_t count, std::uint64_t offset) {
    // Counted even when no digests are computed; Finish uses written_ to size the holes.
    written_ += count;
    if (!wantDigests_ || rehash_ || count == 0) return;
    // With bytes 0..4095 hashed, a write at offset 0 cannot be fed in order, so the file is reread
    // at Finish.
    if (offset < hashedTo_) {
        rehash_ = true;
        return;
    }
    // A gap before the write is a hole: zeros, unless a later write fills it
    // (then offset < hashedTo_ above).
    if (offset - hashedTo_ > kMaxHashedHoles) {
        wantDigests_ = false;
        return;
    }
    // Example: with hashedTo_ at 100, 10 bytes written at 150 feed 50 zeros and then the data, and
    // hashedTo_ becomes 160.
    digests_.UpdateZeros(offset - hashedTo_);
    digests_.Update(data, count);
    hashedTo_ = offset + count;
}

bool RecoveredFile::HashFromOutput() {
    digests_.Reset();
    std::vector<std::uint8_t> buffer(1 << 20);
    std::uint64_t at = 0;
    while (at < length_) {
        // Reads up to length_, so holes and a hole at the end come back from the file as zeros.
        const std::size_t want =
            static_cast<std::size_t>(std::min<std::uint64_t>(buffer.size(), length_ - at));
        ssize_t n = ::pread(fd_, buffer.data(), want, static_cast<off_t>(at));
        if (n < 0 && errno == EINTR) continue;
        // End of file before length_ is also a failure, and then Finish reports no digests.
        if (n <= 0) return false;
        digests_.Update(buffer.data(), static_cast<std::size_t>(n));
        at += static_cast<std::uint64_t>(n);
    }
    hashedTo_ = length_;
    return true;
}

bool RecoveredFile::WriteFully(const std::uint8_t* data, std::size_t count, std::uint64_t offset) {
    if (fd_ < 0 || writeError_ != 0) return false;
    // Hashed before the write; if the write then fails, writeError_ is set and Finish gives no
    // digests.
    Hash(data, count, offset);
    while (count > 0) {
        ssize_t n = ::pwrite(fd_, data, count, static_cast<off_t>(offset));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            // A write that takes nothing is a full disk as surely as ENOSPC is.
            writeError_ = n < 0 ? errno : ENOSPC;
            return false;
        }
        data += n;
        count -= static_cast<std::size_t>(n);
        offset += static_cast<std::uint64_t>(n);
        // length_ only grows, so a write inside the file never shortens it.
        length_ = std::max(length_, offset);
    }
    return true;
}

bool RecoveredFile::Append(const std::uint8_t* data, std::size_t count) {
    if (!WriteFully(data, count, appendAt_)) return false;
    // appendAt_ advances only here, so WriteAt calls do not move the append position.
    appendAt_ += count;
    return true;
}

bool RecoveredFile::WriteAt(std::uint64_t offset, const std::uint8_t* data, std::size_t count) {
    return WriteFully(data, count, offset);
}

bool RecoveredFile::SetLength(std::uint64_t length) {
    if (fd_ < 0 || writeError_ != 0) return false;
    if (::ftruncate(fd_, static_cast<off_t>(length)) != 0) {
        writeError_ = errno != 0 ? errno : EIO;
        return false;
    }
    // Cutting off bytes already hashed needs the file hashed again.
    if (length < hashedTo_) rehash_ = true;
    length_ = length;
    return true;
}

void RecoveredFile::MarkIncomplete(const std::string& reason) {
    // Only the first reason is kept; an empty reason is stored as "incomplete".
    if (incomplete_.empty()) incomplete_ = reason.empty() ? "incomplete" : reason;
}

void RecoveredFile::MarkUnreadable(std::int64_t bytes) {
    // Zero and negative counts are ignored.
    if (bytes > 0) unreadableBytes_ += bytes;
}

void RecoveredFile::Fail(const std::string& reason) {
    if (failure_.empty()) failure_ = reason.empty() ? "failed" : reason;
}

void RecoveredFile::SetTimes(std::optional<FileTime> access, std::optional<FileTime> modification) {
    access_ = access;
    modification_ = modification;
}

SaveResult RecoveredFile::Finish() {
    SaveResult result;
    // A second call gets a default result: Failed, 0 bytes, no reason.
    if (finished_) return result;
    finished_ = true;
    result.bytes = length_;
    result.unreadableBytes = unreadableBytes_;
    // Bytes never written; 10 MiB long with 2 MiB written gives 8 MiB of holes, and more than 1
    // GiB of holes means no digests.
    const std::uint64_t holes = length_ - std::min(written_, length_);
    if (wantDigests_ && holes <= kMaxHashedHoles && fd_ >= 0 && writeError_ == 0) {
        // A hole at the end (SetLength past the last write) reads as zeros.
        if (!rehash_) digests_.UpdateZeros(length_ - std::min(hashedTo_, length_));
        // When rehash_ is set, digests come only if rereading the whole output succeeds.
        if (!rehash_ || HashFromOutput()) {
            DigestTexts texts = digests_.Finish();
            result.md5 = std::move(texts.md5);
            result.sha256 = std::move(texts.sha256);
        }
    }
    if (fd_ >= 0) {
        // After the last write, or the write would move them again.
        if (access_ || modification_) {
            timespec times[2];
            auto fill = [](timespec& ts, const std::optional<FileTime>& t) {
                ts.tv_sec = t ? static_cast<time_t>(t->seconds) : 0;
                ts.tv_nsec = t ? static_cast<long>(t->nanoseconds) : UTIME_OMIT;
            };
            fill(times[0], access_);
            fill(times[1], modification_);
            ::futimens(fd_, times);
        }
        // A close error is stored only if no earlier error was, so the first cause is the one
        // reported.
        if (::close(fd_) != 0 && writeError_ == 0) writeError_ = errno != 0 ? errno : EIO;
        fd_ = -1;
    }
    // Precedence: not created, then a write error, then Fail, then unreadable bytes, then
    // MarkIncomplete; the status stays Failed in the first three.
    if (!created_) {
        result.reason = !failure_.empty() ? failure_
                        : writeError_     ? std::strerror(writeError_)
                                          : "not created";
    } else if (writeError_ != 0) {
        result.reason = std::strerror(writeError_);
    } else if (!failure_.empty()) {
        result.reason = failure_;
    } else if (unreadableBytes_ > 0) {
        result.status = SaveStatus::Incomplete;
        // Example: "512 unreadable bytes read as zeros; cut chain" when a reason was also marked.
        result.reason = std::to_string(unreadableBytes_) + " unreadable bytes read as zeros";
        if (!incomplete_.empty()) result.reason += "; " + incomplete_;
    } else if (!incomplete_.empty()) {
        result.status = SaveStatus::Incomplete;
        result.reason = incomplete_;
    } else {
        result.status = SaveStatus::Whole;
    }
    return result;
}

const char* SaveStatusText(SaveStatus status) {
    switch (status) {
        case SaveStatus::Whole:
            return "whole";
        case SaveStatus::Incomplete:
            return "incomplete";
        case SaveStatus::Failed:
            return "failed";
    }
    // Reached only for a value outside the enumeration.
    return "failed";
}

}  // namespace tarnwick
