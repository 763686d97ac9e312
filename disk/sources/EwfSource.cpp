#include "disk/sources/EwfSource.h"

#include <libewf.h>

#include <cstring>

#include "disk/sources/ContainerLimits.h"
#include "disk/sources/LibraryError.h"
#include "disk/sources/SourceName.h"

namespace tarnwick {
namespace {

std::string TakeError(libewf_error_t*& error) {
    return TakeLibraryError(error, libewf_error_sprint, libewf_error_free);
}

// The segment number an EWF version 1 segment file carries after its
// signature (EWF version 2 keeps it further in; 0 when not known).
int SegmentNumber(const std::string& path) {
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (!file) return 0;
    std::uint8_t header[13] = {};
    const bool read = std::fread(header, 1, sizeof header, file) == sizeof header;
    std::fclose(file);
    if (!read || std::memcmp(header, "EVF\x09\x0d\x0a\xff\x00", 8) != 0) return 0;
    return header[9] | (header[10] << 8);
}

// The type of the section an EWF version 1 segment file closes with: "next"
// when another segment follows, "done" in the last one. Both are 76-byte
// section descriptors at the very end of the file.
std::string ClosingSection(const std::string& path) {
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (!file) return {};
    char type[17] = {};
    const bool read = std::fseek(file, -76, SEEK_END) == 0 && std::fread(type, 1, 16, file) == 16;
    std::fclose(file);
    return read ? std::string(type) : std::string();
}

// Why a set libewf calls corrupted is so, in words.
std::string DamagedSetText(const std::vector<std::string>& names, const std::string& setName) {
    for (std::size_t i = 0; i < names.size(); ++i) {
        const std::string closing = ClosingSection(names[i]);
        const bool last = i + 1 == names.size();
        if (last && closing == "next")
            return "E01 segment " + std::to_string(names.size() + 1) + " missing: " + setName +
                   " ends after segment " + std::to_string(names.size());
        if ((!last && closing != "next") || (last && closing != "done"))
            return "E01 segment " + std::to_string(i + 1) + " (" + BaseName(names[i]) +
                   ") is cut short or damaged";
    }
    return "E01 set " + setName + " is damaged";
}

}  // namespace

EwfSource::~EwfSource() {
    Close();
}

void EwfSource::Close() {
    if (!handle_) return;
    libewf_error_t* error = nullptr;
    libewf_handle_close(handle_, &error);
    TakeError(error);
    libewf_handle_free(&handle_, &error);
    TakeError(error);
    handle_ = nullptr;
}

bool EwfSource::Open(const std::string& firstSegment) {
    std::lock_guard<std::mutex> lock(mutex_);
    Close();
    mediumBytes_ = 0;
    segments_ = 0;
    error_.clear();
    storedMd5_.clear();
    badChunks_.clear();
    knownErrors_ = 0;
    const std::string name = BaseName(firstSegment);

    const int number = SegmentNumber(firstSegment);
    if (number > 1) {
        error_ = name + " is segment " + std::to_string(number) +
                 " of an E01 set: open the set by its first segment (.E01)";
        return false;
    }
    libewf_error_t* error = nullptr;
    char** names = nullptr;
    int count = 0;
    if (libewf_glob(firstSegment.c_str(), firstSegment.size(), LIBEWF_FORMAT_UNKNOWN, &names,
                    &count, &error) != 1) {
        error_ = "cannot find the segments of " + name + ": " + TakeError(error);
        return false;
    }
    segments_ = static_cast<std::size_t>(count);
    const std::vector<std::string> segmentNames(names, names + count);
    bool opened = libewf_handle_initialize(&handle_, &error) == 1 &&
                  libewf_handle_open(handle_, names, count, LIBEWF_OPEN_READ, &error) == 1;
    std::string cause = TakeError(error);
    libewf_glob_free(names, count, &error);
    TakeError(error);
    if (!opened) {
        // The set ends where the globbing found no next name; a set that does
        // not close there lacks its next segment.
        error_ =
            cause.find("missing") != std::string::npos || cause.find("segment") != std::string::npos
                ? "E01 segment " + std::to_string(count + 1) + " missing (" + name + " has " +
                      std::to_string(count) + " segment(s) beside it: " + cause + ")"
                : "cannot open " + name + " as an E01 set: " + cause;
        Close();
        return false;
    }
    size64_t size = 0;
    if (libewf_handle_get_media_size(handle_, &size, &error) != 1) {
        error_ = "cannot read the media size of " + name + ": " + TakeError(error);
        Close();
        return false;
    }
    error_ = ImplausibleSize(size, name);
    if (!error_.empty()) {
        Close();
        return false;
    }
    mediumBytes_ = static_cast<std::int64_t>(size);
    // libewf opens a set that stops early; the last segment says whether
    // more should follow.
    const int corrupted = libewf_handle_segment_files_corrupted(handle_, &error);
    TakeError(error);
    if (corrupted == 1) {
        error_ = DamagedSetText(segmentNames, name);
        Close();
        return false;
    }
    std::uint32_t bytesPerSector = 0;
    if (libewf_handle_get_bytes_per_sector(handle_, &bytesPerSector, &error) == 1 &&
        bytesPerSector > 0)
        bytesPerSector_ = bytesPerSector;
    TakeError(error);
    // A chunk that fails its checksum gives zeros, not its damaged bytes.
    libewf_handle_set_read_zero_chunk_on_error(handle_, 1, &error);
    TakeError(error);
    std::uint8_t md5[64] = {};
    if (libewf_handle_get_utf8_hash_value_md5(handle_, md5, sizeof md5, &error) == 1)
        storedMd5_ = reinterpret_cast<const char*>(md5);
    TakeError(error);
    return true;
}

void EwfSource::CollectChecksumErrors() {
    libewf_error_t* error = nullptr;
    std::uint32_t errors = 0;
    if (libewf_handle_get_number_of_checksum_errors(handle_, &errors, &error) != 1) {
        TakeError(error);
        return;
    }
    for (std::uint32_t i = knownErrors_; i < errors; ++i) {
        std::uint64_t start = 0, sectors = 0;
        if (libewf_handle_get_checksum_error(handle_, i, &start, &sectors, &error) == 1) {
            const auto offset = static_cast<std::int64_t>(start * bytesPerSector_);
            const auto length = static_cast<std::int64_t>(sectors * bytesPerSector_);
            badChunks_[offset] = length;
            // Read as zeros: unreadable like a failed sector, for whoever reads.
            BadSectors().Add(offset, length);
        }
        TakeError(error);
    }
    knownErrors_ = errors;
}

bool EwfSource::ReadAt(std::int64_t offset, void* buffer, std::int64_t count) {
    if (count <= 0) return count == 0;
    std::lock_guard<std::mutex> lock(mutex_);
    const std::int64_t done = ReadInsideMedium(
        handle_ ? mediumBytes_ : 0, offset, static_cast<std::uint8_t*>(buffer), count,
        [&](std::uint8_t* out, std::int64_t want, std::int64_t at) {
            libewf_error_t* error = nullptr;
            ssize_t n = libewf_handle_read_random(handle_, out, static_cast<std::size_t>(want),
                                                  static_cast<off64_t>(at), &error);
            TakeError(error);
            CollectChecksumErrors();
            return n;
        });
    if (done < count) return false;
    // The last damaged chunk that starts before the read's end.
    auto bad = badChunks_.lower_bound(offset + count);
    if (bad == badChunks_.begin()) return true;
    --bad;
    return bad->first + bad->second <= offset;
}

std::vector<ByteRange> EwfSource::ChecksumErrors() const {
    std::lock_guard<std::mutex> lock(mutex_);
    std::vector<ByteRange> ranges;
    for (const auto& [start, length] : badChunks_) ranges.push_back({start, length});
    return ranges;
}

}  // namespace tarnwick
