// FatParser: a file's contents. A live file follows its chain; a deleted one
// (marked so, inside a deleted folder, or marked live on a chain the FAT has
// freed) is laid out over the clusters that were free for it, checked against
// its format where the format says where it ends. The notes say what of this
// a listing should know.
#include <algorithm>

#include "core/RecoveredFile.h"
#include "core/Text.h"
#include "fs/fat/FatColumns.h"
#include "fs/fat/FatParser.h"

namespace tarnwick {
namespace {

// These texts are also used as markers: SaveEntry compares the problem with kOverwritten, so the
// same constant must be used on both sides.
constexpr const char* kChainEnds = "the cluster chain ends before the file's size";
constexpr const char* kOverwritten = "overwritten: its first cluster belongs to another file now";
constexpr const char* kVolumeEnds = "the volume ends before the file's size";

std::string Joined(const std::vector<std::string>& parts) {
    std::string out;
    // The parts are joined with "; "; no parts give an empty string.
    for (const std::string& part : parts) out += (out.empty() ? "" : "; ") + part;
    return out;
}

}  // namespace

// Resets the plan and the cached layouts, because both depend on this list. Index 0, the dummy, is
// skipped, along with labels and long-name slots. Taken and EntriesStartingAt binary-search the
// list, so it must stay sorted and be rebuilt whenever entries_ changes.
void FatParser::NoteFirstClusters() {
    plan_.Clear();
    chosen_.clear();
    firstClusters_.clear();
    for (std::size_t i = 1; i < entries_.size(); ++i) {
        const FatEntry& e = entries_[i];
        if (IsFatVolumeLabel(e.attributes) || e.attributes == 0x0F) continue;
        if (table_.IsDataCluster(e.FirstCluster())) firstClusters_.push_back(e.FirstCluster());
    }
    std::sort(firstClusters_.begin(), firstClusters_.end());
}

// Follows clusters - 1 links and fails on the first zero link. The last cluster must then have no
// successor and must be in use. For clusters = 3 the code takes two Next steps, then tests the
// third cluster.
bool FatParser::ChainIsWhole(std::uint32_t first, std::uint64_t clusters) {
    std::uint32_t c = first;
    for (std::uint64_t n = 1; n < clusters; ++n) {
        c = table_.Next(c);
        if (c == 0) return false;
    }
    // The last cluster ends the chain.
    return table_.Next(c) == 0 && table_.InUse(c);
}

void FatParser::CheckChains() {
    // A formatted volume's FAT says nothing about the listed files, so no entry is marked.
    if (driveFormatted_ || geometry_.clusterSize == 0) return;
    for (std::size_t i = 1; i < entries_.size(); ++i) {
        FatEntry& e = entries_[i];
        if (e.deleted || e.fileSize == 0 || IsFatFolder(e.attributes) ||
            IsFatVolumeLabel(e.attributes) || !table_.IsDataCluster(e.FirstCluster()))
            continue;
        // This is the cluster count rounded up: 5000 bytes in 4096-byte clusters need 2 clusters.
        const std::uint64_t needed =
            (static_cast<std::uint64_t>(e.fileSize) + geometry_.clusterSize - 1) /
            geometry_.clusterSize;
        std::uint32_t c = e.FirstCluster();
        std::uint64_t n = 1;
        for (; n < needed; ++n) {
            c = table_.Next(c);
            if (c == 0) break;
        }
        if (n < needed) {
            // A live file whose chain is too short becomes a ShortChain deletion. StreamDeleted
            // then reads the chain as far as it goes and continues over free clusters.
            e.deleted = 1;
            e.deletedBy = DeletedBy::ShortChain;
        }
    }
}

bool FatParser::Taken(std::uint32_t cluster) {
    // A deleted entry's first cluster counts as taken, so a layout for one deleted file cannot run
    // over the start of another.
    return table_.InUse(cluster) ||
           std::binary_search(firstClusters_.begin(), firstClusters_.end(), cluster);
}

std::uint32_t FatParser::EntriesStartingAt(std::uint32_t cluster) const {
    // equal_range on the sorted list gives the number of entries, live or deleted, that begin at
    // this cluster.
    auto [from, to] = std::equal_range(firstClusters_.begin(), firstClusters_.end(), cluster);
    return static_cast<std::uint32_t>(to - from);
}

// offsetOf captures the data start and cluster size by value, so a later geometry change does not
// reach a finder already made. taken captures this, so firstClusters_ is read when the finder
// runs. For example, cluster 5 with 4096-byte clusters lies at dataStart + 12288.
DeletedLayoutFinder FatParser::LayoutFinder() {
    ClusterSpace space;
    space.volume = volume_;
    space.clusterSize = geometry_.clusterSize;
    space.endCluster = table_.EndCluster();
    const std::uint64_t dataStart = geometry_.dataStart, clusterSize = geometry_.clusterSize;
    space.offsetOf = [dataStart, clusterSize](std::uint32_t c) {
        return static_cast<std::int64_t>(dataStart +
                                         (static_cast<std::uint64_t>(c) - 2) * clusterSize);
    };
    space.taken = [this](std::uint32_t c) { return Taken(c); };
    return DeletedLayoutFinder(std::move(space));
}

const DeletedLayout* FatParser::PlannedLayout(const FatEntry& entry) {
    // The plan is built once, over every deleted file whose first cluster is free, and is keyed by
    // entry index. NoteFirstClusters clears it so that it is rebuilt after the list changes.
    if (!plan_.Built()) {
        std::vector<DeletedFile> files;
        for (std::size_t i = 1; i < entries_.size(); ++i) {
            const FatEntry& e = entries_[i];
            if (!e.deleted || e.deletedBy == DeletedBy::ShortChain || e.fileSize == 0 ||
                IsFatFolder(e.attributes) || IsFatVolumeLabel(e.attributes) ||
                !table_.IsDataCluster(e.FirstCluster()) || table_.InUse(e.FirstCluster()))
                continue;
            files.push_back({static_cast<std::int64_t>(i), e.FirstCluster(), e.fileSize});
        }
        plan_.Build(LayoutFinder(), files);
    }
    return plan_.Find(entry.selfIndex);
}

const DeletedLayout& FatParser::ChosenLayout(const FatEntry& entry) {
    const std::uint32_t i = entry.selfIndex;
    // An entry counts as listed only when its index, first cluster and size all match. Anything
    // else gets a fresh layout in unlisted_, which the next unlisted call overwrites.
    const bool listed = i < entries_.size() && entries_[i].FirstCluster() == entry.FirstCluster() &&
                        entries_[i].fileSize == entry.fileSize;
    if (!listed) {
        // Not one of the listed entries: no plan and nothing kept for it.
        unlisted_ = LayoutFinder().Choose(entry.FirstCluster(), entry.fileSize);
        return unlisted_;
    }
    auto known = chosen_.find(i);
    if (known != chosen_.end()) return known->second;
    const DeletedLayout* planned = PlannedLayout(entry);
    // Listed entries are laid out with the plan's layout and head as guides, and the result is
    // cached. A listing's Note and a later save therefore read the same clusters.
    return chosen_[i] = LayoutFinder().Choose(entry.FirstCluster(), entry.fileSize, planned,
                                              plan_.HeadOf(i));
}

// Sends whole clusters and trims the last one to the remaining size. On a formatted drive the next
// cluster is assumed to be c + 1. Returns false only when the sink refuses data.
bool FatParser::StreamChain(const FatEntry& entry, const Sink& sink, bool& whole) {
    std::uint64_t remaining = entry.fileSize;
    std::uint32_t c = entry.FirstCluster();
    std::vector<std::uint8_t> buffer;
    // A chain that loops is cut where it first returns (Brent's cycle test:
    // constant memory, found within twice the chain's length).
    std::uint32_t mark = c;
    std::uint64_t power = 1, steps = 0;
    while (remaining > 0 && table_.IsDataCluster(c)) {
        ReadCluster(c, buffer);
        std::size_t take =
            static_cast<std::size_t>(std::min<std::uint64_t>(remaining, buffer.size()));
        if (!sink(buffer.data(), take)) return false;
        remaining -= take;
        if (remaining == 0) break;
        c = driveFormatted_ ? c + 1 : table_.Next(c);
        // Tracing the loop 2→3→4→3: the mark moves to 3 after one step, and returning to 3 two
        // steps later ends the walk with the size unreached.
        if (c == mark) break;
        if (++steps == power) {
            mark = c;
            power *= 2;
            steps = 0;
        }
    }
    // A chain that leaves the data clusters, or that loops, leaves bytes remaining, so whole is
    // false.
    whole = remaining == 0;
    return true;
}

bool FatParser::StreamDeleted(const FatEntry& entry, const Sink& sink, bool& whole,
                              std::string& problem) {
    const std::uint32_t first = entry.FirstCluster();
    const std::uint64_t needed =
        (static_cast<std::uint64_t>(entry.fileSize) + geometry_.clusterSize - 1) /
        geometry_.clusterSize;
    DeletedLayoutFinder finder = LayoutFinder();
    if (entry.deletedBy == DeletedBy::ShortChain) {
        // The chain as far as it goes, then the free clusters after it.
        std::vector<std::uint32_t> chain{first};
        for (std::uint32_t c = table_.Next(first); c != 0 && chain.size() < needed;
             c = table_.Next(c))
            chain.push_back(c);
        ClusterRuns runs = RunsOf(chain);
        const std::uint64_t rest =
            entry.fileSize -
            std::min<std::uint64_t>(entry.fileSize, chain.size() * geometry_.clusterSize);
        // Free clusters are searched from just after the chain's end, skipping clusters that are
        // in use or that start another entry.
        std::uint64_t after = static_cast<std::uint64_t>(chain.back()) + 1;
        while (after < table_.EndCluster() && Taken(static_cast<std::uint32_t>(after))) ++after;
        // When no free cluster remains, only the chain is copied, and whole reports the shortfall.
        if (rest > 0 && after < table_.EndCluster()) {
            DeletedLayout tail = finder.FreeLayout(static_cast<std::uint32_t>(after), rest);
            runs.insert(runs.end(), tail.runs.begin(), tail.runs.end());
        }
        return finder.Copy(runs, entry.fileSize, sink, &whole);
    }
    // A deleted file whose first cluster a chain holds: its own chain when it
    // is exactly the file's length and no other entry starts there (a delete
    // that left the FAT alone), else the cluster was taken for something else.
    if (table_.InUse(first)) {
        // Two conditions must both hold: no other entry may start at this cluster, and the chain
        // must be exactly the needed length.
        if (EntriesStartingAt(first) <= 1 && ChainIsWhole(first, needed))
            return StreamChain(entry, sink, whole);
        problem = kOverwritten;
    }
    const DeletedLayout layout =
        problem.empty() ? ChosenLayout(entry) : finder.Choose(first, entry.fileSize);
    // kVolumeEnds is set only when no earlier problem was recorded.
    if (!layout.complete && problem.empty()) problem = kVolumeEnds;
    return finder.Copy(layout.runs, entry.fileSize, sink, &whole);
}

bool FatParser::StreamContents(const FatEntry& entry, const Sink& sink, bool& whole,
                               std::string& problem) {
    // An empty file is whole, and nothing is sent to the sink.
    whole = entry.fileSize == 0;
    if (entry.fileSize == 0) return true;
    const std::uint32_t first = entry.FirstCluster();
    if (!table_.IsDataCluster(first) || geometry_.clusterSize == 0) {
        // Nothing is read; the caller still gets true, with the problem set.
        problem = kChainEnds;
        return true;
    }
    bool ok = true;
    // On a formatted drive, deleted files are read as contiguous clusters from their first
    // cluster.
    if (entry.deleted && !driveFormatted_) {
        ok = StreamDeleted(entry, sink, whole, problem);
    } else {
        ok = StreamChain(entry, sink, whole);
    }
    // Any shortfall without a more specific reason is put down to the chain.
    if (!whole && problem.empty()) problem = kChainEnds;
    return ok;
}

void FatParser::SaveEntry(RecoveredFile& out, const FatEntry& entry) {
    // If the output cannot be created, nothing is written and no times are set.
    if (!out.Create()) return;
    bool whole = false;
    std::string problem;
    const bool accepted = StreamContents(
        entry, [&](const std::uint8_t* data, std::size_t size) { return out.Append(data, size); },
        whole, problem);
    // An overwritten file came out, but not as it was.
    if (accepted && (!whole || problem == kOverwritten)) out.MarkIncomplete(problem);
    std::optional<FileTime> access, modification;
    // The access date carries no time, so 0 is passed. A stamp that does not convert leaves that
    // time unset.
    if (auto t = DosTimeToUnix(entry.accessDate, 0)) access = FileTime{*t, 0};
    if (auto t = DosTimeToUnix(entry.writeDate, entry.writeTime)) modification = FileTime{*t, 0};
    out.SetTimes(access, modification);
}

std::optional<std::vector<std::uint8_t>> FatParser::ReadContents(const FatEntry& entry,
                                                                 std::size_t limit) {
    // The limit applies to the size the entry declares. Shorter data is returned as it came, and
    // the problem is dropped.
    if (entry.fileSize > limit) return std::nullopt;
    std::vector<std::uint8_t> data;
    bool whole = false;
    std::string problem;
    StreamContents(
        entry,
        [&](const std::uint8_t* bytes, std::size_t size) {
            data.insert(data.end(), bytes, bytes + size);
            return true;
        },
        whole, problem);
    return data;
}

std::string FatParser::Note(const FatEntry& entry) {
    // Follows the same decisions as StreamDeleted, but without reading data, so a listing can show
    // what a save would get.
    if (driveFormatted_ || entry.fileSize == 0 || IsFatFolder(entry.attributes) ||
        geometry_.clusterSize == 0)
        return "";
    const std::uint32_t first = entry.FirstCluster();
    if (!table_.IsDataCluster(first)) return kChainEnds;
    std::vector<std::string> parts;
    if (entry.deletedBy == DeletedBy::FreeChain)
        parts.push_back("marked live, but its clusters are free: read as a deleted file");
    if (entry.deletedBy == DeletedBy::ShortChain)
        parts.push_back(std::string(kChainEnds) + ": the rest read as a deleted file's");
    // An entry not flagged deleted gets only the FreeChain or ShortChain texts.
    if (!entry.deleted) return Joined(parts);
    if (entry.deletedBy == DeletedBy::ShortChain) return Joined(parts);
    const std::uint64_t needed =
        (static_cast<std::uint64_t>(entry.fileSize) + geometry_.clusterSize - 1) /
        geometry_.clusterSize;
    if (table_.InUse(first)) {
        // This is the same test as in StreamDeleted: a shared first cluster or a chain of the
        // wrong length means the file is overwritten.
        if (EntriesStartingAt(first) > 1 || !ChainIsWhole(first, needed))
            parts.push_back("overwritten");
        return Joined(parts);
    }
    // The layout is taken from the same per-entry cache that a later save reads.
    const DeletedLayout& layout = ChosenLayout(entry);
    if (!layout.complete)
        parts.push_back(kVolumeEnds);
    else if (layout.rebuilt)
        parts.push_back("rebuilt from fragments");
    return Joined(parts);
}

}  // namespace tarnwick
