// The carving engine: reads a volume front to back in 1 MiB chunks, tests the
// start of every 512-byte sector against the header and footer patterns of the
// loaded signature definitions, and lists each find as a carved item under its
// category in the result tree.
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "disk/VolumeView.h"
#include "raw/SignatureDefinition.h"

namespace tarnwick {

class Reporter;
class TreeCtrl;
class IconLookup;
class WorkerControl;

using TreeItemHandle = std::uint64_t;

// One find: a byte range of the volume. The tree leaf's data is its position
// in the engine's list.
struct CarvedItem {
    std::int64_t start = 0;
    std::int64_t length = 0;
    // The definition that found it (its position in the loaded list) and the
    // offset its name is made from (the footer's position for a paired find).
    int signatureIndex = 0;
    std::int64_t nameOffset = 0;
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

    // Loading: appends definitions in order; each keeps the signature index
    // its caller gave it (its position in the combined list).
    void AddDefinition(const SignatureDefinition& definition);
    void AddDefinitions(const std::vector<SignatureDefinition>& definitions);

    // Set before a scan. The tree and icons may be null (no tree is filled).
    Reporter* reporter = nullptr;
    TreeCtrl* tree = nullptr;
    IconLookup* icons = nullptr;
    WorkerControl* control = nullptr;
    // The volume carved, to its Length().
    VolumeView volume;
    std::size_t findLimit = kMaxFinds;

    // Runs the whole pass. False only when working memory cannot be had.
    bool ScanVolume();

    const std::vector<CarvedItem>& Items() const { return carvedItems; }
    const std::vector<SignatureDefinition>& Definitions() const { return settings; }
    // The item's name as listed: "<offset> .<ext>".
    std::string ItemName(const CarvedItem& item) const;
    // Categories in order of first appearance with their counts.
    std::vector<std::pair<std::string, std::int64_t>> CategoryCounts() const;
    TreeItemHandle RootItem() const { return rootItem; }
    // Whether the last scan stopped at findLimit.
    bool FindLimitReached() const { return findLimitReached; }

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
    };

    bool BuildPatternTable();
    void SetUpTree();
    Match MatchSignature(const std::uint8_t* window, std::int64_t available) const;
    Step HandleResult(const Match& match, std::int64_t p, bool inChunk);
    void CreateItem(std::int64_t nameOffset, std::int64_t start, std::int64_t length,
                    int signatureIndex);
    void ExamineTail();
    void ProcessLeftovers();
    bool StopRequested() const;

    std::vector<SignatureDefinition> settings;
    std::vector<PatternEntry> patternTable;
    // Table entries whose first byte can match a given byte, in table order, so
    // a position tries only the entries that could match it.
    std::array<std::vector<std::uint16_t>, 256> candidates;
    std::vector<std::deque<std::int64_t>> pendingStarts;
    std::vector<CarvedItem> carvedItems;
    std::vector<std::u16string> categoryOrder;
    std::vector<std::int64_t> categoryCount;
    std::vector<int> categoryOfSetting;
    std::vector<TreeItemHandle> categoryNodes;
    TreeItemHandle rootItem = 0;
    std::int64_t scanOffset = 0;
    std::size_t pendingCount = 0;
    bool findLimitReached = false;
};

}  // namespace tarnwick
