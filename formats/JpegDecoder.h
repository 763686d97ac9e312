// A JPEG validator: walks the markers and decodes the entropy-coded data of
// baseline and progressive scans (Huffman codes, coefficient counts, restart
// markers in sequence, the scan ending exactly after its last block), without
// computing pixels. It can stop at a position, save its state between blocks
// and resume from a saved state on other bytes: the fragment search tries
// continuations that way.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "formats/CandidateBytes.h"

namespace tarnwick {

class JpegDecoder {
  public:
    enum class Outcome { Ended, Broken, Stopped };
    struct Result {
        Outcome outcome = Outcome::Broken;
        std::int64_t position = 0;  // end of the file, or where it broke or stopped
    };
    // Where decoding stood between two blocks units of a scan.
    struct State {
        std::int64_t pos = 0;  // next byte to read; bytes before it are consumed
        std::uint32_t bits = 0;
        int bitCount = 0;
        std::int64_t unit = 0;  // units (MCUs, or blocks of a one-component scan) done
        std::array<int, 4> dc{};
        std::uint32_t eobRun = 0;
        int nextRestart = 0;
        std::int64_t scanHeader = 0;  // where the scan's SOS marker starts
    };

    explicit JpegDecoder(CandidateBytes& bytes) : b_(bytes) {}

    // Decodes from the start of the file. With `recordEvery` > 0 the states at
    // unit ends are kept whenever the consumed bytes cross a multiple of
    // `recordEvery` counted in volume offsets from `origin`.
    Result Run(std::int64_t recordEvery = 0, std::int64_t origin = 0);
    // Resumes from `state` (one of Snapshots()) and stops once the position
    // passes `stopAt` (-1: never) inside the same scan.
    Result Resume(const State& state, std::int64_t stopAt);
    const std::vector<State>& Snapshots() const { return snapshots_; }

  private:
    struct Huffman {
        bool defined = false;
        std::array<std::int32_t, 18> maxCode{};
        std::array<std::int32_t, 17> valOffset{};
        std::array<std::uint8_t, 256> values{};
        std::array<std::uint16_t, 512> fast{};  // (length << 8) | value; 0 = slow path
        // AC tables: a code and the coefficient bits after it, when both fit
        // in the 9 peeked bits: (their length << 8) | value; 0 = the two steps.
        std::array<std::uint16_t, 512> fastAc{};
    };
    struct Component {
        int id = 0, h = 1, v = 1;
        int dcTable = 0, acTable = 0;
    };

    Result Walk(std::int64_t pos, bool resumeScan, std::int64_t stopAt);
    bool ReadFrame(std::int64_t pos, std::int64_t length, bool progressive);
    bool ReadTables(std::int64_t pos, std::int64_t length);
    bool ReadScanHeader(std::int64_t pos, std::int64_t length);
    Result DecodeScan(std::int64_t stopAt);
    Result SkipScanBytes();
    bool DecodeBlock(const Component& c, std::int64_t block);
    bool DecodeRefinement(std::uint64_t& nonzero);
    // Sets up the coefficient history an AC scan of component `index` uses.
    bool StartAcScan(int index);
    int DecodeSymbol(const Huffman& table);
    bool Fill(int count);
    bool Refill(int count);
    int Receive(int count);
    void Record();

    CandidateBytes& b_;
    std::array<Huffman, 8> tables_{};  // 0-3 DC, 4-7 AC
    std::vector<Component> components_;
    int maxH_ = 1, maxV_ = 1;
    std::int64_t width_ = 0, height_ = 0;
    bool progressive_ = false, frameSeen_ = false, unsupported_ = false;
    std::int64_t restartInterval_ = 0;
    std::vector<int> scanComponents_;
    int ss_ = 0, se_ = 63, ah_ = 0, al_ = 0;
    std::int64_t scanUnits_ = 0;
    std::int64_t unitsAcross_ = 0;
    State s_;
    bool markerHit_ = false;
    // The part of the candidate's cached block the bit reader takes bytes from.
    const std::uint8_t* view_ = nullptr;
    std::int64_t viewAt_ = 0, viewLength_ = 0;
    // Progressive AC scans: per component and block, which coefficients are
    // non-zero before the current scan (base) and after it (next); a
    // refinement scan's bits depend on them. resumeBase_ keeps the base of the
    // last AC scan, where a resumed decoding starts from.
    std::vector<std::vector<std::uint64_t>> base_, next_;
    std::vector<std::uint64_t> resumeBase_;
    std::int64_t historyBlocks_ = 0;
    bool refinementUnsupported_ = false;

    std::int64_t recordEvery_ = 0, origin_ = 0, lastCell_ = -1;
    State previous_;
    std::vector<State> snapshots_;
};

}  // namespace tarnwick
