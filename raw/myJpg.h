// The carving engine: reads a volume front to back in 1 MiB chunks, tests the
// start of every 512-byte sector against the header and footer patterns of the
// loaded signature definitions, sizes each find by its format's structure
// (formats/) where a definition's extension names one, and keeps the finds as
// carved items counted by category. Whoever shows them is told of each find
// through a CarveObserver.
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "disk/VolumeView.h"
#include "formats/Extent.h"
#include "formats/FragmentSearch.h"
#include "raw/SignatureDefinition.h"

namespace tarnwick {

class Reporter;
class WorkerControl;
class ItemInspector;
struct FormatDescriptor;

// How a find's length was decided.
enum class CarvedEnd : std::uint8_t {
    Rule,     // the definition's size rules (no structure check for it)
    Exact,    // its format's structure ends there
    Partial,  // its structure broke there: the valid beginning of a file
};

// One find: a byte range of the volume (or, when reassembled from fragments,
// the pieces the engine keeps for it).
struct CarvedItem {
    std::int64_t start = 0;
    std::int64_t length = 0;
    // The definition that found it (its position in the loaded list) and the
    // offset its name is made from (the footer's position for a paired find).
    int signatureIndex = 0;
    std::int64_t nameOffset = 0;
    CarvedEnd end = CarvedEnd::Rule;
    std::uint16_t pieceCount = 1;  // more than one: reassembled
    std::uint32_t firstPiece = 0;  // into the engine's piece list
    // A narrower extension the contents prove ("docx", "nef"), zero-terminated.
    std::array<char, 6> extension{};
};

// What the engine tells whoever shows its finds, on the thread that runs the
// scan, while it runs.
class CarveObserver {
  public:
    virtual ~CarveObserver() = default;
    // Before the pass: the categories of the definitions taking part, in order
    // of first appearance, each counting 0.
    virtual void CategoriesSet(const std::vector<std::string>& categories) = 0;
    // A find, appended to the engine's list at `index` and named `name`
    // ("<offset> .<ext>"), counted in its category (a position in the list
    // CategoriesSet gave), which now holds `count` finds.
    virtual void ItemFound(std::size_t index, const std::string& name, std::size_t category,
                           std::int64_t count) = 0;
};

class myJpg {
  public:
    static constexpr std::int64_t kChunkSize = 1048576;
    static constexpr std::int64_t kStep = 512;
    static constexpr int kWindow = 10;
    static constexpr int kMaxSignatureIndices = 128;
    // A crafted volume can hold a header in every sector: past this many
    // finds (items, or headers waiting for their footer) the scan stops.
    static constexpr std::size_t kMaxFinds = 1000000;

    myJpg();
    ~myJpg();

    // Loading: appends definitions in order; each keeps the signature index
    // its caller gave it (its position in the combined list).
    void AddDefinition(const SignatureDefinition& definition);
    void AddDefinitions(const std::vector<SignatureDefinition>& definitions);

    // Set before a scan; each may be null.
    Reporter* reporter = nullptr;
    CarveObserver* observer = nullptr;
    WorkerControl* control = nullptr;
    VolumeView volume;
    std::size_t findLimit = kMaxFinds;
    // Headers at every byte, not only at sector starts (slower; finds files
    // embedded in others and on tightly packed volumes).
    bool unaligned = false;
    // Keep finds whose structure broke before its end (their valid beginning).
    bool keepPartial = true;
    // Reassemble fragmented JPEG, PNG, gzip and ZIP files on this cluster grid (a
    // cluster size of 0: the one most finds start on).
    bool searchFragments = true;
    FragmentGeometry fragments{0, 0, 64 << 20, 16, nullptr, {}, {}};

    // Runs the whole pass. False only when working memory cannot be had.
    bool ScanVolume();

    const std::vector<CarvedItem>& Items() const { return carvedItems; }
    const std::vector<SignatureDefinition>& Definitions() const { return settings; }
    // The item's name as listed: "<offset> .<ext>".
    std::string ItemName(const CarvedItem& item) const;
    // Categories in order of first appearance with their counts.
    std::vector<std::pair<std::string, std::int64_t>> CategoryCounts() const;
    // The position of the item's category in CategoryCounts().
    std::size_t CategoryOf(const CarvedItem& item) const;
    // Whether the last scan stopped at findLimit.
    bool FindLimitReached() const { return findLimitReached; }
    // The volume pieces an item's bytes come from, in file order.
    std::vector<Extent> Pieces(const CarvedItem& item) const;
    // The item's extension: the one its contents prove, else its definition's.
    std::string Extension(const CarvedItem& item) const;

  private:
    struct PatternEntry {
        std::uint8_t length = 0;
        std::uint8_t signatureIndex = 0;
        std::array<std::uint8_t, kMaxSignatureBytes> bytes{};
    };
    enum class Kind { None, Start, End };
    struct Match {
        Kind kind = Kind::None;
        int signatureIndex = 0;
    };
    // What handling a result asks the pass to do next.
    struct Step {
        std::int64_t advance = kStep;
        std::int64_t chunksToSkip = 0;  // > 0: leave this chunk
        std::int64_t resumeAt = -1;     // >= 0: go on at this volume offset
    };

    bool BuildPatternTable();
    void SetUpCategories();
    Match MatchSignature(const std::uint8_t* window, std::int64_t available) const;
    Step HandleResult(const Match& match, std::int64_t p, bool inChunk);
    void CreateItem(std::int64_t nameOffset, std::int64_t start, std::int64_t length,
                    int signatureIndex);
    // Creates the item sized by its structure where its format has a check;
    // may ask the pass to go on after a file whose end it proved.
    void CreateCheckedItem(std::int64_t start, std::int64_t ruleLength, int signatureIndex,
                           Step* step);
    std::int64_t StepSize() const { return unaligned ? 1 : kStep; }
    void ExamineTail();
    void ProcessLeftovers();
    // Carries partial JPEG, PNG, gzip and ZIP finds on by reassembling their
    // fragments.
    void ReassembleFragments();
    bool StopRequested() const;

    std::vector<SignatureDefinition> settings;
    std::vector<PatternEntry> patternTable;
    // Table entries whose first byte can match a given byte, in table order, so
    // a position tries only the entries that could match it.
    std::array<std::vector<std::uint16_t>, 256> candidates;
    std::vector<std::deque<std::int64_t>> pendingStarts;
    std::vector<CarvedItem> carvedItems;
    std::vector<Extent> pieces;
    // The format that sizes each definition's finds (null: its rules do).
    std::vector<const FormatDescriptor*> formats;
    // Finds whose structure broke, for the fragment search.
    struct Deferred {
        std::int64_t start = 0;
        std::int64_t limit = 0;
        int signatureIndex = 0;
    };
    std::vector<Deferred> fragmentCandidates;
    std::unique_ptr<ItemInspector> inspector;
    std::vector<std::u16string> categoryOrder;
    std::vector<std::int64_t> categoryCount;
    std::vector<int> categoryOfSetting;
    std::int64_t scanOffset = 0;
    std::size_t pendingCount = 0;
    bool findLimitReached = false;
};

}  // namespace tarnwick
