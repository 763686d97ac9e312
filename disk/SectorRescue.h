// Reading around bad sectors, as disk-rescue tools do. When a read of a
// stretch fails, the stretch is read again in blocks, a failing block sector
// by sector with a bounded number of tries; only the sectors that stay
// unreadable are zero-filled and recorded in the medium's bad-sector map. A
// run of failing sectors makes the reader skip ahead in growing steps, so a
// dying region costs a few reads instead of one per sector; the skipped
// stretches are recorded as such and can be retried at the end on request.
// Sectors the map already holds are not asked for again.
#pragma once

#include <cstdint>
#include <mutex>

#include "disk/BadSectorMap.h"

namespace tarnwick {

// What the rescue reads with: a positional read that returns the bytes read
// (fewer only at the medium's end) or a negative errno.
class SectorDevice {
  public:
    virtual ~SectorDevice() = default;
    // A block of any length and alignment (the cached path).
    virtual std::int64_t ReadBlock(std::int64_t offset, std::uint8_t* buffer,
                                   std::int64_t count) = 0;
    // One whole sector at a sector-aligned offset, from the device itself
    // where that can be asked for (no cache that repeats the failure for a
    // whole page).
    virtual std::int64_t ReadSector(std::int64_t offset, std::uint8_t* buffer,
                                    std::int64_t count) = 0;
};

struct RescuePolicy {
    std::int64_t sectorSize = 512;
    int sectorTries = 2;                      // reads of one sector before it counts as bad
    std::int64_t blockBytes = 64 * 1024;      // reread unit after a failed stretch
    int failuresBeforeSkip = 8;               // consecutive bad sectors that start skipping
    std::int64_t firstSkipBytes = 64 * 1024;  // doubles with every skip in one run
    std::int64_t maxSkipBytes = 1LL << 30;    // and stops growing here (or at 1% of the medium)
};

class SectorRescue {
  public:
    SectorRescue(SectorDevice& device, BadSectorMap& map, RescuePolicy policy = {});

    void SetMediumBytes(std::int64_t bytes) { mediumBytes_ = bytes; }
    const RescuePolicy& Policy() const { return policy_; }

    // Fills [offset, offset + count) of the medium into `out`, around
    // unreadable sectors and known-bad ranges. True when every byte was read.
    bool Read(std::int64_t offset, std::uint8_t* out, std::int64_t count);

    // Reads every skipped stretch again, sector by sector where blocks fail
    // (no skipping now): what reads is taken out of the map, what fails
    // becomes Failed. Returns the bytes regained.
    std::int64_t RetrySkipped();

    // Device reads made so far (blocks and single sectors, every try).
    std::int64_t DeviceReads() const { return deviceReads_; }

  private:
    // The caller's buffer: bytes read elsewhere are placed where they overlap it.
    struct Request {
        std::int64_t offset;
        std::int64_t end;
        std::uint8_t* out;
    };
    static void Place(const Request& request, std::int64_t at, const std::uint8_t* data,
                      std::int64_t count);
    static void Zero(const Request& request, std::int64_t at, std::int64_t count);

    // Reads [offset, offset + count) with as many calls as it takes; `done`
    // says how far it got: 0 all read, 1 the medium ended, -1 a read failed.
    int ReadRun(std::int64_t offset, std::uint8_t* out, std::int64_t count, std::int64_t& done);
    // One sector with up to `tries` reads: the bytes read (fewer than a sector
    // only at the medium's end), -1 when it stays unreadable (zeros).
    std::int64_t ReadOneSector(std::int64_t sectorStart, std::uint8_t* sector, int tries);
    // Sector by sector over [begin, end); returns where reading goes on.
    std::int64_t ReadSectors(const Request& request, std::int64_t begin, std::int64_t end,
                             bool& atEnd);
    // After a run of bad sectors ending before `from`: skip in growing steps
    // until a probe reads, then read back towards the run (trimming). Returns
    // where reading goes on.
    std::int64_t SkipAhead(const Request& request, std::int64_t from);
    // Reads [low, high) backwards until a sector fails; what reads leaves the map.
    void TrimBack(const Request& request, std::int64_t low, std::int64_t high);
    std::int64_t MaxSkip() const;
    void Good();

    SectorDevice& device_;
    BadSectorMap& map_;
    RescuePolicy policy_;
    std::int64_t mediumBytes_ = 0;
    std::mutex mutex_;
    bool retrying_ = false;  // RetrySkipped: every sector is asked for, no skipping
    int consecutiveFailures_ = 0;
    std::int64_t skipBytes_ = 0;
    std::int64_t deviceReads_ = 0;
};

}  // namespace tarnwick
