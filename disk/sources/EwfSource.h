// An Expert Witness evidence set (E01/E02/..., Ex01) read through libewf. The
// first segment names the set; a missing segment is said by its number. A
// chunk whose checksum fails reads as zeros and is kept as an unreadable range.
#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "disk/ReadWriteInterface.h"
#include "disk/sources/ByteRange.h"

typedef intptr_t libewf_handle_t;

namespace tarnwick {

class EwfSource : public readWriteInterface {
  public:
    EwfSource() = default;
    ~EwfSource() override;
    EwfSource(const EwfSource&) = delete;
    EwfSource& operator=(const EwfSource&) = delete;

    bool Open(const std::string& firstSegment) override;
    bool ReadAt(std::int64_t offset, void* buffer, std::int64_t count) override;
    std::int64_t MediumBytes() const override { return mediumBytes_; }

    const std::string& Error() const { return error_; }
    std::size_t SegmentCount() const { return segments_; }
    // The MD5 the acquiring tool stored over the media, lower-case hex; "" when none.
    const std::string& StoredMd5() const { return storedMd5_; }
    // Chunks whose checksum failed, met so far.
    std::vector<ByteRange> ChecksumErrors() const;

  private:
    void Close();
    void CollectChecksumErrors();

    libewf_handle_t* handle_ = nullptr;
    std::int64_t mediumBytes_ = 0;
    std::size_t segments_ = 0;
    std::string error_;
    std::string storedMd5_;
    std::uint32_t knownErrors_ = 0;
    std::uint64_t bytesPerSector_ = 512;
    // Offset -> length of each chunk whose checksum failed.
    std::map<std::int64_t, std::int64_t> badChunks_;
    mutable std::mutex mutex_;  // libewf's handle keeps a position and a chunk cache
};

}  // namespace tarnwick
