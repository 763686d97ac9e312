/*
 * Opens a VHD or VHDX image through libvhdi and reads from it under one mutex, in the same shape
 * as the qcow reader. Open refuses differencing disks, whose unwritten blocks live in a parent,
 * and sizes ImplausibleSize rejects; every failure leaves a one-sentence error_ and a closed file.
 * The library's error is taken and freed after each call.
 */
#include "disk/sources/VhdiSource.h"

#include <libvhdi.h>

#include <cstring>

#include "disk/sources/ContainerLimits.h"
#include "disk/sources/LibraryError.h"
#include "disk/sources/SourceName.h"

namespace tarnwick {
namespace {

// Flattens libvhdi's error to one line and frees it, even where the text is discarded.
std::string TakeError(libvhdi_error_t*& error) {
    return TakeLibraryError(error, libvhdi_error_sprint, libvhdi_error_free);
}

}  // namespace

VhdiSource::~VhdiSource() {
    Close();
}

// A second call returns at once because file_ is null; close and free errors are freed and
// dropped.
void VhdiSource::Close() {
    if (!file_) return;
    libvhdi_error_t* error = nullptr;
    libvhdi_file_close(file_, &error);
    TakeError(error);
    libvhdi_file_free(&file_, &error);
    TakeError(error);
    file_ = nullptr;
}

bool VhdiSource::Open(const std::string& path) {
    std::lock_guard<std::mutex> lock(mutex_);
    Close();
    mediumBytes_ = 0;
    error_.clear();
    const std::string name = BaseName(path);
    libvhdi_error_t* error = nullptr;
    if (libvhdi_file_initialize(&file_, &error) != 1 ||
        libvhdi_file_open(file_, path.c_str(), LIBVHDI_OPEN_READ, &error) != 1) {
        error_ = "cannot open " + name + " as a VHD/VHDX image: " + TakeError(error);
        Close();
        return false;
    }
    // A differencing disk's unwritten blocks live in its parent.
    std::uint32_t diskType = 0;
    // If the disk type cannot be read, the image is not refused; that error is freed by the
    // TakeError below.
    if (libvhdi_file_get_disk_type(file_, &diskType, &error) == 1 &&
        diskType == LIBVHDI_DISK_TYPE_DIFFERENTIAL) {
        error_ = "VHD/VHDX image " + name +
                 " is a differencing disk; open a merged copy (qemu-img convert)";
        Close();
        return false;
    }
    TakeError(error);
    size64_t size = 0;
    if (libvhdi_file_get_media_size(file_, &size, &error) != 1) {
        error_ = "cannot read the disk size of " + name + ": " + TakeError(error);
        Close();
        return false;
    }
    error_ = ImplausibleSize(size, name);
    if (!error_.empty()) {
        Close();
        return false;
    }
    // Reached only once the size has passed ImplausibleSize, which returns empty text for an
    // accepted size.
    mediumBytes_ = static_cast<std::int64_t>(size);
    return true;
}

bool VhdiSource::ReadAt(std::int64_t offset, void* buffer, std::int64_t count) {
    // Negative counts fail and zero succeeds before the lock is taken; with no file open, the
    // medium length passed on is 0.
    if (count <= 0) return count == 0;
    std::lock_guard<std::mutex> lock(mutex_);
    const std::int64_t done = ReadInsideMedium(
        file_ ? mediumBytes_ : 0, offset, static_cast<std::uint8_t*>(buffer), count,
        [&](std::uint8_t* out, std::int64_t want, std::int64_t at) {
            libvhdi_error_t* error = nullptr;
            ssize_t n = libvhdi_file_read_buffer_at_offset(
                file_, out, static_cast<std::size_t>(want), static_cast<off64_t>(at), &error);
            TakeError(error);
            return n;
        });
    return done == count;
}

}  // namespace tarnwick
