/*
 * Implements the rescue read declared in SectorRescue.h. Read asks the device for one run up to
 * the next known-bad range; when that fails it rereads block by block, and ReadSectors reads the
 * failing block sector by sector. A run of failing sectors hands control to SkipAhead, which jumps
 * in doubling steps and then calls TrimBack to read backwards towards the run.
 * consecutiveFailures_ and skipBytes_ carry a run's state across these calls, and Good resets
 * both. Place and Zero clip every write to the caller's buffer.
 */
#include "disk/SectorRescue.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace tarnwick {

// Sizes are rounded down to whole sectors but never below one: with 512-byte sectors, a blockBytes
// of 1000 becomes 512, and one of 100 also becomes 512.
SectorRescue::SectorRescue(SectorDevice& device, BadSectorMap& map, RescuePolicy policy)
    : device_(device), map_(map), policy_(policy) {
    if (policy_.sectorSize <= 0) policy_.sectorSize = 512;
    if (policy_.sectorTries < 1) policy_.sectorTries = 1;
    if (policy_.failuresBeforeSkip < 1) policy_.failuresBeforeSkip = 1;
    const std::int64_t size = policy_.sectorSize;
    auto whole = [size](std::int64_t bytes) { return std::max(size, bytes / size * size); };
    policy_.blockBytes = whole(policy_.blockBytes);
    policy_.firstSkipBytes = whole(policy_.firstSkipBytes);
    policy_.maxSkipBytes = whole(policy_.maxSkipBytes);
    skipBytes_ = policy_.firstSkipBytes;
}

// The cap is 1% of a known medium, in whole sectors, but never below the first step: a 1 GiB
// medium gives 10737418 bytes, rounded down to 10737152.
std::int64_t SectorRescue::MaxSkip() const {
    std::int64_t limit = policy_.maxSkipBytes;
    if (mediumBytes_ > 0) limit = std::min(limit, mediumBytes_ / 100);
    limit = limit / policy_.sectorSize * policy_.sectorSize;
    return std::max(limit, policy_.firstSkipBytes);
}

void SectorRescue::Good() {
    consecutiveFailures_ = 0;
    skipBytes_ = policy_.firstSkipBytes;
}

// Copies only the part of [at, at + count) inside the request. For a request of [1000, 2000), at
// 512 with count 1024, it copies 536 bytes from data + 488 to out + 0.
void SectorRescue::Place(const Request& request, std::int64_t at, const std::uint8_t* data,
                         std::int64_t count) {
    const std::int64_t lo = std::max(at, request.offset);
    const std::int64_t hi = std::min(at + count, request.end);
    if (hi > lo)
        std::memcpy(request.out + (lo - request.offset), data + (lo - at),
                    static_cast<std::size_t>(hi - lo));
}

void SectorRescue::Zero(const Request& request, std::int64_t at, std::int64_t count) {
    const std::int64_t lo = std::max(at, request.offset);
    const std::int64_t hi = std::min(at + count, request.end);
    if (hi > lo)
        std::memset(request.out + (lo - request.offset), 0, static_cast<std::size_t>(hi - lo));
}

// A short read is followed by another read for the rest. `done` holds the bytes got so far even
// when the result is 1 or -1, so callers can advance by it.
int SectorRescue::ReadRun(std::int64_t offset, std::uint8_t* out, std::int64_t count,
                          std::int64_t& done) {
    done = 0;
    while (done < count) {
        ++deviceReads_;
        std::int64_t n = device_.ReadBlock(offset + done, out + done, count - done);
        if (n < 0) return -1;
        if (n == 0) return 1;
        done += n;
    }
    return 0;
}

// Each try counts in deviceReads_. A short sector is completed with zeros, so the caller always
// holds a whole sector.
std::int64_t SectorRescue::ReadOneSector(std::int64_t sectorStart, std::uint8_t* sector,
                                         int tries) {
    const std::int64_t size = policy_.sectorSize;
    for (int attempt = 0; attempt < tries; ++attempt) {
        ++deviceReads_;
        std::int64_t n = device_.ReadSector(sectorStart, sector, size);
        if (n >= 0) {
            if (n < size) std::memset(sector + n, 0, static_cast<std::size_t>(size - n));
            return n;
        }
    }
    std::memset(sector, 0, static_cast<std::size_t>(size));
    return -1;
}

std::int64_t SectorRescue::ReadSectors(const Request& request, std::int64_t begin, std::int64_t end,
                                       bool& atEnd) {
    const std::int64_t size = policy_.sectorSize;
    std::vector<std::uint8_t> sector(static_cast<std::size_t>(size));
    // Starts at the sector holding `begin`, so only whole sectors are asked for; Place drops the
    // bytes before `begin`.
    for (std::int64_t s = begin / size * size; s < end; s += size) {
        std::int64_t got = ReadOneSector(s, sector.data(), policy_.sectorTries);
        Place(request, s, sector.data(), size);
        if (got >= 0) {
            if (got < size) {
                atEnd = true;  // the medium ends inside this sector
                return s + got;
            }
            Good();
            continue;
        }
        std::int64_t bad = size;
        // A failing sector that reaches past a known medium end is recorded only up to that end.
        if (mediumBytes_ > 0) bad = std::min(bad, mediumBytes_ - s);
        map_.Add(s, bad, Unreadable::Failed);
        // With the default of 8, the eighth consecutive failure starts skipping from the sector
        // after it. While retrying, every sector is asked for instead.
        if (retrying_ || ++consecutiveFailures_ < policy_.failuresBeforeSkip) continue;
        return SkipAhead(request, s + size);
    }
    return end;
}

std::int64_t SectorRescue::SkipAhead(const Request& request, std::int64_t from) {
    // A run of bad sectors: the region may be dying. Cross it in growing
    // steps, probing one sector at each landing instead of asking for every
    // sector; the stretches crossed are recorded as skipped.
    const std::int64_t size = policy_.sectorSize;
    std::vector<std::uint8_t> sector(static_cast<std::size_t>(size));
    while (true) {
        std::int64_t to = from + skipBytes_;
        // The step doubles for the next landing, for example 64 KiB, then 128 KiB. It stays capped
        // by MaxSkip and is reset only by Good.
        skipBytes_ = std::min(skipBytes_ * 2, MaxSkip());
        // A landing at or past the medium's end records the rest as skipped and ends reading
        // there.
        if (mediumBytes_ > 0 && to >= mediumBytes_) {
            to = mediumBytes_;
            if (to > from) {
                map_.Add(from, to - from, Unreadable::Skipped);
                Zero(request, from, to - from);
            }
            return std::max(from, to);
        }
        map_.Add(from, to - from, Unreadable::Skipped);
        Zero(request, from, to - from);
        std::int64_t got = ReadOneSector(to, sector.data(), 1);
        Place(request, to, sector.data(), size);
        if (got < 0) {
            // Tried once only: it stays with the skipped stretch, for a retry.
            map_.Add(to, size, Unreadable::Skipped);
            from = to + size;
            continue;
        }
        // Past the region: read back towards it, so that only the stretch
        // next to the failing sectors stays skipped.
        TrimBack(request, from, to);
        Good();
        // Reading goes on just after the probed sector, or after the bytes it got where the medium
        // ends inside it.
        return to + std::max<std::int64_t>(got, 0);
    }
}

// A block that reads whole is taken out of the map. A failing block is read sector by sector from
// its top, and the first sector that fails is marked Failed. Everything below that sector stays
// skipped.
void SectorRescue::TrimBack(const Request& request, std::int64_t low, std::int64_t high) {
    const std::int64_t size = policy_.sectorSize;
    std::vector<std::uint8_t> block(static_cast<std::size_t>(policy_.blockBytes));
    std::int64_t b = high;
    while (b > low) {
        const std::int64_t a = std::max(low, b - policy_.blockBytes);
        std::int64_t done = 0;
        if (ReadRun(a, block.data(), b - a, done) == 0) {
            Place(request, a, block.data(), b - a);
            map_.Remove(a, b - a);
            b = a;
            continue;
        }
        for (std::int64_t s = b - size; s >= a; s -= size) {
            std::int64_t got = ReadOneSector(s, block.data(), policy_.sectorTries);
            if (got != size) {
                map_.Add(s, size, Unreadable::Failed);
                return;
            }
            Place(request, s, block.data(), size);
            map_.Remove(s, size);
        }
        b = a;
    }
}

bool SectorRescue::Read(std::int64_t offset, std::uint8_t* out, std::int64_t count) {
    // The lock is held for the whole read, since a read changes the map, the skip state and the
    // device read count.
    std::lock_guard<std::mutex> lock(mutex_);
    const Request request{offset, offset + count, out};
    const std::int64_t end = request.end;
    std::int64_t pos = offset;
    bool atEnd = false;
    while (pos < end && !atEnd) {
        ByteRange known = map_.At(pos);
        if (known.length > 0) {
            // Known unreadable: not asked for again; on a dying disk every
            // such read costs time and wear.
            const std::int64_t stop = std::min(known.End(), end);
            Zero(request, pos, stop - pos);
            pos = stop;
            continue;
        }
        std::int64_t next = map_.NextStart(pos);
        // The run stops where the next known-bad range starts, so no single read asks for a sector
        // the map already holds.
        const std::int64_t limit = next < 0 ? end : std::min(next, end);
        std::int64_t done = 0;
        int rc = ReadRun(pos, out + (pos - offset), limit - pos, done);
        pos += done;
        if (rc == 0) {
            Good();
            continue;
        }
        if (rc > 0) {
            atEnd = true;
            break;
        }
        // Something in [pos, limit) fails: reread it block by block, and the
        // failing block sector by sector; then go on in one read again.
        while (pos < limit) {
            // Reads up to the next multiple of blockBytes: with a pos of 70000 and 65536-byte
            // blocks, the block ends at 131072.
            const std::int64_t blockEnd =
                std::min(limit, (pos / policy_.blockBytes + 1) * policy_.blockBytes);
            rc = ReadRun(pos, out + (pos - offset), blockEnd - pos, done);
            pos += done;
            if (rc == 0) continue;
            if (rc > 0) {
                atEnd = true;
                break;
            }
            // After the sector-by-sector pass, the outer loop goes on with one long run again.
            pos = ReadSectors(request, pos, blockEnd, atEnd);
            break;
        }
    }
    if (pos < end) Zero(request, pos, end - pos);
    // Known-bad ranges inside the request also make the result false, even though no device read
    // failed.
    return !atEnd && pos >= end && map_.Within(offset, count).empty();
}

std::int64_t SectorRescue::RetrySkipped() {
    // Works on a copy of the skipped ranges, because the reads below change the map.
    std::vector<ByteRange> skipped = map_.Ranges(Unreadable::Skipped);
    std::int64_t regained = 0;
    constexpr std::int64_t kChunk = 1 << 20;
    std::vector<std::uint8_t> scratch(kChunk);
    for (const ByteRange& range : skipped) {
        // Taking the range out of the map makes Read ask the device for it again.
        map_.Remove(range.offset, range.length);
        const std::int64_t before = map_.Bytes();
        {
            // The flag is set in its own lock scope, because Read takes the same mutex itself.
            std::lock_guard<std::mutex> lock(mutex_);
            retrying_ = true;
            Good();
        }
        for (std::int64_t at = range.offset; at < range.End(); at += kChunk)
            Read(at, scratch.data(), std::min(kChunk, range.End() - at));
        {
            std::lock_guard<std::mutex> lock(mutex_);
            retrying_ = false;
        }
        // The bytes regained are the range's length minus the bytes the map grew by while
        // rereading it.
        regained += range.length - (map_.Bytes() - before);
    }
    return regained;
}

}  // namespace tarnwick
