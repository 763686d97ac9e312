/*
 * Reads a source through one read-only descriptor. Open gets the descriptor from the installed
 * SourceOpener or from open(2), replaces any earlier one and records the medium size. ReadAt then
 * fills buffers with positioned reads that never move a file position.
 */
#include "disk/FileReadSeek.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "core/Reporter.h"

namespace tarnwick {
namespace {

SourceOpener& Opener() {
    static SourceOpener opener;
    return opener;
}

}  // namespace

void SetSourceOpener(SourceOpener opener) {
    Opener() = std::move(opener);
}

FileReadSeek::FileReadSeek(Reporter* reporter) : reporter_(reporter) {}

FileReadSeek::~FileReadSeek() {
    if (handle_ >= 0) ::close(handle_);
}

bool FileReadSeek::Open(const std::string& path) {
    // Always read-only: the source is never written.
    int fd = Opener() ? Opener()(path) : ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    // The old descriptor is closed only after the new open has been tried, and a failed open still
    // leaves the reader closed.
    if (handle_ >= 0) ::close(handle_);
    handle_ = fd;
    mediumBytes_ = 0;
    if (fd < 0) {
        if (reporter_) reporter_->MessageBox("invalid handle ...");
        return false;
    }
    struct stat st {};
    if (::fstat(fd, &st) == 0) {
        // A block device reports st_size 0, so its size comes from BLKGETSIZE64; if that ioctl or
        // fstat fails, MediumBytes stays 0 while Open still succeeds.
        if (S_ISBLK(st.st_mode)) {
            std::uint64_t size = 0;
            if (::ioctl(fd, BLKGETSIZE64, &size) == 0)
                mediumBytes_ = static_cast<std::int64_t>(size);
        } else {
            mediumBytes_ = st.st_size;
        }
    }
    return true;
}

bool FileReadSeek::ReadAt(std::int64_t offset, void* buffer, std::int64_t count) {
    if (count <= 0) return count == 0;
    auto* out = static_cast<std::uint8_t*>(buffer);
    std::int64_t done = 0;
    if (handle_ >= 0 && offset >= 0) {
        while (done < count) {
            ssize_t n = ::pread(handle_, out + done, static_cast<std::size_t>(count - done),
                                static_cast<off_t>(offset + done));
            // A read interrupted by a signal is retried, and a short read continues from done.
            if (n < 0 && errno == EINTR) continue;
            // 0 means end of file: a 4096-byte read ending 1 KiB past the end stops at done 3072,
            // zeroes the rest and returns false.
            if (n <= 0) break;
            done += n;
        }
    }
    // The tail after a short or failed read arrives as zeros, never as stale memory.
    if (done < count) std::memset(out + done, 0, static_cast<std::size_t>(count - done));
    return done == count;
}

}  // namespace tarnwick
