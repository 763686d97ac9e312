/*
 * An in-memory disk whose reads go through SectorRescue. FailingDisk hands itself to SectorRescue
 * as a private SectorDevice. ReadAt calls the rescue, which calls back ReadBlock and ReadSector.
 * These check the hard-failing ranges in `failing_` and the countdown sectors in `weak_`, and
 * return either a short read of the good prefix or -EIO.
 */
#include "tests/support/FailingDisk.h"

#include <cerrno>
#include <cstring>

namespace tarnwick::test {

FailingDisk::FailingDisk(std::int64_t sectorSize) : sectorSize_(sectorSize) {
    RescuePolicy policy;
    policy.sectorSize = sectorSize;
    SectorDevice& device = *this;
    // Only the SectorDevice part is passed, so the rescue can reach the raw reads but not ReadAt.
    rescue_ = std::make_unique<SectorRescue>(device, BadSectors(), policy);
}

FailingDisk::FailingDisk(const std::vector<std::uint8_t>& bytes, std::int64_t sectorSize)
    : FailingDisk(sectorSize) {
    Write(0, bytes);
}

void FailingDisk::Fail(std::int64_t offset, std::int64_t length) {
    failing_.Add(offset, length);
}

void FailingDisk::Heal(std::int64_t offset, std::int64_t length) {
    failing_.Remove(offset, length);
}

void FailingDisk::FailFirstReads(std::int64_t sector, int failures) {
    weak_.emplace_back(sector * sectorSize_, failures);
}

std::int64_t FailingDisk::FirstFailure(std::int64_t offset, std::int64_t count) {
    std::int64_t first = -1;
    auto bad = failing_.Within(offset, count);
    if (!bad.empty()) first = bad.front().offset;
    for (auto& [at, left] : weak_) {
        // Every read that overlaps a weak sector uses up one of its failures, even when a hard
        // failure already decides the result.
        if (left <= 0 || at + sectorSize_ <= offset || at >= offset + count) continue;
        --left;
        std::int64_t from = std::max(at, offset);
        if (first < 0 || from < first) first = from;
    }
    return first;
}

std::int64_t FailingDisk::ReadBlock(std::int64_t offset, std::uint8_t* buffer, std::int64_t count) {
    ++deviceReads;
    const std::int64_t length = MediumBytes();
    if (offset >= length) return 0;
    count = std::min(count, length - offset);
    std::int64_t failure = FirstFailure(offset, count);
    // Like the kernel: the bytes before the failing sector come back first.
    std::int64_t good = failure < 0 ? count : failure / sectorSize_ * sectorSize_ - offset;
    // When the very first sector fails, nothing comes back but the error.
    if (failure >= 0 && good <= 0) return -EIO;
    MemoryDisk::ReadAt(offset, buffer, good);
    return good;
}

std::int64_t FailingDisk::ReadSector(std::int64_t offset, std::uint8_t* buffer,
                                     std::int64_t count) {
    // Both device paths share one failure model.
    return ReadBlock(offset, buffer, count);
}

bool FailingDisk::ReadAt(std::int64_t offset, void* buffer, std::int64_t count) {
    if (count <= 0) return count == 0;
    if (offset < 0) {
        std::memset(buffer, 0, static_cast<std::size_t>(count));
        return false;
    }
    // The size is refreshed on every read, because bytes can be written after rescue_ exists (the
    // bytes constructor writes only after delegating).
    rescue_->SetMediumBytes(MediumBytes());
    return rescue_->Read(offset, static_cast<std::uint8_t*>(buffer), count);
}

}  // namespace tarnwick::test
