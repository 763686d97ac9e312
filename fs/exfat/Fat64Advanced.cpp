// Fat64Class, advanced mode: when the boot sector or FAT is damaged, search
// the volume for the FAT and the cluster heap, scan it for entry sets that
// look whole, and build the entry list from them; sets whose folder cannot be
// reached are gathered under "ORPHAN ENTRY".
#include <algorithm>
#include <cstring>
#include <vector>

#include "core/Bytes.h"
#include "core/Reporter.h"
#include "core/Text.h"
#include "core/WorkerControl.h"
#include "fs/exfat/ExFatEntrySet.h"
#include "fs/exfat/Fat64Class.h"

namespace tarnwick {

namespace {

// The volume is read in blocks of this size, once per search.
constexpr std::int64_t kChunk = 10 * 1024 * 1024;
// Read past each block so that an entry set starting near its end is whole:
// File + Stream + 17 File Name entries (255 characters) at most.
constexpr std::int64_t kTail = 4096;

bool AllBytes(const std::uint8_t* p, std::size_t count, std::uint8_t value) {
    return std::all_of(p, p + count, [value](std::uint8_t b) { return b == value; });
}

// A first entry counts only if its type is File and its attribute byte at offset 4 is one of the
// listed values. The reserved word at 6 and the seven bytes from 25 must also be zero, which keeps
// most random data from passing.
bool CandidateFileEntry(const std::uint8_t* e) {
    if (!exfat::IsFileEntry(e[0])) return false;
    std::uint8_t a = e[4];
    bool plausible = (a >= 0x10 && a <= 0x13) || a == 0x15 || a == 0x20 || a == 0x30;
    return plausible && Le16(e + 6) == 0 && AllBytes(e + 25, 7, 0);
}

// The Stream entry that must follow: reserved bytes at 2, 6 and 16 zero, and a flags byte of 1 or
// 3.
bool CandidateStream(const std::uint8_t* e) {
    return exfat::IsStreamEntry(e[0]) && e[2] == 0 && Le16(e + 6) == 0 && Le32(e + 16) == 0 &&
           (e[1] == 1 || e[1] == 3);
}

}  // namespace

std::int64_t Fat64Class::VolumeBytes() const {
    // A negative volumeSize counts as 0, so the scans that check it read nothing.
    return std::max<std::int64_t>(volumeSize, 0);
}

template <typename SectorTest>
void Fat64Class::ScanSectors(std::int64_t maximum, bool progress, SectorTest test) {
    const std::int64_t size = VolumeBytes();
    if (!volume_.HasSource() || size <= 0) return;
    std::vector<std::uint8_t> buffer(static_cast<std::size_t>(std::min(kChunk, size)));
    if (progress && reporter_) reporter_->SetProgressRange(0, 1000);
    // The volume is read block by block. test sees each whole 512-byte sector with its volume
    // offset and returns true to end the whole search. A remainder shorter than 512 bytes is never
    // tested.
    for (std::int64_t base = 0; base < size; base += kChunk) {
        if (StopRequested()) break;
        auto n = static_cast<std::size_t>(std::min<std::int64_t>(kChunk, size - base));
        volume_.Read(base, buffer.data(), static_cast<std::int64_t>(n));
        // Progress is in thousandths: a block starting 10 MiB into a 40 MiB volume shows 250.
        if (progress && reporter_) reporter_->SetProgressPos(base * 1000 / size);
        bool done = false;
        for (std::size_t s = 0; s + 512 <= n && !done; s += 512)
            done = test(base + static_cast<std::int64_t>(s), buffer.data() + s, maximum);
        if (done) break;
    }
    if (progress && reporter_) reporter_->SetProgressPos(1000);
}

std::vector<std::int64_t> Fat64Class::FindFatCandidates(std::int64_t maximum) {
    fatCandidates_.clear();
    // A maximum of 0 or less means 3, and no maximum may exceed kMaxEntries.
    if (maximum <= 0) maximum = 3;
    maximum = std::min<std::int64_t>(maximum, kMaxEntries);
    static const std::uint8_t kStart[8] = {0xF8, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
    ScanSectors(
        maximum, true, [this](std::int64_t at, const std::uint8_t* sector, std::int64_t max) {
            // A sector starting with kStart's eight bytes is listed as a FAT start; the search
            // ends once max offsets are listed.
            if (std::memcmp(sector, kStart, 8) != 0) return false;
            fatCandidates_.push_back(at);
            if (reporter_)
                reporter_->SetStatus(
                    Format("found fat entry  %d ", static_cast<int>(fatCandidates_.size())));
            return static_cast<std::int64_t>(fatCandidates_.size()) >= max;
        });
    return fatCandidates_;
}

std::vector<std::int64_t> Fat64Class::FindHeapCandidates(std::int64_t maximum) {
    heapCandidates_.clear();
    if (maximum <= 0) maximum = 3;
    maximum = std::min<std::int64_t>(maximum, kMaxEntries);
    ScanSectors(maximum, false,
                [this](std::int64_t at, const std::uint8_t* sector, std::int64_t max) {
                    if (!AllBytes(sector, 8, 0xFF)) return false;
                    heapCandidates_.push_back(at);
                    // This search ends only when the list holds more than max offsets, so max 3
                    // stops at the fourth sector opening with eight 0xFF bytes.
                    return static_cast<std::int64_t>(heapCandidates_.size()) > max;
                });
    return heapCandidates_;
}

std::optional<ExFatGeometry> Fat64Class::SolveGeometry() {
    solver_.Clear();
    found_.reset();
    const std::int64_t size = VolumeBytes();
    if (!volume_.HasSource() || size <= 0) return found_;
    // The root and the table lie near the heap's start: the volume is read
    // only until they are found and the clues solve.
    std::vector<std::uint8_t> buffer(static_cast<std::size_t>(std::min(kChunk, size)));
    for (std::int64_t base = 0; base < size; base += kChunk) {
        if (StopRequested()) break;
        auto n = static_cast<std::size_t>(std::min<std::int64_t>(kChunk, size - base));
        // The buffer is zeroed before each read, so a short read hands NoteSector zeros rather
        // than bytes of the previous block.
        std::fill(buffer.begin(), buffer.end(), 0);
        volume_.Read(base, buffer.data(), static_cast<std::int64_t>(n));
        for (std::size_t s = 0; s + 512 <= n; s += 512)
            solver_.NoteSector(base + static_cast<std::int64_t>(s), buffer.data() + s);
        // Solve is tried after every block once the clues are there; a failed solve goes on
        // reading, and NoteSector keeps gathering clues.
        if (solver_.HasClues()) {
            found_ = solver_.Solve(volume_, size);
            if (found_) break;
        }
    }
    // A solved heap offset goes to the front of the heap list, so heap candidate index 0 picks it.
    if (found_) heapCandidates_.insert(heapCandidates_.begin(), found_->heapOffset);
    return found_;
}

bool Fat64Class::SetAdvancedGeometry(int shift) {
    if (shift < 0 || shift > 16) return false;
    ++advancedMode;
    bytesPerSector_ = 512;
    // Shift 3, for example, gives 8 sectors and 4096-byte clusters; shift 16 gives 32 MiB.
    sectorsPerCluster_ = 1ull << shift;
    clusterSize_ = static_cast<std::uint32_t>(512ull << shift);
    // The boot sector's cluster count may be damaged; the volume size bounds clusters.
    clusterCount_ = 0xFFFFFFF5;
    return true;
}

void Fat64Class::ScanForEntries() {
    entryCandidates_.clear();
    const std::int64_t size = VolumeBytes();
    if (!volume_.HasSource() || size <= 0 || clusterSize_ == 0) return;
    // The kTail extra bytes let a set that starts in this block be checked whole; the kMaxEntries
    // cap is checked only between blocks.
    std::vector<std::uint8_t> buffer(static_cast<std::size_t>(std::min(kChunk, size) + kTail));
    if (reporter_) reporter_->SetProgressRange(0, 1000);
    int found = 0;
    for (std::int64_t base = 0; base < size && entryCandidates_.size() < kMaxEntries;
         base += kChunk) {
        if (StopRequested()) break;
        std::int64_t n = std::min<std::int64_t>(kChunk, size - base);
        // readable stops at the volume end, so near it the tail shrinks, and sets running past it
        // fail the checks below.
        std::int64_t readable = std::min<std::int64_t>(n + kTail, size - base);
        std::fill(buffer.begin(), buffer.end(), 0);
        volume_.Read(base, buffer.data(), readable);
        if (reporter_) reporter_->SetProgressPos(base * 1000 / size);
        std::int64_t p = 0;
        while (p < n) {
            const std::uint8_t* e = buffer.data() + p;
            // A 0x83 entry whose last eight bytes are zero records its offset as
            // advancedRootOffset; the last one found wins.
            if (e[0] == 0x83 && AllBytes(e + 24, 8, 0)) {
                advancedRootOffset = base + p;
                p += 32;
                continue;
            }
            if (!CandidateFileEntry(e) || p + 64 > readable || !CandidateStream(e + 32)) {
                p += 32;
                continue;
            }
            // The name length is at stream offset 3, with 15 characters per name entry: 20
            // characters need (20+14)/15 = 2 entries.
            std::int64_t names = (e[32 + 3] + 14) / 15;
            bool whole = p + 64 + names * 32 <= readable;
            for (std::int64_t i = 0; whole && i < names; ++i) {
                const std::uint8_t* name = e + 64 + i * 32;
                // Every name entry must have the File Name type and a flags byte of at most 3, and
                // the whole set must fit in what was read.
                whole = exfat::IsNameEntry(name[0]) && name[1] <= 3;
            }
            if (!whole) {
                p += 32;
                continue;
            }
            ++found;
            if (reporter_) reporter_->SetStatus(Format("found Entry %d ", found));
            entryCandidates_.push_back(base + p);
            // A whole set is stepped over at once, so its Stream and name entries are not tested
            // as new starts.
            p += 64 + names * 32;
        }
    }
    if (reporter_) reporter_->SetProgressPos(1000);
}

std::vector<ExFatEntry> Fat64Class::BuildFromCandidates(std::int64_t heapOffset,
                                                        std::int64_t fatOffset) {
    entries_.clear();
    visited_.clear();
    processed_.clear();
    pages_ = {};
    fatSectorOffset_ = -1;
    advancedHeapStart_ = heapOffset;
    fatStart_ = fatOffset;
    // State of the previous build is cleared first, so a call without a source or cluster size
    // returns an empty list.
    if (!volume_.HasSource() || clusterSize_ == 0) return entries_;
    // The solved geometry also knows where the allocation bitmap lies.
    bitmap_.Clear();
    // The bitmap is set up only when the solved geometry used this same heap offset and cluster
    // size; otherwise it stays cleared.
    if (found_ && found_->heapOffset == heapOffset &&
        (std::uint64_t{512} << found_->clusterShift) == clusterSize_)
        bitmap_.Setup(volume_, found_->bitmapOffset, found_->bitmapBytes);
    std::int64_t rootEnd = 0;
    // 2048 bytes from the sector start cover the largest set: at most 480 bytes into the sector,
    // plus 19 entries of 32 bytes, is 1088.
    std::vector<std::uint8_t> block(2048);
    for (std::int64_t offset : entryCandidates_) {
        if (StopRequested() || entries_.size() >= kMaxEntries) break;
        // A set already listed inside a walked folder is not listed again.
        if (!processed_.insert(offset).second) continue;
        std::int64_t sector = offset - offset % 512;
        volume_.Read(sector, block.data(), static_cast<std::int64_t>(block.size()));
        std::size_t at = static_cast<std::size_t>(offset - sector);
        const std::uint8_t* e = block.data() + at;
        if (!exfat::IsFileEntry(e[0])) continue;

        ExFatEntry record;
        exfat::CopyFileEntry(e, record);
        // The first set read creates the two fixed records copied from it: 0 (DUMMY ENTRY, the
        // root key) and 1 (ORPHAN ENTRY). Without a 0x83 entry, the root is taken to start at this
        // first set.
        if (entries_.empty()) {
            if (advancedRootOffset == 0) advancedRootOffset = offset;
            rootEnd = advancedRootOffset + clusterSize_;
            ExFatEntry dummy = record;
            dummy.name = u"DUMMY ENTRY";
            entries_.push_back(dummy);
            ExFatEntry orphans = record;
            orphans.name = u"ORPHAN ENTRY";
            orphans.selfIndex = 1;
            entries_.push_back(orphans);
        }
        std::size_t pos = at + 32;
        if (pos + 32 <= block.size() && exfat::IsStreamEntry(block[pos])) {
            exfat::CopyStreamEntry(block.data() + pos, record);
            pos += 32;
        }
        const int nameEntries = exfat::NameEntryLimit(e);
        for (int n = 0; n < nameEntries && pos + 32 <= block.size(); ++n, pos += 32) {
            if (!exfat::NameEntryOfSet(record.entryType, block[pos])) break;
            exfat::AppendNamePart(block.data() + pos, record.name);
        }
        std::uint8_t low = static_cast<std::uint8_t>(record.attributes & 0xFF);
        bool folder = exfat::IsAdvancedFolderAttributes(low);
        record.selfIndex = static_cast<std::uint32_t>(entries_.size());
        // Sets outside the root's cluster whose folder was not walked are orphans.
        record.parentIndex = offset > rootEnd ? 1 : 0;
        entries_.push_back(record);
        if (folder) {
            // A folder's contents are walked right away, with its new index as parent, before the
            // next candidate is read.
            DirectoryFrame f = FolderFrame(entries_.back());
            f.parent = record.selfIndex;
            WalkFrom(std::move(f), true);
        }
    }
    // processed_ is needed only during the build; NoteFirstClusters runs once all records are in.
    processed_.clear();
    NoteFirstClusters();
    return entries_;
}

}  // namespace tarnwick
