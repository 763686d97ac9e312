#include "disk/FileReadSeek.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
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
    Close();
}

void FileReadSeek::Close() {
    if (handle_ >= 0) ::close(handle_);
    if (directHandle_ >= 0) ::close(directHandle_);
    handle_ = -1;
    directHandle_ = -1;
    directTried_ = false;
    std::free(directBuffer_);
    directBuffer_ = nullptr;
    rescue_.reset();
}

bool FileReadSeek::Open(const std::string& path) {
    // Always read-only: the source is never written.
    int fd = Opener() ? Opener()(path) : ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    openError_ = fd < 0 ? errno : 0;
    Close();
    BadSectors().Clear();
    handle_ = fd;
    path_ = path;
    mediumBytes_ = 0;
    logicalSectorSize_ = 512;
    if (fd < 0) {
        if (reporter_) reporter_->MessageBox("invalid handle ...");
        return false;
    }
    struct stat st {};
    if (::fstat(fd, &st) == 0) {
        if (S_ISBLK(st.st_mode)) {
            std::uint64_t size = 0;
            if (::ioctl(fd, BLKGETSIZE64, &size) == 0)
                mediumBytes_ = static_cast<std::int64_t>(size);
            int sectorSize = 0;
            if (::ioctl(fd, BLKSSZGET, &sectorSize) == 0 && sectorSize >= 512 &&
                sectorSize <= 65536 && (sectorSize & (sectorSize - 1)) == 0)
                logicalSectorSize_ = sectorSize;
        } else {
            mediumBytes_ = st.st_size;
        }
    }
    RescuePolicy policy;
    policy.sectorSize = logicalSectorSize_;
    SectorDevice& device = *this;
    rescue_ = std::make_unique<SectorRescue>(device, BadSectors(), policy);
    rescue_->SetMediumBytes(mediumBytes_);
    return true;
}

std::int64_t FileReadSeek::ReadBlock(std::int64_t offset, std::uint8_t* buffer,
                                     std::int64_t count) {
    while (true) {
        ssize_t n =
            ::pread(handle_, buffer, static_cast<std::size_t>(count), static_cast<off_t>(offset));
        if (n >= 0) return n;
        if (errno != EINTR) return -(errno != 0 ? errno : EIO);
    }
}

std::int64_t FileReadSeek::ReadSector(std::int64_t offset, std::uint8_t* buffer,
                                      std::int64_t count) {
    if (!directTried_) {
        directTried_ = true;
        // O_DIRECT wants buffers aligned to the logical block; 4 KiB serves any.
        if (::posix_memalign(reinterpret_cast<void**>(&directBuffer_), 4096,
                             static_cast<std::size_t>(std::max<std::int64_t>(count, 4096))) == 0)
            directHandle_ = ::open(path_.c_str(), O_RDONLY | O_CLOEXEC | O_DIRECT);
    }
    if (directHandle_ >= 0 && count <= std::max<std::int64_t>(logicalSectorSize_, 4096)) {
        while (true) {
            ssize_t n = ::pread(directHandle_, directBuffer_, static_cast<std::size_t>(count),
                                static_cast<off_t>(offset));
            if (n >= 0) {
                std::memcpy(buffer, directBuffer_, static_cast<std::size_t>(n));
                return n;
            }
            if (errno == EINTR) continue;
            if (errno != EINVAL) return -errno;
            // The file system wants larger alignment: read through the cache.
            ::close(directHandle_);
            directHandle_ = -1;
            break;
        }
    }
    return ReadBlock(offset, buffer, count);
}

bool FileReadSeek::ReadAt(std::int64_t offset, void* buffer, std::int64_t count) {
    if (count <= 0) return count == 0;
    auto* out = static_cast<std::uint8_t*>(buffer);
    if (handle_ < 0 || offset < 0) {
        std::memset(out, 0, static_cast<std::size_t>(count));
        return false;
    }
    std::int64_t done = 0;
    if (BadSectors().Empty()) {
        // The healthy path: one read as long as it brings bytes.
        while (done < count) {
            ssize_t n = ::pread(handle_, out + done, static_cast<std::size_t>(count - done),
                                static_cast<off_t>(offset + done));
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) {
                if (n == 0) {
                    // The medium ends: the tail arrives as zeros.
                    std::memset(out + done, 0, static_cast<std::size_t>(count - done));
                    return false;
                }
                break;
            }
            done += n;
        }
        if (done == count) return true;
    }
    return rescue_->Read(offset + done, out + done, count - done);
}

std::int64_t FileReadSeek::RetrySkipped() {
    return rescue_ ? rescue_->RetrySkipped() : 0;
}

}  // namespace tarnwick
