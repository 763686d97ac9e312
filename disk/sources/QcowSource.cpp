/*
 * Opens a qcow image through libqcow and serves reads from it under one mutex, because the
 * library's file keeps a position and a cluster cache. Open refuses any image it cannot show as
 * the whole disk: encrypted ones, overlays whose clusters live in a backing file, and sizes
 * ImplausibleSize rejects. Each refusal leaves a one-sentence error_ and a closed file. The
 * library's error is taken after each call, so none is left allocated.
 */
#include "disk/sources/QcowSource.h"

#include <libqcow.h>

#include <cstring>

#include "disk/sources/ContainerLimits.h"
#include "disk/sources/LibraryError.h"
#include "disk/sources/SourceName.h"

namespace tarnwick {
namespace {

// Flattens libqcow's error to one line and frees it; callers that discard the text still call it
// to release the error.
std::string TakeError(libqcow_error_t*& error) {
    return TakeLibraryError(error, libqcow_error_sprint, libqcow_error_free);
}

}  // namespace

QcowSource::~QcowSource() {
    Close();
}

// A second call returns at once because file_ is null; errors from close and free are freed and
// dropped.
void QcowSource::Close() {
    if (!file_) return;
    libqcow_error_t* error = nullptr;
    libqcow_file_close(file_, &error);
    TakeError(error);
    libqcow_file_free(&file_, &error);
    TakeError(error);
    file_ = nullptr;
}

bool QcowSource::Open(const std::string& path) {
    std::lock_guard<std::mutex> lock(mutex_);
    Close();
    mediumBytes_ = 0;
    error_.clear();
    const std::string name = BaseName(path);
    libqcow_error_t* error = nullptr;
    if (libqcow_file_initialize(&file_, &error) != 1 ||
        libqcow_file_open(file_, path.c_str(), LIBQCOW_OPEN_READ, &error) != 1) {
        error_ = "cannot open " + name + " as a qcow2 image: its header is damaged (" +
                 TakeError(error) + ")";
        Close();
        return false;
    }
    std::uint32_t encryption = 0;
    // If the encryption query itself fails, the image is not refused here; its error is released
    // by the TakeError after this block.
    if (libqcow_file_get_encryption_method(file_, &encryption, &error) == 1 &&
        encryption != LIBQCOW_ENCRYPTION_METHOD_NONE) {
        error_ = "qcow2 image " + name + " is encrypted; decrypt it first (qemu-img convert)";
        Close();
        return false;
    }
    TakeError(error);
    // An overlay's unwritten clusters live in its backing file; reading them
    // as zeros would give a wrong disk.
    std::size_t backingSize = 0;
    // Only a size above 1 counts as a backing name; the buffer is sized from it and trimmed below.
    if (libqcow_file_get_utf8_backing_filename_size(file_, &backingSize, &error) == 1 &&
        backingSize > 1) {
        std::string backing(backingSize, '\0');
        libqcow_file_get_utf8_backing_filename(
            file_, reinterpret_cast<std::uint8_t*>(backing.data()), backing.size(), &error);
        // Cuts the string at its first NUL so the message carries no trailing zero bytes.
        backing.resize(std::strlen(backing.c_str()));
        error_ = "qcow2 image " + name + " is an overlay of " + backing +
                 "; open a flattened copy (qemu-img convert -O qcow2)";
        TakeError(error);
        Close();
        return false;
    }
    TakeError(error);
    size64_t size = 0;
    if (libqcow_file_get_media_size(file_, &size, &error) != 1) {
        error_ = "cannot read the disk size of " + name + ": " + TakeError(error);
        Close();
        return false;
    }
    error_ = ImplausibleSize(size, name);
    if (!error_.empty()) {
        Close();
        return false;
    }
    mediumBytes_ = static_cast<std::int64_t>(size);
    return true;
}

bool QcowSource::ReadAt(std::int64_t offset, void* buffer, std::int64_t count) {
    // Negative counts fail and zero succeeds, without locking or touching the buffer.
    if (count <= 0) return count == 0;
    std::lock_guard<std::mutex> lock(mutex_);
    // With no file open, the medium length passed on is 0.
    const std::int64_t done = ReadInsideMedium(
        file_ ? mediumBytes_ : 0, offset, static_cast<std::uint8_t*>(buffer), count,
        [&](std::uint8_t* out, std::int64_t want, std::int64_t at) {
            libqcow_error_t* error = nullptr;
            ssize_t n = libqcow_file_read_buffer_at_offset(
                file_, out, static_cast<std::size_t>(want), static_cast<off64_t>(at), &error);
            TakeError(error);
            return n;
        });
    return done == count;
}

}  // namespace tarnwick
