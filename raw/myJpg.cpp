#include "raw/myJpg.h"

#include <algorithm>
#include <new>

#include "core/Bytes.h"
#include "core/Reporter.h"
#include "core/Text.h"
#include "core/WorkerControl.h"
#include "formats/Formats.h"
#include "raw/ItemInspector.h"

namespace tarnwick {
namespace {

constexpr std::uint8_t kWildcard = 0x2A;
// A skip read from a signature file is bounded so offsets never overflow.
constexpr std::int64_t kMaxAdvance = std::int64_t{1} << 50;

std::int64_t SkipAdvance(std::int64_t skipSize, std::int64_t step) {
    if (skipSize <= myJpg::kStep) return step;
    return std::min(skipSize, kMaxAdvance) / myJpg::kStep * myJpg::kStep;
}

// A partial find shorter than a sector is a header-like pattern in other data.
constexpr std::int64_t kMinPartial = 512;
// Reassembled pieces kept per item at most (the search's own bound).
constexpr std::size_t kMaxPiecesKept = 32;

}  // namespace

myJpg::myJpg() = default;
myJpg::~myJpg() = default;

std::vector<Extent> myJpg::Pieces(const CarvedItem& item) const {
    if (item.pieceCount <= 1 || item.firstPiece + item.pieceCount > pieces.size())
        return {Extent{item.start, item.length}};
    return std::vector<Extent>(pieces.begin() + item.firstPiece,
                               pieces.begin() + item.firstPiece + item.pieceCount);
}

std::string myJpg::Extension(const CarvedItem& item) const {
    if (item.extension[0]) return std::string(item.extension.data());
    if (item.signatureIndex >= 0 && static_cast<std::size_t>(item.signatureIndex) < settings.size())
        return Utf16ToUtf8(settings[static_cast<std::size_t>(item.signatureIndex)].extension);
    return "";
}

void myJpg::CreateCheckedItem(std::int64_t start, std::int64_t ruleLength, int signatureIndex,
                              Step* step) {
    const auto s = static_cast<std::size_t>(signatureIndex);
    const FormatDescriptor* format = s < formats.size() ? formats[s] : nullptr;
    const std::int64_t limit =
        std::min(ruleLength, std::max<std::int64_t>(volume.Length() - start, 0));
    if (!format || limit <= 0 || !inspector) {
        CreateItem(start, start, ruleLength, signatureIndex);
        return;
    }
    // Fragments are searched once the whole volume is known (ReassembleFragments).
    inspector->searchFragments = false;
    const Inspection found = inspector->Inspect(format, start, limit);
    if (found.status == CheckStatus::Unknown) {
        CreateItem(start, start, ruleLength, signatureIndex);
        return;
    }
    // A file whose format can be reassembled and that breaks waits for the
    // fragment search at the end of the pass (its item is made then, whole or
    // partial).
    if (found.status == CheckStatus::Partial && searchFragments && found.length < limit &&
        format->reassemble) {
        if (fragmentCandidates.size() < findLimit)
            fragmentCandidates.push_back(Deferred{start, limit, signatureIndex});
        return;
    }
    if (found.status == CheckStatus::Partial && (!keepPartial || found.length < kMinPartial))
        return;
    const std::size_t before = carvedItems.size();
    CreateItem(start, start, found.length, signatureIndex);
    if (carvedItems.size() == before) return;
    CarvedItem& item = carvedItems.back();
    item.end = found.status == CheckStatus::Complete ? CarvedEnd::Exact : CarvedEnd::Partial;
    const std::size_t n = std::min(found.extension.size(), item.extension.size() - 1);
    std::copy_n(found.extension.begin(), n, item.extension.begin());
    if (found.pieces.size() > 1 && found.pieces.size() <= kMaxPiecesKept) {
        item.firstPiece = static_cast<std::uint32_t>(pieces.size());
        item.pieceCount = static_cast<std::uint16_t>(found.pieces.size());
        pieces.insert(pieces.end(), found.pieces.begin(), found.pieces.end());
    }
    // A proved end is skipped to (the first piece's end when reassembled: the
    // clusters after it belong to other files); embedded finds are wanted in
    // the unaligned mode and a partial's end is only where the break showed.
    if (step && !unaligned && !found.weak && item.end == CarvedEnd::Exact) {
        const std::int64_t firstEnd = start + found.pieces.front().length;
        step->resumeAt = (firstEnd + kStep - 1) / kStep * kStep;
    }
}

void myJpg::AddDefinition(const SignatureDefinition& definition) {
    SignatureDefinition d = definition;
    d.signatureIndex = static_cast<int>(settings.size());
    settings.push_back(std::move(d));
}

void myJpg::AddDefinitions(const std::vector<SignatureDefinition>& definitions) {
    for (const auto& d : definitions) AddDefinition(d);
}

bool myJpg::StopRequested() const {
    return findLimitReached || (control && control->StopRequested());
}

bool myJpg::BuildPatternTable() {
    // Only the first 128 definitions take part; later ones are ignored here
    // (they stay loaded but are never matched and get no category node).
    const std::size_t n = std::min<std::size_t>(settings.size(), kMaxSignatureIndices);
    try {
        patternTable.assign(2 * n, PatternEntry{});
        pendingStarts.assign(n == 0 ? 1 : n, {});
    } catch (const std::bad_alloc&) {
        return false;
    }
    for (std::size_t i = 0; i < n; ++i) {
        const SignatureDefinition& d = settings[i];
        PatternEntry& head = patternTable[i];
        head.length = std::min<std::uint8_t>(d.startSignatureLength, kMaxSignatureBytes);
        head.signatureIndex = static_cast<std::uint8_t>(i);
        head.bytes = d.startSignature;
        PatternEntry& foot = patternTable[n + i];
        foot.length = std::min<std::uint8_t>(d.endSignatureLength, kMaxSignatureBytes);
        foot.signatureIndex = static_cast<std::uint8_t>(i);
        foot.bytes = d.endSignature;
    }
    for (auto& list : candidates) list.clear();
    for (std::size_t e = 0; e < patternTable.size(); ++e) {
        const PatternEntry& entry = patternTable[e];
        if (entry.length < 2) continue;  // one-byte patterns never match
        for (int b = 0; b < 256; ++b)
            if (entry.bytes[0] == kWildcard || entry.bytes[0] == b)
                candidates[static_cast<std::size_t>(b)].push_back(static_cast<std::uint16_t>(e));
    }
    return true;
}

void myJpg::SetUpCategories() {
    const std::size_t n = std::min<std::size_t>(settings.size(), kMaxSignatureIndices);
    categoryOrder.clear();
    categoryCount.clear();
    categoryOfSetting.assign(n, 0);
    for (std::size_t i = 0; i < n; ++i) {
        const std::u16string& category = settings[i].category;
        auto it = std::find(categoryOrder.begin(), categoryOrder.end(), category);
        if (it == categoryOrder.end()) {
            categoryOrder.push_back(category);
            categoryCount.push_back(0);
            categoryOfSetting[i] = static_cast<int>(categoryOrder.size() - 1);
        } else {
            const auto c = static_cast<std::size_t>(it - categoryOrder.begin());
            categoryCount[c] = 0;
            categoryOfSetting[i] = static_cast<int>(c);
        }
    }
    if (!observer) return;
    std::vector<std::string> names;
    for (const std::u16string& category : categoryOrder) names.push_back(Utf16ToUtf8(category));
    observer->CategoriesSet(names);
}

myJpg::Match myJpg::MatchSignature(const std::uint8_t* window, std::int64_t available) const {
    for (std::uint16_t e : candidates[window[0]]) {
        const PatternEntry& entry = patternTable[e];
        // Bytes past the end of the volume never match.
        if (entry.length > available) continue;
        bool matches = true;
        for (int i = 1; i < entry.length; ++i) {
            if (entry.bytes[i] != kWildcard && entry.bytes[i] != window[i]) {
                matches = false;
                break;
            }
        }
        if (!matches) continue;
        const std::size_t n = patternTable.size() / 2;
        return Match{e < n ? Kind::Start : Kind::End, entry.signatureIndex};
    }
    return Match{};
}

void myJpg::CreateItem(std::int64_t nameOffset, std::int64_t start, std::int64_t length,
                       int signatureIndex) {
    if (carvedItems.size() >= findLimit) {
        findLimitReached = true;
        return;
    }
    CarvedItem item{start, length, signatureIndex, nameOffset};
    const auto c =
        static_cast<std::size_t>(categoryOfSetting[static_cast<std::size_t>(signatureIndex)]);
    ++categoryCount[c];
    carvedItems.push_back(item);
    // Named as the definition's find: a narrower type the contents prove is
    // set on the item after this.
    if (observer) observer->ItemFound(carvedItems.size() - 1, ItemName(item), c, categoryCount[c]);
}

std::string myJpg::ItemName(const CarvedItem& item) const {
    return Format("%lld .", static_cast<long long>(item.nameOffset)) + Extension(item);
}

std::size_t myJpg::CategoryOf(const CarvedItem& item) const {
    const auto s = static_cast<std::size_t>(item.signatureIndex);
    return s < categoryOfSetting.size() ? static_cast<std::size_t>(categoryOfSetting[s]) : 0;
}

std::vector<std::pair<std::string, std::int64_t>> myJpg::CategoryCounts() const {
    std::vector<std::pair<std::string, std::int64_t>> out;
    for (std::size_t c = 0; c < categoryOrder.size(); ++c)
        out.emplace_back(Utf16ToUtf8(categoryOrder[c]), categoryCount[c]);
    return out;
}

myJpg::Step myJpg::HandleResult(const Match& match, std::int64_t p, bool inChunk) {
    Step step;
    step.advance = StepSize();
    if (match.kind == Kind::None) return step;
    const auto s = static_cast<std::size_t>(match.signatureIndex);
    const SignatureDefinition& d = settings[s];
    auto& queue = pendingStarts[s];

    if (match.kind == Kind::End) {
        if (queue.empty()) return step;
        const std::int64_t pending = queue.front();
        queue.pop_front();
        --pendingCount;
        // One byte beyond the footer, as the find has always been sized.
        std::int64_t length = scanOffset - pending + d.endSignatureLength + 1;
        if (d.approxFileSize > 0 && length > d.approxFileSize) length = d.approxFileSize;
        CreateItem(scanOffset, pending, length, match.signatureIndex);
        step.advance = SkipAdvance(d.skipSize, StepSize()) + kStep;
        return step;
    }
    if (d.endSignatureLength > 0) {
        if (pendingCount >= findLimit) {
            findLimitReached = true;
            return step;
        }
        queue.push_back(scanOffset);
        ++pendingCount;
        return step;
    }
    if (d.sizeByteCount <= 0) {
        step.advance = SkipAdvance(d.skipSize, StepSize());
        CreateCheckedItem(scanOffset, d.approxFileSize, match.signatureIndex, &step);
        return step;
    }
    // Size rule: the size field must lie inside the header sector; a field
    // that does not (or no field at all) rejects the find.
    if (d.sizeOffset < 0 || d.sizeOffset > kStep - 4) return step;
    std::array<std::uint8_t, kStep> sector{};
    volume.Read(scanOffset, sector.data(), kStep);
    std::int64_t size = static_cast<std::int32_t>(Le32(sector.data() + d.sizeOffset));
    if (d.approxFileSize < size) size = 0;
    if (d.sizeByteCount != 4 || size <= 0) return step;
    CreateCheckedItem(scanOffset, d.approxFileSize, match.signatureIndex, nullptr);
    const std::int64_t t = (p + size + kWindow) / kChunkSize;
    if (inChunk && t > 0) {
        step.chunksToSkip = t;
        return step;
    }
    step.advance = (size / kStep + 1) * kStep;
    return step;
}

bool myJpg::ScanVolume() {
    if (!BuildPatternTable()) {
        if (reporter) reporter->MessageBox("not properly initialized");
        return false;
    }
    Reporter& report = reporter ? *reporter : NullReporter();
    findLimitReached = false;
    pendingCount = 0;
    pieces.clear();
    fragmentCandidates.clear();
    SetUpCategories();
    report.SetProgressRange(0, 1000);

    std::vector<std::uint8_t> chunk;
    try {
        // The window's bytes past the chunk too, so unaligned positions reach
        // the chunk's last byte.
        chunk.resize(kChunkSize + kWindow);
    } catch (const std::bad_alloc&) {
        return false;
    }
    const std::int64_t size = std::max<std::int64_t>(volume.Length(), 0);
    const std::int64_t chunks = size / kChunkSize;
    report.SetProgressRange(0, chunks);
    formats.clear();
    for (const SignatureDefinition& d : settings)
        formats.push_back(FormatForExtension(d.extension));
    const VolumeView source = volume;
    inspector = std::make_unique<ItemInspector>(
        [source](std::int64_t offset, std::uint8_t* buffer, std::int64_t count) {
            source.Read(offset, buffer, count);
        },
        size);
    // The file system's layout of a find applies from the first check on.
    inspector->geometry.layout = fragments.layout;
    scanOffset = 0;
    bool stopped = false;
    // Where in its chunk the pass goes on after a file it skipped (0 after
    // the described rules, which start each chunk at its first byte).
    std::int64_t carried = 0;
    const std::int64_t last = unaligned ? kChunkSize : kChunkSize - kWindow;
    for (std::int64_t k = 0; k < chunks && !stopped;) {
        report.SetProgressPos(k);
        if ((control && control->CheckPoint()) || !volume.HasSource()) {
            stopped = true;
            break;
        }
        // A failed read leaves zeros, which match nothing the carver looks for.
        volume.Read(k * kChunkSize, chunk.data(), kChunkSize);
        std::int64_t have = kChunkSize;
        if (unaligned) {
            have = std::min(kChunkSize + kWindow, size - k * kChunkSize);
            if (have > kChunkSize)
                volume.Read((k + 1) * kChunkSize, chunk.data() + kChunkSize, have - kChunkSize);
        }
        std::int64_t next = k + 1;
        std::int64_t p = carried;
        carried = 0;
        scanOffset = k * kChunkSize + p;
        while (p < last) {
            const Match match = MatchSignature(chunk.data() + p, have - p);
            if (StopRequested()) {
                stopped = true;
                break;
            }
            const Step step = HandleResult(match, p, true);
            if (step.chunksToSkip > 0) {
                next = k + step.chunksToSkip + 1;
                scanOffset = std::min(next, chunks) * kChunkSize;
                break;
            }
            if (step.resumeAt > scanOffset + step.advance) {
                if (step.resumeAt < (k + 1) * kChunkSize) {
                    p += step.resumeAt - scanOffset;
                    scanOffset = step.resumeAt;
                    continue;
                }
                next = step.resumeAt / kChunkSize;
                carried = step.resumeAt % kChunkSize;
                scanOffset = step.resumeAt;
                break;
            }
            p += step.advance;
            scanOffset += step.advance;
        }
        k = next;
    }
    report.SetProgressPos(chunks);
    std::vector<std::uint8_t>().swap(chunk);

    if (!stopped && volume.HasSource() && !StopRequested()) ExamineTail();
    ProcessLeftovers();
    ReassembleFragments();
    patternTable.clear();
    report.MessageBox("Scanning processing done.Select save button to save the data..");
    return true;
}

void myJpg::ExamineTail() {
    const std::int64_t size = std::max<std::int64_t>(volume.Length(), 0);
    const std::int64_t fullChunks = size / kChunkSize * kChunkSize;
    // The tail starts where the chunk pass stopped, never before the last full
    // chunk's end (no sector is examined twice) and never past the volume.
    const std::int64_t base = std::max(scanOffset, fullChunks);
    if (base >= size) return;
    const std::int64_t tail = size - base;
    std::vector<std::uint8_t> buffer;
    try {
        buffer.assign(static_cast<std::size_t>(tail), 0);
    } catch (const std::bad_alloc&) {
        return;
    }
    volume.Read(base, buffer.data(), tail);
    scanOffset = base;
    for (std::int64_t p = 0; p < tail;) {
        const Match match = MatchSignature(buffer.data() + p, tail - p);
        if (StopRequested()) return;
        const Step step = HandleResult(match, p, false);
        const std::int64_t advance =
            step.resumeAt > scanOffset + step.advance ? step.resumeAt - scanOffset : step.advance;
        p += advance;
        scanOffset += advance;
    }
}

void myJpg::ReassembleFragments() {
    if (fragmentCandidates.empty() || !inspector || findLimitReached) return;
    FragmentGeometry geometry = fragments;
    if (geometry.clusterSize <= 0) {
        // Files start on cluster starts: the finds tell the volume's unit.
        std::vector<std::int64_t> starts;
        for (const CarvedItem& item : carvedItems)
            if (item.end == CarvedEnd::Exact) starts.push_back(item.start);
        const FragmentGeometry inferred = InferGeometry(starts);
        geometry.clusterSize = inferred.clusterSize;
        geometry.origin = inferred.origin;
        geometry.window = std::min(geometry.window, inferred.window);
    }
    // Clusters of files found whole are nobody's continuation.
    std::vector<Extent> occupied;
    for (const CarvedItem& item : carvedItems)
        if (item.end == CarvedEnd::Exact)
            for (const Extent& e : Pieces(item)) occupied.push_back(e);
    std::sort(occupied.begin(), occupied.end(),
              [](const Extent& a, const Extent& b) { return a.start < b.start; });
    std::vector<Extent> merged;
    for (const Extent& e : occupied) {
        if (!merged.empty() && e.start <= merged.back().start + merged.back().length)
            merged.back().length =
                std::max(merged.back().length, e.start + e.length - merged.back().start);
        else
            merged.push_back(e);
    }
    geometry.occupied = &merged;
    inspector->searchFragments = true;
    inspector->geometry = geometry;
    for (const Deferred& d : fragmentCandidates) {
        // After a stop the breaks are still listed, without the search.
        inspector->searchFragments = !StopRequested();
        const auto s = static_cast<std::size_t>(d.signatureIndex);
        const Inspection found = inspector->Inspect(formats[s], d.start, d.limit);
        const bool whole =
            found.status == CheckStatus::Complete && found.pieces.size() <= kMaxPiecesKept;
        if (!whole && (!keepPartial || found.length < kMinPartial)) continue;
        const std::size_t before = carvedItems.size();
        CreateItem(d.start, d.start, found.length, d.signatureIndex);
        if (carvedItems.size() == before) break;
        CarvedItem& item = carvedItems.back();
        item.end = whole ? CarvedEnd::Exact : CarvedEnd::Partial;
        if (whole && found.pieces.size() > 1) {
            item.firstPiece = static_cast<std::uint32_t>(pieces.size());
            item.pieceCount = static_cast<std::uint16_t>(found.pieces.size());
            pieces.insert(pieces.end(), found.pieces.begin(), found.pieces.end());
        }
    }
    inspector->searchFragments = false;
    inspector->geometry.occupied = nullptr;
}

void myJpg::ProcessLeftovers() {
    for (std::size_t s = 0; s < pendingStarts.size() && s < settings.size(); ++s) {
        std::deque<std::int64_t> copy = pendingStarts[s];
        const std::int64_t approx = settings[s].approxFileSize;
        // Every header whose footer never came is sized by the definition's
        // approximate size, or by its structure where its format has a check.
        while (!copy.empty()) {
            const std::int64_t pending = copy.back();
            copy.pop_back();
            if (approx > 0) CreateCheckedItem(pending, approx, static_cast<int>(s), nullptr);
        }
    }
}

}  // namespace tarnwick
