/*
 * Opens a VMware virtual disk through libvmdk and serves reads of its medium under a mutex. Open
 * resets the state, initializes and opens the handle, points the library at the descriptor's
 * folder for extent files and opens them, refuses a disk that names a parent, then reads the media
 * size and passes it through ImplausibleSize. Any failure stores a message in error_ and closes
 * the handle. ReadAt hands each read to ReadInsideMedium, whose callback reads from the library at
 * an offset.
 */
#include "disk/sources/VmdkSource.h"

#include <libvmdk.h>

#include <cstring>

#include "disk/sources/ContainerLimits.h"
#include "disk/sources/LibraryError.h"
#include "disk/sources/SourceName.h"

namespace tarnwick {
namespace {

// Turns a library error into text with the library's own print and free functions; callers that
// only need the error freed ignore the result.
std::string TakeError(libvmdk_error_t*& error) {
    return TakeLibraryError(error, libvmdk_error_sprint, libvmdk_error_free);
}

}  // namespace

VmdkSource::~VmdkSource() {
    Close();
}

// Does nothing without a handle, so Open's failure paths and the destructor may each call it.
// Errors from close and free are freed and discarded.
void VmdkSource::Close() {
    if (!handle_) return;
    libvmdk_error_t* error = nullptr;
    libvmdk_handle_close(handle_, &error);
    TakeError(error);
    libvmdk_handle_free(&handle_, &error);
    TakeError(error);
    handle_ = nullptr;
}

bool VmdkSource::Open(const std::string& path) {
    std::lock_guard<std::mutex> lock(mutex_);
    Close();
    mediumBytes_ = 0;
    error_.clear();
    const std::string name = BaseName(path);
    libvmdk_error_t* error = nullptr;
    if (libvmdk_handle_initialize(&handle_, &error) != 1 ||
        libvmdk_handle_open(handle_, path.c_str(), LIBVMDK_OPEN_READ, &error) != 1) {
        error_ = "cannot open " + name + " as a VMDK image: " + TakeError(error);
        Close();
        return false;
    }
    // A descriptor names its extent files relative to its own folder.
    const std::size_t slash = path.find_last_of('/');
    // For "/img/disk.vmdk" the folder is "/img/", keeping the slash; a path without a slash gives
    // ".".
    const std::string folder = slash == std::string::npos ? "." : path.substr(0, slash + 1);
    libvmdk_handle_set_extent_data_files_path(handle_, folder.c_str(), folder.size(), &error);
    TakeError(error);
    if (libvmdk_handle_open_extent_data_files(handle_, &error) != 1) {
        error_ = "cannot open the extent files of VMDK image " + name + ": " + TakeError(error);
        Close();
        return false;
    }
    // A delta disk's unwritten grains live in its parent.
    std::size_t parentSize = 0;
    // A parent name size of 0 or 1 is taken as no parent; a failed query is treated the same way.
    if (libvmdk_handle_get_utf8_parent_filename_size(handle_, &parentSize, &error) == 1 &&
        parentSize > 1) {
        error_ = "VMDK image " + name +
                 " is a snapshot of a parent disk; open a flattened copy (qemu-img convert)";
        TakeError(error);
        Close();
        return false;
    }
    // Frees any error left by the parent query.
    TakeError(error);
    size64_t size = 0;
    if (libvmdk_handle_get_media_size(handle_, &size, &error) != 1) {
        error_ = "cannot read the disk size of " + name + ": " + TakeError(error);
        Close();
        return false;
    }
    // An empty message means the size was accepted.
    error_ = ImplausibleSize(size, name);
    if (!error_.empty()) {
        Close();
        return false;
    }
    mediumBytes_ = static_cast<std::int64_t>(size);
    return true;
}

bool VmdkSource::ReadAt(std::int64_t offset, void* buffer, std::int64_t count) {
    // Zero bytes succeed at once and negative counts fail, both without taking the lock.
    if (count <= 0) return count == 0;
    std::lock_guard<std::mutex> lock(mutex_);
    // Without a handle a medium of zero bytes is passed, so nothing is read from the library.
    const std::int64_t done = ReadInsideMedium(
        handle_ ? mediumBytes_ : 0, offset, static_cast<std::uint8_t*>(buffer), count,
        [&](std::uint8_t* out, std::int64_t want, std::int64_t at) {
            libvmdk_error_t* error = nullptr;
            ssize_t n = libvmdk_handle_read_buffer_at_offset(
                handle_, out, static_cast<std::size_t>(want), static_cast<off64_t>(at), &error);
            TakeError(error);
            return n;
        });
    // Succeeds only when every requested byte was read.
    return done == count;
}

}  // namespace tarnwick
