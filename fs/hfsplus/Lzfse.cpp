#include "fs/hfsplus/Lzfse.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>

#include "core/Bytes.h"
#include "fs/hfsplus/BackwardBits.h"
#include "fs/hfsplus/Lzvn.h"

namespace tarnwick {
namespace {

constexpr int kLSymbols = 20, kMSymbols = 20, kDSymbols = 64, kLiteralSymbols = 256;
constexpr int kLStates = 64, kMStates = 64, kDStates = 256, kLiteralStates = 1024;
constexpr int kFreqCount = kLSymbols + kMSymbols + kDSymbols + kLiteralSymbols;
constexpr std::uint32_t kMaxMatches = 10000, kMaxLiterals = 4 * kMaxMatches;
// "bvx2": magic, decoded size, three packed words, then the packed tables.
constexpr std::size_t kV2Fixed = 32;
// "bvx1": seven 32-bit counts, the literal stream's bit count, four literal
// states, the triplet stream's bit count, three states, the four frequency
// tables as 16-bit values (770 bytes), padded to a multiple of four.
constexpr std::size_t kV1Size = 772;

// Extra bits read after each L, M and D symbol; a symbol's base value is the
// previous base plus the previous symbol's range.
constexpr std::array<std::uint8_t, kLSymbols> kLExtra = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                                                         0, 0, 0, 0, 0, 0, 2, 3, 5, 8};
constexpr std::array<std::uint8_t, kMSymbols> kMExtra = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                                                         0, 0, 0, 0, 0, 0, 3, 5, 8, 11};
constexpr std::array<std::uint8_t, kDSymbols> DExtra() {
    std::array<std::uint8_t, kDSymbols> extra{};
    for (int i = 0; i < kDSymbols; ++i) extra[i] = static_cast<std::uint8_t>(i / 4);
    return extra;
}
constexpr std::array<std::uint8_t, kDSymbols> kDExtra = DExtra();

template <std::size_t N>
constexpr std::array<std::int32_t, N> Bases(const std::array<std::uint8_t, N>& extra) {
    std::array<std::int32_t, N> base{};
    for (std::size_t i = 1; i < N; ++i) base[i] = base[i - 1] + (1 << extra[i - 1]);
    return base;
}
constexpr auto kLBase = Bases(kLExtra);
constexpr auto kMBase = Bases(kMExtra);
constexpr auto kDBase = Bases(kDExtra);

struct BlockHeader {
    std::size_t headerSize = 0;
    std::uint32_t rawBytes = 0, literals = 0, matches = 0;
    std::uint64_t literalPayload = 0, lmdPayload = 0;
    int literalBits = 0, lmdBits = 0;
    std::array<std::uint32_t, 4> literalState{};
    std::uint32_t lState = 0, mState = 0, dState = 0;
    std::array<std::uint16_t, kFreqCount> freq{};  // L, M, D, literal tables in turn
};

bool ReadV1(const std::uint8_t* b, std::size_t available, BlockHeader& h) {
    if (available < kV1Size) return false;
    h.headerSize = kV1Size;
    h.rawBytes = Le32(b + 4);
    h.literals = Le32(b + 12);
    h.matches = Le32(b + 16);
    h.literalPayload = Le32(b + 20);
    h.lmdPayload = Le32(b + 24);
    h.literalBits = static_cast<std::int32_t>(Le32(b + 28));
    for (int i = 0; i < 4; ++i) h.literalState[i] = Le16(b + 32 + 2 * i);
    h.lmdBits = static_cast<std::int32_t>(Le32(b + 40));
    h.lState = Le16(b + 44);
    h.mState = Le16(b + 46);
    h.dState = Le16(b + 48);
    for (int i = 0; i < kFreqCount; ++i) h.freq[i] = Le16(b + 50 + 2 * i);
    return true;
}

std::uint32_t Field(std::uint64_t word, int offset, int bits) {
    return static_cast<std::uint32_t>((word >> offset) & ((std::uint64_t{1} << bits) - 1));
}

// One frequency of a packed table: the low five bits of `bits` select a
// code of 2, 3 or 5 bits for the values 0-7, or an escape of 8 bits (8-23)
// or 14 bits (24-1047). Sets `length` to the code's length.
std::uint16_t PackedFrequency(std::uint32_t bits, int& length) {
    static constexpr std::uint8_t kLength[32] = {2, 3, 2, 5, 2, 3, 2, 8, 2, 3, 2, 5, 2, 3, 2, 14,
                                                 2, 3, 2, 5, 2, 3, 2, 8, 2, 3, 2, 5, 2, 3, 2, 14};
    static constexpr std::uint8_t kValue[32] = {0, 2, 1, 4, 0, 3, 1, 0, 0, 2, 1, 5, 0, 3, 1, 0,
                                                0, 2, 1, 6, 0, 3, 1, 0, 0, 2, 1, 7, 0, 3, 1, 0};
    const std::uint32_t low = bits & 31;
    length = kLength[low];
    if (length == 8) return static_cast<std::uint16_t>(8 + ((bits >> 4) & 0x0F));
    if (length == 14) return static_cast<std::uint16_t>(24 + ((bits >> 4) & 0x3FF));
    return kValue[low];
}

bool ReadV2(const std::uint8_t* b, std::size_t available, BlockHeader& h) {
    if (available < kV2Fixed) return false;
    const std::uint64_t v0 = Le64(b + 8), v1 = Le64(b + 16), v2 = Le64(b + 24);
    h.headerSize = Field(v2, 0, 32);
    if (h.headerSize < kV2Fixed || h.headerSize > available) return false;
    h.rawBytes = Le32(b + 4);
    h.literals = Field(v0, 0, 20);
    h.literalPayload = Field(v0, 20, 20);
    h.matches = Field(v0, 40, 20);
    h.literalBits = static_cast<int>(Field(v0, 60, 3)) - 7;
    for (int i = 0; i < 4; ++i) h.literalState[i] = Field(v1, 10 * i, 10);
    h.lmdPayload = Field(v1, 40, 20);
    h.lmdBits = static_cast<int>(Field(v1, 60, 3)) - 7;
    h.lState = Field(v2, 32, 10);
    h.mState = Field(v2, 42, 10);
    h.dState = Field(v2, 52, 10);
    h.freq.fill(0);
    if (h.headerSize == kV2Fixed) return true;  // no tables: nothing is coded
    std::size_t at = kV2Fixed;
    std::uint32_t accum = 0;
    int held = 0;
    for (int i = 0; i < kFreqCount; ++i) {
        while (at < h.headerSize && held + 8 <= 32) {
            accum |= static_cast<std::uint32_t>(b[at++]) << held;
            held += 8;
        }
        int length = 0;
        h.freq[i] = PackedFrequency(accum, length);
        if (length > held) return false;
        accum >>= length;
        held -= length;
    }
    // The tables fill the header to its last byte.
    return held < 8 && at == h.headerSize;
}

bool Sums(const std::uint16_t* freq, int symbols, int states) {
    int sum = 0;
    for (int i = 0; i < symbols; ++i) sum += freq[i];
    return sum <= states;
}

bool Plausible(const BlockHeader& h) {
    if (h.literals > kMaxLiterals || h.literals % 4 != 0 || h.matches > kMaxMatches) return false;
    for (std::uint32_t s : h.literalState)
        if (s >= kLiteralStates) return false;
    if (h.lState >= kLStates || h.mState >= kMStates || h.dState >= kDStates) return false;
    const std::uint16_t* f = h.freq.data();
    return Sums(f, kLSymbols, kLStates) && Sums(f + kLSymbols, kMSymbols, kMStates) &&
           Sums(f + kLSymbols + kMSymbols, kDSymbols, kDStates) &&
           Sums(f + kLSymbols + kMSymbols + kDSymbols, kLiteralSymbols, kLiteralStates);
}

// Spreads the states of a normalised table over its symbols: symbol s owns
// freq[s] consecutive states, each with the bits to read and the base of
// the next state.
template <typename Fill>
void Spread(const std::uint16_t* freq, int symbols, int states, Fill fill) {
    int at = 0;
    for (int s = 0; s < symbols; ++s) {
        const int f = freq[s];
        if (f == 0) continue;
        // The shift that brings f into [states, 2 * states).
        const int k = std::countl_zero(static_cast<unsigned>(f)) -
                      std::countl_zero(static_cast<unsigned>(states));
        const int j0 = ((2 * states) >> k) - f;
        for (int j = 0; j < f; ++j, ++at) {
            if (j < j0)
                fill(at, s, k, ((f + j) << k) - states);
            else
                fill(at, s, k - 1, (j - j0) << (k - 1));
        }
    }
}

struct LiteralEntry {
    std::uint8_t bits = 0, symbol = 0;
    std::int32_t delta = 0;
};

struct ValueEntry {
    std::uint8_t totalBits = 0, valueBits = 0;
    std::int32_t delta = 0, base = 0;
};

template <std::size_t States, std::size_t Symbols>
void BuildValueTable(const std::uint16_t* freq, const std::array<std::uint8_t, Symbols>& extra,
                     const std::array<std::int32_t, Symbols>& base,
                     std::array<ValueEntry, States>& table) {
    table.fill({});
    Spread(freq, static_cast<int>(Symbols), static_cast<int>(States),
           [&](int at, int s, int k, int delta) {
               table[at] = {static_cast<std::uint8_t>(k + extra[s]), extra[s], delta, base[s]};
           });
}

// One L, M or D value; false when the next state is not one of the table's.
template <std::size_t States>
bool DecodeValue(std::uint32_t& state, const std::array<ValueEntry, States>& table,
                 BackwardBits& in, std::int32_t& value) {
    const ValueEntry& e = table[state];
    const std::uint32_t bits = in.Pull(e.totalBits);
    state = static_cast<std::uint32_t>(e.delta) + (bits >> e.valueBits);
    value = e.base + static_cast<std::int32_t>(bits & ((1u << e.valueBits) - 1));
    return state < States && !in.Failed();
}

enum class Step { Done, Malformed, Full };

Step DecodeEntropyBlock(const std::uint8_t* src, std::size_t blockStart, const BlockHeader& h,
                        std::vector<std::uint8_t>& out, std::size_t limit, std::size_t window) {
    if (!Plausible(h)) return Step::Malformed;
    const std::size_t literalStart = blockStart + h.headerSize;
    const std::size_t lmdStart = literalStart + static_cast<std::size_t>(h.literalPayload);
    const std::size_t lmdEnd = lmdStart + static_cast<std::size_t>(h.lmdPayload);

    // The literals: four interleaved streams sharing one table and one bit
    // stream, decoded in turn.
    std::array<LiteralEntry, kLiteralStates> literalTable{};
    Spread(
        h.freq.data() + kLSymbols + kMSymbols + kDSymbols, kLiteralSymbols, kLiteralStates,
        [&](int at, int s, int k, int delta) {
            literalTable[at] = {static_cast<std::uint8_t>(k), static_cast<std::uint8_t>(s), delta};
        });
    std::vector<std::uint8_t> literals(h.literals);
    BackwardBits in;
    // The literal stream may, as the format's own decoder allows, read back
    // into the bytes before its payload; never before the stream's start.
    if (!in.Init(src, 0, lmdStart, h.literalBits)) return Step::Malformed;
    std::array<std::uint32_t, 4> state = h.literalState;
    for (std::uint32_t i = 0; i < h.literals; i += 4) {
        if (!in.Refill()) return Step::Malformed;
        for (int lane = 0; lane < 4; ++lane) {
            const LiteralEntry& e = literalTable[state[lane]];
            literals[i + lane] = e.symbol;
            state[lane] = static_cast<std::uint32_t>(e.delta) + in.Pull(e.bits);
            if (state[lane] >= kLiteralStates) return Step::Malformed;
        }
    }
    if (in.Failed()) return Step::Malformed;

    // The triplets: L literals, then M bytes from D back (D 0: the last D).
    std::array<ValueEntry, kLStates> lTable;
    std::array<ValueEntry, kMStates> mTable;
    std::array<ValueEntry, kDStates> dTable;
    BuildValueTable(h.freq.data(), kLExtra, kLBase, lTable);
    BuildValueTable(h.freq.data() + kLSymbols, kMExtra, kMBase, mTable);
    BuildValueTable(h.freq.data() + kLSymbols + kMSymbols, kDExtra, kDBase, dTable);
    BackwardBits lmd;
    if (!lmd.Init(src, lmdStart, lmdEnd, h.lmdBits)) return Step::Malformed;
    std::uint32_t l = h.lState, m = h.mState, d = h.dState;
    std::size_t literal = 0, distance = 0;
    const std::size_t before = out.size();
    for (std::uint32_t i = 0; i < h.matches; ++i) {
        std::int32_t lValue = 0, mValue = 0, dValue = 0;
        if (!lmd.Refill() || !DecodeValue(l, lTable, lmd, lValue) ||
            !DecodeValue(m, mTable, lmd, mValue) || !DecodeValue(d, dTable, lmd, dValue))
            return Step::Malformed;
        const auto length = static_cast<std::size_t>(lValue);
        const auto match = static_cast<std::size_t>(mValue);
        if (dValue != 0) distance = static_cast<std::size_t>(dValue);
        if (length > literals.size() - literal) return Step::Malformed;
        const std::size_t copied = std::min(length, limit - out.size());
        out.insert(out.end(), literals.begin() + static_cast<std::ptrdiff_t>(literal),
                   literals.begin() + static_cast<std::ptrdiff_t>(literal + copied));
        if (copied < length) return Step::Full;
        literal += length;
        if (match == 0) continue;
        // A match may not reach before the stream's own first byte.
        if (distance == 0 || distance > out.size() - window) return Step::Malformed;
        for (std::size_t j = 0; j < match; ++j) {
            if (out.size() >= limit) return Step::Full;
            out.push_back(out[out.size() - distance]);
        }
    }
    return out.size() - before == h.rawBytes ? Step::Done : Step::Malformed;
}

}  // namespace

LzfseResult LzfseDecode(const std::uint8_t* src, std::size_t count, std::vector<std::uint8_t>& out,
                        std::size_t limit) {
    // Matches may refer back into earlier blocks of the same stream.
    const std::size_t window = out.size();
    limit = std::max(limit, window);  // bytes already there are not this stream's
    std::size_t pos = 0;
    while (pos + 4 <= count) {
        const std::uint8_t* block = src + pos;
        const std::size_t available = count - pos;
        if (std::memcmp(block, "bvx$", 4) == 0) return LzfseResult::Whole;
        if (std::memcmp(block, "bvx-", 4) == 0) {
            if (available < 8) return LzfseResult::Malformed;
            const std::size_t bytes = Le32(block + 4);
            if (bytes > available - 8) return LzfseResult::Malformed;
            const std::size_t copied = std::min(bytes, limit - out.size());
            out.insert(out.end(), block + 8, block + 8 + copied);
            if (copied < bytes) return LzfseResult::Malformed;
            pos += 8 + bytes;
        } else if (std::memcmp(block, "bvxn", 4) == 0) {
            if (available < 12) return LzfseResult::Malformed;
            const std::size_t bytes = Le32(block + 4), payload = Le32(block + 8);
            if (payload > available - 12) return LzfseResult::Malformed;
            const std::size_t before = out.size();
            if (!LzvnDecode(block + 12, payload, out, std::min(limit, before + bytes), window) ||
                out.size() != before + bytes)
                return LzfseResult::Malformed;
            pos += 12 + payload;
        } else if (std::memcmp(block, "bvx1", 4) == 0 || std::memcmp(block, "bvx2", 4) == 0) {
            BlockHeader h;
            const bool read =
                block[3] == '1' ? ReadV1(block, available, h) : ReadV2(block, available, h);
            if (!read || h.literalPayload + h.lmdPayload > available - h.headerSize)
                return LzfseResult::Malformed;
            if (DecodeEntropyBlock(src, pos, h, out, limit, window) != Step::Done)
                return LzfseResult::Malformed;
            pos += h.headerSize + static_cast<std::size_t>(h.literalPayload + h.lmdPayload);
        } else {
            return LzfseResult::Malformed;
        }
    }
    return LzfseResult::Malformed;
}

}  // namespace tarnwick
