// Fat64Class: extracting one file, and the file-list column texts.
#include <algorithm>
#include <optional>
#include <vector>

#include "core/RecoveredFile.h"
#include "fs/exfat/ExFatEntrySet.h"
#include "fs/exfat/ExFatTimes.h"
#include "fs/exfat/Fat64Class.h"

namespace tarnwick {

namespace {

// Contents are copied through one buffer of this size, whatever the file size.
constexpr std::size_t kCopyChunk = 1 << 20;

}  // namespace

// Copies `count` bytes starting at `offset` through one buffer of min(count, 1 MiB), so 2.5 MiB
// goes out as 1 MiB, 1 MiB and 0.5 MiB. It stops with false at the first chunk the sink refuses. A
// count of 0 allocates nothing, calls the sink never and returns true.
bool Fat64Class::CopyRange(const ContentSink& sink, std::int64_t offset, std::uint64_t count) {
    std::vector<std::uint8_t> buffer(
        static_cast<std::size_t>(std::min<std::uint64_t>(count, kCopyChunk)));
    while (count > 0) {
        auto n = static_cast<std::size_t>(std::min<std::uint64_t>(count, buffer.size()));
        volume_.Read(offset, buffer.data(), static_cast<std::int64_t>(n));
        if (!sink(buffer.data(), n)) return false;
        offset += static_cast<std::int64_t>(n);
        count -= n;
    }
    return true;
}

// Looks up a FAT entry without disturbing the counters that ReadContents relies on. It restores
// lookupCounter and nextCluster, so calls made from Taken or HowDeletedReads in the middle of a
// chain walk do not eat into that walk's lookup cap. An invalid cluster reads as 0, that is free.
std::uint32_t Fat64Class::FatEntryOf(std::uint32_t c) {
    if (!ClusterValid(c)) return 0;
    const std::uint64_t saved = lookupCounter;
    const std::uint32_t savedNext = nextCluster;
    const std::uint32_t value = NextCluster(c);
    lookupCounter = saved;
    nextCluster = savedNext;
    return value;
}

// With a bitmap, only the bitmap decides use; without one, any nonzero FAT entry counts as in use.
// The binary search needs firstClusters_ sorted, which NoteFirstClusters leaves it.
bool Fat64Class::Taken(std::uint32_t cluster) {
    if (bitmap_.Known() ? bitmap_.InUse(cluster) : FatEntryOf(cluster) != 0) return true;
    return std::binary_search(firstClusters_.begin(), firstClusters_.end(), cluster);
}

// The lambdas capture this object, so the finder must not outlive it. The end cluster is capped at
// 0xFFFFFFF7 to fit the 32-bit cluster numbers the finder takes.
DeletedLayoutFinder Fat64Class::LayoutFinder() {
    ClusterSpace space;
    space.volume = volume_;
    space.clusterSize = clusterSize_;
    space.endCluster =
        static_cast<std::uint32_t>(std::min<std::uint64_t>(ClusterLimit(), 0xFFFFFFF7));
    space.offsetOf = [this](std::uint32_t c) { return ClusterOffset(c); };
    space.taken = [this](std::uint32_t c) { return Taken(c); };
    return DeletedLayoutFinder(std::move(space));
}

// The entry's own first cluster is in firstClusters_ once, so a range longer than one means
// another entry starts there too. With {5, 9, 9, 12} and first cluster 9 the range holds two,
// giving Overwritten. The order of the checks matters: a nonzero FAT entry is trusted only when
// nothing else claims the first cluster.
Fat64Class::DeletedRead Fat64Class::HowDeletedReads(const ExFatEntry& entry) {
    const std::uint32_t first = entry.firstCluster;
    auto [from, to] = std::equal_range(firstClusters_.begin(), firstClusters_.end(), first);
    const bool shared = to - from > 1;
    // The bitmap holds the first cluster again: something else lives there.
    if (shared || (bitmap_.Known() && bitmap_.InUse(first))) return DeletedRead::Overwritten;
    // A delete that left the FAT alone left the chain to follow.
    if (FatEntryOf(first) != 0) return DeletedRead::Chain;
    return DeletedRead::Layout;
}

// The plan is built once over every deleted, chained, non-folder file with data that would be read
// by layout, skipping index 0. NoteFirstClusters clears it, so a new listing builds a new plan.
// Entries are found by selfIndex.
const DeletedLayout* Fat64Class::PlannedLayout(const ExFatEntry& entry) {
    if (!plan_.Built()) {
        std::vector<DeletedFile> files;
        for (std::size_t i = 1; i < entries_.size(); ++i) {
            const ExFatEntry& e = entries_[i];
            if (!e.IsDeleted() || e.streamFlags != 0x01 || e.validDataLength == 0 ||
                exfat::IsFolderItemAttributes(e.attributes) || !ClusterValid(e.firstCluster) ||
                HowDeletedReads(e) != DeletedRead::Layout)
                continue;
            files.push_back({static_cast<std::int64_t>(i), e.firstCluster, e.validDataLength});
        }
        plan_.Build(LayoutFinder(), files);
    }
    return plan_.Find(entry.selfIndex);
}

const DeletedLayout& Fat64Class::ChosenLayout(const ExFatEntry& entry) {
    const std::uint32_t i = entry.selfIndex;
    // Index, first cluster and length must all match the listed record, so a record from another
    // listing never picks up a cached layout.
    const bool listed = i < entries_.size() && entries_[i].firstCluster == entry.firstCluster &&
                        entries_[i].validDataLength == entry.validDataLength;
    if (!listed) {
        // Not one of the listed entries: no plan and nothing kept for it.
        unlisted_ = LayoutFinder().Choose(entry.firstCluster, entry.validDataLength);
        // The reference stays good only until the next unlisted entry overwrites unlisted_.
        return unlisted_;
    }
    auto known = chosen_.find(i);
    if (known != chosen_.end()) return known->second;
    const DeletedLayout* planned = PlannedLayout(entry);
    return chosen_[i] = LayoutFinder().Choose(entry.firstCluster, entry.validDataLength, planned,
                                              plan_.HeadOf(i));
}

// "" for live files, formatted drives, empty files, folders and first clusters out of range.
std::string Fat64Class::Note(const ExFatEntry& entry) {
    if (!entry.IsDeleted() || driveFormatted || entry.validDataLength == 0 || clusterSize_ == 0 ||
        !ClusterValid(entry.firstCluster) || exfat::IsFolderItemAttributes(entry.attributes))
        return "";
    // Rounded up: 5000 bytes in 4096-byte clusters take 2 clusters.
    const std::uint64_t clusters = (entry.validDataLength + clusterSize_ - 1) / clusterSize_;
    if (entry.streamFlags != 0x01) {
        // Consecutive clusters: those the bitmap holds again were written over.
        if (!bitmap_.Known()) return "";
        std::uint64_t used = 0;
        for (std::uint64_t i = 0; i < clusters; ++i) {
            const std::uint64_t c = entry.firstCluster + i;
            // A cluster past the volume's last cluster counts as lost, just like one in use. For
            // example, with three clusters where only the third is in use again, the result is
            // "partly overwritten".
            if (c >= ClusterLimit() || bitmap_.InUse(static_cast<std::uint32_t>(c))) ++used;
        }
        if (used == 0) return "";
        return bitmap_.InUse(entry.firstCluster) ? "overwritten" : "partly overwritten";
    }
    switch (HowDeletedReads(entry)) {
        case DeletedRead::Overwritten:
            return "overwritten";
        case DeletedRead::Chain:
            return "";
        case DeletedRead::Layout:
            break;
    }
    const DeletedLayout& layout = ChosenLayout(entry);
    if (!layout.complete) return "the volume ends before the file's size";
    return layout.rebuilt ? "rebuilt from fragments" : "";
}

bool Fat64Class::ReadContents(const ExFatEntry& entry, const ContentSink& sink, bool* whole,
                              std::string* problem) {
    // Reset so that the chain cap below counts only this file's lookups.
    lookupCounter = 0;
    std::uint64_t remaining = entry.validDataLength;
    std::uint32_t c = entry.firstCluster;
    const std::uint64_t cs = clusterSize_;
    bool ok = true;
    // A deleted file that kept a FAT chain: exFAT frees the chain with the
    // file, so its clusters are laid out over the free ones.
    if (remaining > 0 && cs > 0 && volume_.HasSource() && ClusterValid(c) && entry.IsDeleted() &&
        entry.streamFlags == 0x01 && !driveFormatted) {
        const DeletedRead how = HowDeletedReads(entry);
        if (how != DeletedRead::Chain) {
            DeletedLayoutFinder finder = LayoutFinder();
            const DeletedLayout layout =
                how == DeletedRead::Layout ? ChosenLayout(entry) : finder.Choose(c, remaining);
            bool all = false;
            ok = finder.Copy(layout.runs, remaining, sink, &all);
            if (whole) *whole = all;
            if (problem && how == DeletedRead::Overwritten)
                *problem = "overwritten: its first cluster belongs to another file now";
            return ok;
        }
    }
    if (remaining > 0 && cs > 0 && volume_.HasSource() && ClusterValid(c)) {
        const bool chained = entry.streamFlags == 0x01 && !driveFormatted;
        // A file never takes more clusters than the volume has, whatever its
        // recorded size says; this also ends chains that loop.
        const std::uint64_t maxClusters = ClusterLimit();
        std::uint64_t taken = 0;
        // Runs of consecutive clusters are copied in one go.
        std::uint32_t runStart = c;
        std::uint64_t runLength = 1;
        bool consecutive = !chained;
        // The number of whole clusters in the file. 10000 bytes in 4096-byte clusters gives k = 2,
        // so a chain is followed for at most 3 lookups.
        const std::uint64_t k = remaining / cs;
        // A chain that loops back is noticed by comparing each cluster with
        // one saved at growing distances (Brent), without remembering them all.
        std::uint32_t saved = c;
        std::uint64_t power = 1, steps = 0;
        while (ok && remaining > 0) {
            // The last run is copied only up to the file's size, which cuts the final partial
            // cluster.
            if (runLength * cs >= remaining) {
                ok = CopyRange(sink, ClusterOffset(runStart), remaining);
                remaining = 0;
                break;
            }
            std::uint32_t next = runStart + static_cast<std::uint32_t>(runLength);
            bool more = false;
            if (!consecutive) {
                next = NextCluster(next - 1);
                // A FAT entry of 0 means the chain was freed. From there on, clusters are taken
                // one after another instead of from the FAT.
                if (next == 0 && entry.IsDeleted()) {
                    // A deleted file's chain was freed: its clusters are most
                    // likely consecutive, as undelete tools assume.
                    consecutive = true;
                    next = runStart + static_cast<std::uint32_t>(runLength);
                } else {
                    // The chain goes on only while the next cluster is valid, within the lookup
                    // cap, and not the cluster saved for loop detection.
                    more = ClusterValid(next) && lookupCounter <= k + 1 && next != saved;
                    // The saved cluster moves after 1, 2, 4, 8, ... steps, so a loop of any length
                    // meets it within about twice its length.
                    if (++steps == power) {
                        saved = next;
                        power *= 2;
                        steps = 0;
                    }
                }
            }
            if (consecutive) more = ClusterValid(next);
            // A cluster adjacent to the run extends it, as long as the total stays under the
            // volume's cluster count. Otherwise the run is flushed below.
            if (more && next == runStart + runLength && taken + runLength < maxClusters) {
                ++runLength;
                continue;
            }
            std::uint64_t bytes = runLength * cs;
            ok = CopyRange(sink, ClusterOffset(runStart), bytes);
            // Whole runs never reach the file's end here: that case was handled by the check
            // above. So remaining stays positive.
            remaining -= bytes;
            taken += runLength;
            if (!more || taken >= maxClusters) break;
            runStart = next;
            runLength = 1;
        }
    }
    // Stays false when the chain or cap ended the walk before the file's size.
    if (whole) *whole = remaining == 0;
    return ok;
}

void Fat64Class::SaveEntry(RecoveredFile& out, const ExFatEntry& entry) {
    if (!out.Create()) return;
    bool whole = true;
    std::string problem;
    const bool accepted = ReadContents(
        entry, [&](const std::uint8_t* data, std::size_t count) { return out.Append(data, count); },
        &whole, &problem);
    // The specific problem text wins over the generic short-chain text. Nothing is marked when the
    // file refused data.
    if (accepted && !problem.empty())
        out.MarkIncomplete(problem);
    else if (accepted && !whole)
        out.MarkIncomplete("the cluster chain ends before the file's size");

    // Times in the order the volume lists them; the first impossible date
    // leaves it and the later ones unset. Linux has no creation time to set.
    std::optional<FileTime> created =
        exfat::TimestampToFileTime(entry.createTimestamp, entry.create10ms, entry.createUtcOffset);
    std::optional<FileTime> accessed, modified;
    if (created)
        accessed = exfat::TimestampToFileTime(entry.accessTimestamp, 0, entry.accessUtcOffset);
    if (accessed)
        modified = exfat::TimestampToFileTime(entry.modifyTimestamp, entry.modify10ms,
                                              entry.modifyUtcOffset);
    out.SetTimes(accessed, modified);
}

// validDataLength bounds the result, which can still be shorter when the chain ends early. The
// return of ReadContents is ignored because this sink never refuses.
std::optional<std::vector<std::uint8_t>> Fat64Class::ReadSmallFile(const ExFatEntry& entry,
                                                                   std::size_t limit) {
    if (entry.validDataLength > limit) return std::nullopt;
    std::vector<std::uint8_t> out;
    ReadContents(entry, [&](const std::uint8_t* data, std::size_t count) {
        out.insert(out.end(), data, data + count);
        return true;
    });
    return out;
}

// Only the low byte of the attributes is formatted.
std::array<std::string, 4> Fat64Class::FormatEntryDates(const ExFatEntry& entry) const {
    return {exfat::FormatDateTime(entry.createTimestamp),
            exfat::FormatDateTime(entry.accessTimestamp),
            exfat::FormatDateTime(entry.modifyTimestamp),
            exfat::FormatAttributes(static_cast<std::uint8_t>(entry.attributes & 0xFF))};
}

// Shows the valid data length, the byte count that ReadContents copies.
std::string Fat64Class::FormatEntrySize(const ExFatEntry& entry) const {
    return exfat::FormatSize(entry.validDataLength);
}

}  // namespace tarnwick
