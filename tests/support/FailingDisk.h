// An in-memory medium with failing sectors: the MemoryDisk the tests build
// volumes in, whose device answers EIO for chosen sectors. Reads go through
// the same rescue as the file reader (retries, skipping, the bad-sector map),
// so a test sees what a failing disk gives above the reader.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "disk/SectorRescue.h"
#include "tests/support/MemoryDisk.h"

namespace tarnwick::test {

class FailingDisk : public MemoryDisk, private SectorDevice {
  public:
    explicit FailingDisk(std::int64_t sectorSize = 512);
    explicit FailingDisk(const std::vector<std::uint8_t>& bytes, std::int64_t sectorSize = 512);

    // The device fails every read that touches [offset, offset + length).
    void Fail(std::int64_t offset, std::int64_t length);
    // The same stretch reads again (a sector that comes back on a retry).
    void Heal(std::int64_t offset, std::int64_t length);
    // A sector that fails this many reads and then reads (a weak sector).
    void FailFirstReads(std::int64_t sector, int failures);

    bool ReadAt(std::int64_t offset, void* buffer, std::int64_t count) override;
    std::int64_t LogicalSectorSize() const override { return sectorSize_; }

    SectorRescue& Rescue() { return *rescue_; }
    // Reads the device was asked for, every try (the healthy path counts too).
    std::int64_t deviceReads = 0;

  private:
    std::int64_t ReadBlock(std::int64_t offset, std::uint8_t* buffer, std::int64_t count) override;
    std::int64_t ReadSector(std::int64_t offset, std::uint8_t* buffer, std::int64_t count) override;
    // The first failing byte in [offset, offset + count), or -1.
    std::int64_t FirstFailure(std::int64_t offset, std::int64_t count);

    std::int64_t sectorSize_;
    BadSectorMap failing_;  // where the device fails (its own truth, not the reader's map)
    std::vector<std::pair<std::int64_t, int>> weak_;
    std::unique_ptr<SectorRescue> rescue_;
};

}  // namespace tarnwick::test
