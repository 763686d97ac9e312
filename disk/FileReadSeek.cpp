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
    if (handle >= 0) ::close(handle);
}

bool FileReadSeek::Open(const std::string& path) {
    // Always read-only: the source is never written.
    int fd = Opener() ? Opener()(path) : ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        if (handle >= 0) ::close(handle);
        handle = -1;
        if (reporter_) reporter_->MessageBox("invalid handle ...");
        return false;
    }
    if (handle >= 0) ::close(handle);
    handle = fd;
    position_ = 0;

    struct stat st {};
    std::int64_t bytes = 0;
    if (::fstat(fd, &st) == 0) {
        if (S_ISBLK(st.st_mode)) {
            std::uint64_t size = 0;
            if (::ioctl(fd, BLKGETSIZE64, &size) == 0) bytes = static_cast<std::int64_t>(size);
        } else {
            bytes = st.st_size;
            lengthBytes = st.st_size;
        }
    }
    mediumBytes_ = bytes;
    totalSectors_ = bytes / 512;
    return true;
}

bool FileReadSeek::Seek(std::int64_t offset, int origin) {
    (void)origin;  // every caller seeks from the start
    std::int64_t target = offset + baseOffset;
    if (handle < 0 || target < 0) return false;
    position_ = target;
    return true;
}

bool FileReadSeek::Read(void* buffer, std::int64_t count) {
    if (count <= 0) return count == 0;
    auto* out = static_cast<std::uint8_t*>(buffer);
    std::int64_t done = 0;
    if (handle >= 0) {
        while (done < count) {
            ssize_t n = ::pread(handle, out + done, static_cast<std::size_t>(count - done),
                                static_cast<off_t>(position_ + done));
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) break;
            done += n;
        }
    }
    // The tail after a short or failed read arrives as zeros, never as stale memory.
    if (done < count) std::memset(out + done, 0, static_cast<std::size_t>(count - done));
    position_ += done;
    return done == count;
}

bool readWriteInterface::ReadAt(std::int64_t offset, void* buffer, std::int64_t count) {
    if (!Seek(offset)) {
        if (count > 0) std::memset(buffer, 0, static_cast<std::size_t>(count));
        return false;
    }
    return Read(buffer, count);
}

}  // namespace tarnwick
