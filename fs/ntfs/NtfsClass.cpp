/*
 * Turns an NTFS volume's master file table into a list of files with names, times, streams and
 * link targets. The caller first sets the volume (Init, or UseGeometry), then the geometry
 * (CheckBootSector or UseGeometry), then calls LoadMft, then FindEntries. FindEntries reads
 * records in chunks and fixes each one up. It parses base records through ParseRecord,
 * TakeAttribute and FinishFile, and sets extension records aside. Once all base records are in
 * files_, it merges the extension records into their base files, which FindFile locates by binary
 * search. The cluster bitmap loaded by LoadMft lets TakeAttribute count how many of a deleted
 * file's clusters are now marked in use.
 */
#include "fs/ntfs/NtfsClass.h"

#include <algorithm>
#include <cstring>

#include "core/Bytes.h"
#include "core/Reporter.h"
#include "core/Text.h"
#include "core/WorkerControl.h"

namespace tarnwick {
namespace {

// The scan reads the MFT through a buffer of about this size.
constexpr std::size_t kChunkBytes = 1 << 20;
// The extension pass checks for a stop request once every this many records, not for each one.
constexpr std::uint64_t kStatusEvery = 4096;
// Extension records and damaged record numbers kept at most.
constexpr std::size_t kMaxKept = 1 << 22;

// Interix symbolic links (what ntfs-3g writes for a symlink): a system file
// whose data is this tag and the target in UTF-16.
constexpr std::uint8_t kInterixLink[8] = {'I', 'n', 't', 'x', 'L', 'N', 'K', 1};

// Reads little-endian UTF-16 units after the 8-byte tag until a zero unit or the value's end; a
// trailing odd byte is dropped, so size 13 reads the units at 8 and 10 only.
std::u16string InterixTarget(const std::uint8_t* value, std::size_t size) {
    std::u16string target;
    for (std::size_t at = 8; at + 1 < size; at += 2) {
        char16_t unit = static_cast<char16_t>(Le16(value + at));
        if (unit == 0) break;
        target.push_back(unit);
    }
    return target;
}

}  // namespace

// reporter_ is never null, so status calls made before Attach go to the null reporter.
NtfsClass::NtfsClass() : reporter_(&NullReporter()) {}

void NtfsClass::Attach(const ScanContext& context) {
    tree_ = context.tree;
    icons_ = context.icons;
    reporter_ = context.reporter ? context.reporter : &NullReporter();
    stop_ = StopCheck(context.control, StopPolicy::OneStep);
    rootName_ = context.rootName;
}

// Clears all per-volume results; the geometry must be set again through CheckBootSector or
// UseGeometry before LoadMft succeeds.
void NtfsClass::Init(const VolumeView& volume) {
    volume_ = volume;
    geometryKnown_ = false;
    usedBackup_ = false;
    problem_.clear();
    files_.clear();
    entries_.clear();
    fileEntry_.clear();
    system_.clear();
    renamed_.clear();
    recordFiles_ = 0;
    damagedRecords_ = 0;
    damagedNumbers_.clear();
    misplacedRecords_ = 0;
    rootItem_ = kNoItem;
}

// usedBackup_ records whether the geometry came from the backup copy rather than the first sector.
bool NtfsClass::CheckBootSector() {
    auto found = ReadNtfsBootSector(volume_);
    if (!found) return false;
    geometry_ = found->geometry;
    usedBackup_ = found->backup;
    geometryKnown_ = true;
    return true;
}

void NtfsClass::UseGeometry(const VolumeView& volume, const NtfsGeometry& geometry) {
    volume_ = volume;
    geometry_ = geometry;
    geometryKnown_ = true;
}

// The step advances even when this returns false. The $DATA of record 6 becomes bitmap_: runs when
// non-resident, the value when resident.
bool NtfsClass::LoadMft() {
    stop_.NextStep();
    if (!geometryKnown_ || !volume_.HasSource()) return false;
    reporter_->SetStatus("reading the master file table....");
    mft_ = NtfsMft(volume_, geometry_);
    if (!mft_.Load(problem_)) return false;
    NtfsAttributeData bitmap = mft_.ReadAttribute(6, ntfs::kData, u"");
    if (bitmap.found) {
        bitmap_ = NtfsClusterBitmap(volume_, geometry_.clusterSize, bitmap.runs,
                                    bitmap.nonResident ? std::vector<std::uint8_t>() : bitmap.value,
                                    bitmap.dataSize);
    }
    return true;
}

// Searches only the first recordFiles_ entries, which FindEntries appends in ascending record
// number, so this is valid only once recordFiles_ is set.
NtfsFile* NtfsClass::FindFile(std::uint64_t number) {
    auto end = files_.begin() + static_cast<std::ptrdiff_t>(recordFiles_);
    auto at = std::lower_bound(files_.begin(), end, number,
                               [](const NtfsFile& f, std::uint64_t n) { return f.number < n; });
    return at != end && at->number == number ? &*at : nullptr;
}

// The const overload reuses the non-const search and does not modify anything.
const NtfsFile* NtfsClass::FindFile(std::uint64_t number) const {
    return const_cast<NtfsClass*>(this)->FindFile(number);
}

// clusters runs parallel to file.streams: each pair is (clusters the bitmap marks used, all
// non-sparse clusters) for the stream at the same index.
void NtfsClass::TakeAttribute(const NtfsAttribute& a, NtfsFile& file,
                              std::vector<std::pair<std::uint64_t, std::uint64_t>>& clusters) {
    switch (a.type) {
        case ntfs::kStandardInformation: {
            auto si = ParseStandardInformation(a);
            if (!si) break;
            file.hasStandardInformation = true;
            file.created = si->created;
            file.modified = si->modified;
            file.accessed = si->accessed;
            file.attributes = si->attributes;
            break;
        }
        case ntfs::kAttributeList:
            file.hasAttributeList = true;
            break;
        case ntfs::kFileName: {
            if (a.nonResident) break;
            auto fn = ParseFileName(a.value, a.valueLength);
            if (!fn) break;
            // Times from $STANDARD_INFORMATION take precedence; a $FILE_NAME supplies them only
            // while none has been seen, and its directory bit is masked off.
            if (!file.hasStandardInformation) {
                file.created = fn->created;
                file.modified = fn->modified;
                file.accessed = fn->accessed;
                file.attributes = fn->attributes & ~ntfs::kDirectoryName;
            }
            // A DOS name's size is used only when no size has been taken yet, so a later long name
            // always replaces it.
            if (fn->nameSpace != ntfs::kDosNames || file.sizeFromName == 0)
                file.sizeFromName = fn->dataSize;
            if (file.names.size() < 1024)
                file.names.push_back({std::move(fn->name), fn->parent, fn->nameSpace});
            break;
        }
        case ntfs::kData: {
            auto it = std::find_if(file.streams.begin(), file.streams.end(),
                                   [&](const NtfsStream& s) { return s.name == a.name; });
            if (it == file.streams.end()) {
                // A file holds at most 1024 streams; further new streams are ignored.
                if (file.streams.size() >= 1024) break;
                NtfsStream stream;
                stream.name = a.name;
                // The file's own data first.
                it = a.name.empty() ? file.streams.insert(file.streams.begin(), std::move(stream))
                                    : file.streams.insert(file.streams.end(), std::move(stream));
                // A pair is inserted at the same index so clusters stays aligned with streams.
                clusters.insert(clusters.begin() + (it - file.streams.begin()), {0, 0});
            }
            NtfsStream& stream = *it;
            // Only a resident value or the first piece (VCN 0) of a non-resident stream carries
            // the size, flags and compression unit; later pieces only add runs.
            if (!a.nonResident || a.startVcn == 0) {
                stream.size = a.Size();
                stream.flags = a.flags;
                stream.compressionUnit = a.nonResident ? a.compressionUnit : 0;
            }
            if (!a.nonResident && a.name.empty() && a.valueLength >= 8 &&
                std::memcmp(a.value, kInterixLink, 8) == 0)
                file.linkTarget = InterixTarget(a.value, a.valueLength);
            if (a.nonResident) {
                std::vector<NtfsRun> runs;
                if (!DecodeNtfsRunlist(a.runs, a.runsLength, a.startVcn, geometry_.ClusterCount(),
                                       runs))
                    stream.runsDamaged = true;
                // A deleted file's clusters may have gone to another file since.
                if (!file.InUse() && bitmap_.Known()) {
                    // count accumulates across pieces of the same stream: for example, runs of 4
                    // and 6 clusters with 1 and 2 marked used give {3, 10}.
                    auto& count = clusters[static_cast<std::size_t>(it - file.streams.begin())];
                    for (const NtfsRun& run : runs) {
                        if (run.Sparse()) continue;
                        count.first +=
                            bitmap_.UsedClusters(static_cast<std::uint64_t>(run.lcn), run.length);
                        count.second += run.length;
                    }
                }
            }
            break;
        }
        case ntfs::kIndexRoot:
            // Only the $I30 filename index marks the record as having a directory index root.
            if (a.name == u"$I30") file.hasIndexRoot = true;
            break;
        case ntfs::kReparsePoint:
            if (!a.nonResident) {
                // A parsed reparse point overwrites any Interix target taken from the data stream.
                if (auto point = ParseReparsePoint(a.value, a.valueLength)) {
                    file.reparseTag = point->tag;
                    file.linkTarget = point->target;
                }
            }
            break;
        default:
            break;
    }
}

// Runs once per record pass, after all of that record's attributes have been taken.
void NtfsClass::FinishFile(NtfsFile& file,
                           const std::vector<std::pair<std::uint64_t, std::uint64_t>>& clusters) {
    // A long name makes its DOS 8.3 alias redundant.
    const bool longName = std::any_of(file.names.begin(), file.names.end(), [](const NtfsName& n) {
        return n.nameSpace != ntfs::kDosNames;
    });
    std::vector<NtfsName> kept;
    for (NtfsName& n : file.names) {
        // DOS aliases are dropped only when another namespace's name exists, so a file with only a
        // DOS name keeps it.
        if (longName && n.nameSpace == ntfs::kDosNames) continue;
        // Hard links: each folder and name once.
        bool seen = std::any_of(kept.begin(), kept.end(), [&](const NtfsName& k) {
            // Names are compared by parent record number, ignoring the sequence number.
            return ntfs::ReferenceRecord(k.parent) == ntfs::ReferenceRecord(n.parent) &&
                   k.name == n.name;
        });
        if (!seen) kept.push_back(std::move(n));
    }
    file.names = std::move(kept);
    // A stream with no used clusters keeps its previous overwrite state; for example, 10 of 10
    // used gives Whole and 3 of 10 gives Partly.
    for (std::size_t i = 0; i < file.streams.size() && i < clusters.size(); ++i) {
        const auto& [used, all] = clusters[i];
        if (used == 0) continue;
        file.streams[i].overwrite = used >= all ? NtfsOverwrite::Whole : NtfsOverwrite::Partly;
    }
}

// Walks the attributes within recordSize bytes. Returns false when no name was found and no
// attribute list promises names elsewhere, so such records are not kept.
bool NtfsClass::ParseRecord(const std::uint8_t* record, const NtfsRecordHeader& header,
                            std::uint64_t number, NtfsFile& file) {
    file.number = number;
    file.sequence = header.sequence;
    file.recordFlags = header.flags;
    std::vector<std::pair<std::uint64_t, std::uint64_t>> clusters;
    ForEachNtfsAttribute(record, geometry_.recordSize, header, [&](const NtfsAttribute& a) {
        TakeAttribute(a, file, clusters);
        return true;
    });
    // Names may live in extension records; they are merged after the pass.
    if (file.names.empty() && !file.hasAttributeList) return false;
    FinishFile(file, clusters);
    return true;
}

void NtfsClass::MergeExtension(const std::uint8_t* record, const NtfsRecordHeader& header) {
    // Only base records already in files_ can take an extension; a base sequence of 0 is accepted
    // against any file.
    NtfsFile* file = FindFile(ntfs::ReferenceRecord(header.baseReference));
    const std::uint16_t sequence = ntfs::ReferenceSequence(header.baseReference);
    if (!file || !file->hasAttributeList || (sequence != 0 && sequence != file->sequence)) return;
    // Counts for the clusters of pieces in this record only.
    std::vector<std::pair<std::uint64_t, std::uint64_t>> clusters(file->streams.size());
    const bool hadStandard = file->hasStandardInformation;
    // Setting the flag stops names in this record from replacing times; the file's own flag is
    // restored after the walk.
    file->hasStandardInformation = true;  // times come from the base record
    ForEachNtfsAttribute(record, geometry_.recordSize, header, [&](const NtfsAttribute& a) {
        if (a.type != ntfs::kStandardInformation) TakeAttribute(a, *file, clusters);
        return true;
    });
    file->hasStandardInformation = hadStandard;
    // Saves each stream's state before FinishFile so this record's result can be compared with the
    // earlier pieces' result, for example Whole before and Partly now gives Partly.
    std::vector<NtfsOverwrite> before;
    for (const NtfsStream& s : file->streams) before.push_back(s.overwrite);
    FinishFile(*file, clusters);
    // Pieces that disagree make a stream partly overwritten.
    for (std::size_t i = 0; i < before.size() && i < file->streams.size(); ++i)
        if (before[i] != NtfsOverwrite::None && file->streams[i].overwrite != before[i])
            file->streams[i].overwrite = NtfsOverwrite::Partly;
}

// Rebuilds files_ from scratch; LoadMft must have succeeded for RecordCount to be nonzero.
void NtfsClass::FindEntries() {
    stop_.NextStep();
    files_.clear();
    recordFiles_ = 0;
    const std::uint64_t count = mft_.RecordCount();
    const std::uint32_t size = geometry_.recordSize;
    if (count == 0 || size == 0) return;
    reporter_->SetProgressRange(0, static_cast<std::int64_t>(count));
    // With 1024-byte records this reads 1024 records per chunk; at least one record is read even
    // if a record exceeds the chunk size.
    const std::size_t perChunk = std::max<std::size_t>(1, kChunkBytes / size);
    std::vector<std::uint8_t> chunk(perChunk * size);
    std::vector<std::uint64_t> extensions;
    for (std::uint64_t first = 0; first < count; first += perChunk) {
        reporter_->SetStatus(Format("parsing MFT record %llu of %llu",
                                    static_cast<unsigned long long>(first + 1),
                                    static_cast<unsigned long long>(count)));
        reporter_->SetProgressPos(static_cast<std::int64_t>(first));
        if (stop_()) break;
        const std::size_t n =
            static_cast<std::size_t>(std::min<std::uint64_t>(perChunk, count - first));
        mft_.ReadRecordsRaw(first, n, chunk.data());
        for (std::size_t i = 0; i < n; ++i) {
            std::uint8_t* record = chunk.data() + i * size;
            const std::uint64_t number = first + i;
            NtfsRecordState state = mft_.FixUp(record);
            // Damaged records are always counted, but their numbers are kept only up to kMaxKept.
            if (state == NtfsRecordState::Damaged) {
                ++damagedRecords_;
                if (damagedNumbers_.size() < kMaxKept) damagedNumbers_.push_back(number);
                continue;
            }
            // Records in any other state are skipped without being counted.
            if (state != NtfsRecordState::Good) continue;
            auto header = ParseNtfsRecordHeader(record, size);
            if (!header) continue;
            // A record that says it is another one does not belong here.
            if (header->number && *header->number != static_cast<std::uint32_t>(number)) {
                ++misplacedRecords_;
                continue;
            }
            // Extension records are deferred until every base record is parsed, so that FindFile
            // can find their base.
            if (header->baseReference != 0) {
                if (extensions.size() < kMaxKept) extensions.push_back(number);
                continue;
            }
            NtfsFile file;
            if (ParseRecord(record, *header, number, file)) files_.push_back(std::move(file));
        }
    }
    // Must be set before the merge pass, since FindFile searches only this prefix.
    recordFiles_ = files_.size();

    // Attributes that did not fit the base record.
    std::vector<std::uint8_t> record(size);
    for (std::size_t i = 0; i < extensions.size(); ++i) {
        if (i % kStatusEvery == 0 && stop_()) break;
        // Each extension record is read and fixed up again one at a time, since the chunk buffer
        // has been reused.
        if (mft_.ReadRecord(extensions[i], record.data()) != NtfsRecordState::Good) continue;
        auto header = ParseNtfsRecordHeader(record.data(), size);
        if (header) MergeExtension(record.data(), *header);
    }
    // A base record whose names were all in lost extension records has no
    // name to show.
    files_.erase(std::remove_if(files_.begin(), files_.end(),
                                [](const NtfsFile& f) { return f.names.empty(); }),
                 files_.end());
    recordFiles_ = files_.size();
    reporter_->SetStatus(Format("parsed MFT record %llu of %llu",
                                static_cast<unsigned long long>(count),
                                static_cast<unsigned long long>(count)));
    reporter_->SetProgressPos(static_cast<std::int64_t>(count));
}

}  // namespace tarnwick
