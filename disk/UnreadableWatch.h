// Which unreadable ranges the reads of one piece of work met. A watch collects
// what every VolumeView read on its thread zero-filled while the watch lives:
// the save of one file (a file that met any is incomplete), a whole command
// (ls, carve, volumes report what they met). Watches nest; each one sees the
// reads made while it lives. One reader user runs on one thread at a time, so
// the thread is the piece of work.
#pragma once

#include <cstdint>
#include <vector>

#include "disk/BadSectorMap.h"

namespace tarnwick {

class UnreadableWatch {
  public:
    UnreadableWatch();
    ~UnreadableWatch();
    UnreadableWatch(const UnreadableWatch&) = delete;
    UnreadableWatch& operator=(const UnreadableWatch&) = delete;

    // Called by every read that zero-filled medium bytes [offset, offset + length).
    static void Report(std::int64_t offset, std::int64_t length);

    // Some of what was met was read after all (skipped stretches read
    // again): keeps only the parts `map` still holds.
    void KeepWithin(const BadSectorMap& map);

    bool Met() const { return bytes_ > 0; }
    // Distinct medium bytes met (a range met twice counts once).
    std::int64_t Bytes() const { return bytes_; }
    // The ranges met, joined and in medium order; at most kMaxKept of them
    // (Bytes() still counts every one).
    const std::vector<ByteRange>& Ranges() const { return ranges_; }
    static constexpr std::size_t kMaxKept = 4096;

  private:
    void Add(std::int64_t offset, std::int64_t length);

    UnreadableWatch* outer_;
    std::vector<ByteRange> ranges_;
    std::int64_t bytes_ = 0;
};

}  // namespace tarnwick
