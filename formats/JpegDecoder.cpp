/*
 * Checks a JPEG by walking its marker segments and Huffman-decoding each scan's entropy-coded
 * data: no pixels are produced, only whether every unit decodes and the scan ends on a marker. Run
 * resets the decoder and calls Walk, which reads frame, table, restart and scan headers and hands
 * each scan to DecodeScan. DecodeScan decodes unit by unit through DecodeBlock, and DecodeBlock
 * reads bits through Fill and Refill from cached views of the candidate bytes. For progressive AC
 * scans, per-block masks of non-zero coefficients are carried between scans so refinement bits can
 * be counted. With recordEvery > 0, Record keeps states between units, and Resume restarts a scan
 * from one of them after the layout has changed.
 */
#include "formats/JpegDecoder.h"

#include <algorithm>
#include <bit>

namespace tarnwick {
namespace {

// Record keeps at most this many states, dropping the oldest, so only the latest cell crossings of
// a scan can be resumed from.
constexpr std::size_t kMaxSnapshots = 64;
// Blocks whose coefficient history a progressive image may keep (8 bytes each,
// twice, plus one copy of a component): larger images skip the refinement check.
constexpr std::int64_t kMaxHistoryBlocks = std::int64_t{1} << 20;

// RST0 to RST7, expected only inside scan data in sequence; anywhere else they break the walk.
bool IsRestart(std::uint8_t m) {
    return m >= 0xD0 && m <= 0xD7;
}

}  // namespace

// The bit reader's fast paths, inlined into the block decoders: most calls
// find enough bits already there.
inline bool JpegDecoder::Fill(int count) {
    if (s_.bitCount >= count) return true;
    // At most 16 bits are asked for, so at most two bytes are taken: when
    // neither is 0xFF (a stuffed byte or a marker) they go in at once, the
    // same bytes the byte-by-byte loop would take.
    const std::int64_t into = s_.pos - viewAt_;
    // into + 2 < viewLength_ keeps p[0] and p[1] inside the view; once a marker was hit, only the
    // bits already held remain, which Refill reports.
    if (into >= 0 && into + 2 < viewLength_ && !markerHit_) {
        const std::uint8_t* p = view_ + into;
        if (p[0] != 0xFF && p[1] != 0xFF) {
            // Here bitCount < count <= 16, so at most 31 bits are held. Example: 3 bits held and 9
            // asked takes one byte (11 bits); 3 held and 16 asked takes two (19 bits).
            if (s_.bitCount + 8 >= count) {
                s_.bits = (s_.bits << 8) | p[0];
                s_.pos += 1;
                s_.bitCount += 8;
            } else {
                s_.bits = (s_.bits << 16) | (std::uint32_t{p[0]} << 8) | p[1];
                s_.pos += 2;
                s_.bitCount += 16;
            }
            return true;
        }
    }
    return Refill(count);
}

// The next `count` bits, most significant first, as an unsigned value, or -1 when the data stops;
// a count of 0 reads nothing.
inline int JpegDecoder::Receive(int count) {
    if (count == 0) return 0;
    if (!Fill(count)) return -1;
    s_.bitCount -= count;
    return static_cast<int>((s_.bits >> s_.bitCount) & ((1u << count) - 1));
}

inline int JpegDecoder::DecodeSymbol(const Huffman& t) {
    Fill(16);  // may stop early at a marker; the code must fit in what is there
    // The fast table is indexed by the next 9 bits and holds (length << 8) | value for codes of up
    // to 9 bits; a zero entry means a longer code. With fewer than 9 bits held the peek would use
    // bits not there, so the slow path runs.
    if (s_.bitCount >= 9) {
        const std::uint32_t peek = (s_.bits >> (s_.bitCount - 9)) & 511;
        const std::uint16_t fast = t.fast[peek];
        if (fast) {
            s_.bitCount -= fast >> 8;
            return fast & 255;
        }
    }
    // Canonical walk: a code of length l is valid when it is at most maxCode[l], and code +
    // valOffset[l] indexes the values in the order the table listed them.
    std::int32_t code = 0;
    for (int l = 1; l <= 16; ++l) {
        if (s_.bitCount < 1) return -1;
        --s_.bitCount;
        code = (code << 1) | static_cast<std::int32_t>((s_.bits >> s_.bitCount) & 1);
        if (code <= t.maxCode[l]) {
            const int index = code + t.valOffset[l];
            return index >= 0 && index < 256 ? t.values[static_cast<std::size_t>(index)] : -1;
        }
    }
    return -1;
}

// Every per-image member is reset, so one decoder can check several layouts in turn. `origin` sets
// the volume offset the snapshot cells are counted from.
JpegDecoder::Result JpegDecoder::Run(std::int64_t recordEvery, std::int64_t origin) {
    tables_ = {};
    components_.clear();
    frameSeen_ = progressive_ = unsupported_ = false;
    restartInterval_ = 0;
    base_.clear();
    next_.clear();
    resumeBase_.clear();
    historyBlocks_ = 0;
    refinementUnsupported_ = false;
    recordEvery_ = recordEvery;
    origin_ = origin;
    snapshots_.clear();
    s_ = State{};
    viewLength_ = 0;
    if (!b_.Matches(0, "\xFF\xD8")) return {Outcome::Broken, 0};
    return Walk(2, false, -1);
}

// Relies on the frame, tables and coefficient history left by the Run that produced `state`;
// recording is off while resuming. The scan header is read again from its marker's position
// because the layout, and so the bytes there, may have changed.
JpegDecoder::Result JpegDecoder::Resume(const State& state, std::int64_t stopAt) {
    s_ = state;
    markerHit_ = false;
    recordEvery_ = 0;
    viewLength_ = 0;  // the layout may have changed since
    auto length = b_.Be16At(state.scanHeader + 2);
    if (!length || !ReadScanHeader(state.scanHeader + 4, *length - 2))
        return {Outcome::Broken, state.pos};
    // An AC scan's masks are put back to what they were when the scan started, so blocks decoded
    // again start from the same history.
    if (progressive_ && ss_ > 0 && !refinementUnsupported_) {
        const auto c = static_cast<std::size_t>(scanComponents_[0]);
        if (c >= base_.size() || resumeBase_.size() != base_[c].size())
            return {Outcome::Broken, state.pos};
        base_[c] = resumeBase_;
    }
    return Walk(state.pos, true, stopAt);
}

// Each pass handles one marker segment; resumeScan makes the next pass decode a scan's entropy
// data from `pos` instead. Ended is returned only at an end-of-image marker that follows a frame
// and at least one scan.
JpegDecoder::Result JpegDecoder::Walk(std::int64_t pos, bool resumeScan, std::int64_t stopAt) {
    bool scanSeen = resumeScan;
    for (;;) {
        if (resumeScan) {
            resumeScan = false;
            // Scans it cannot decode (unsupported frames, or refinements too large to track) are
            // skipped byte by byte to the next marker.
            const bool opaque = unsupported_ || (progressive_ && ss_ > 0 && refinementUnsupported_);
            Result scan = opaque ? SkipScanBytes() : DecodeScan(stopAt);
            if (scan.outcome != Outcome::Ended) return scan;
            pos = scan.position;
            continue;
        }
        if (!b_.Has(pos, 2) || b_.At(pos) != 0xFF) return {Outcome::Broken, pos};
        const std::uint8_t m = b_.At(pos + 1);
        if (m == 0xFF) {  // fill byte before a marker
            ++pos;
            continue;
        }
        if (m == 0xD9) {
            if (!frameSeen_ || !scanSeen) return {Outcome::Broken, pos};
            return {Outcome::Ended, pos + 2};
        }
        // A stuffed zero, TEM, a second start-of-image or a restart marker cannot begin a segment
        // here.
        if (m == 0x00 || m == 0x01 || m == 0xD8 || IsRestart(m)) return {Outcome::Broken, pos};
        auto length = b_.Be16At(pos + 2);
        // The length counts its own two bytes, and the whole segment must be present. Example: a
        // length of 0x001F gives a 29-byte body starting at pos + 4.
        if (!length || *length < 2 || !b_.Has(pos + 2, *length)) return {Outcome::Broken, pos};
        const std::int64_t body = pos + 4, bodyLength = *length - 2;
        bool ok = true;
        if (m == 0xC0 || m == 0xC1 || m == 0xC2) {
            ok = ReadFrame(body, bodyLength, m == 0xC2);
        } else if ((m >= 0xC3 && m <= 0xCF) && m != 0xC4 && m != 0xC8 && m != 0xCC) {
            // Lossless, hierarchical and arithmetic-coded frames: markers only.
            frameSeen_ = true;
            unsupported_ = true;
        } else if (m == 0xC4) {
            ok = ReadTables(body, bodyLength);
        } else if (m == 0xDD) {
            ok = bodyLength == 2;
            restartInterval_ = ok ? b_.Be16At(body).value_or(0) : 0;
        } else if (m == 0xDA) {
            // Scan state starts over: bits, position, unit counter, EOB run and restart sequence.
            // The header's position is kept so Resume can read it again.
            if (!frameSeen_) return {Outcome::Broken, pos};
            s_ = State{};
            s_.scanHeader = pos;
            s_.pos = body + bodyLength;
            ok = ReadScanHeader(body, bodyLength);
            if (ok && progressive_ && ss_ > 0 && !unsupported_)
                ok = StartAcScan(scanComponents_[0]);
            if (ok) {
                // Snapshots belong to one scan; clearing them keeps Resume from mixing states of
                // different scans, and previous_ lets the scan's start itself be saved.
                snapshots_.clear();
                lastCell_ = -1;
                previous_ = s_;
                resumeScan = true;
                scanSeen = true;
                continue;
            }
        }
        if (!ok) return {Outcome::Broken, pos};
        // Segments not handled above (application data, quantisation tables, comments and others)
        // are passed over by their length.
        pos = body + bodyLength;
    }
}

// Only one frame is accepted. Precisions other than 8 and 12 do not fail the check: they leave the
// image to be followed by its markers only. Example: three components need a body of 6 + 3 * 3 =
// 15 bytes.
bool JpegDecoder::ReadFrame(std::int64_t pos, std::int64_t length, bool progressive) {
    std::uint8_t h[6];
    if (frameSeen_ || length < 6 || !b_.Get(pos, h, 6)) return false;
    height_ = (h[1] << 8) | h[2];
    width_ = (h[3] << 8) | h[4];
    const int count = h[5];
    if (h[0] != 8 && h[0] != 12) unsupported_ = true;
    if (count < 1 || count > 4 || length != 6 + 3 * count || width_ == 0) return false;
    if (height_ == 0) unsupported_ = true;  // the height comes later in a DNL segment
    components_.clear();
    maxH_ = maxV_ = 1;
    for (int i = 0; i < count; ++i) {
        std::uint8_t c[3];
        // Walk has already checked that the whole segment is present, so this read lies inside it.
        b_.Get(pos + 6 + 3 * i, c, 3);
        Component comp;
        comp.id = c[0];
        comp.h = c[1] >> 4;
        comp.v = c[1] & 15;
        if (comp.h < 1 || comp.h > 4 || comp.v < 1 || comp.v > 4 || c[2] > 3) return false;
        maxH_ = std::max(maxH_, comp.h);
        maxV_ = std::max(maxV_, comp.v);
        components_.push_back(comp);
    }
    progressive_ = progressive;
    frameSeen_ = true;
    return true;
}

// A DHT segment may define several tables back to back, each a class/slot byte, 16 per-length
// counts and then the values. DC tables go to slots 0 to 3 and AC tables to 4 to 7; a later
// definition replaces an earlier one.
bool JpegDecoder::ReadTables(std::int64_t pos, std::int64_t length) {
    const std::int64_t end = pos + length;
    while (pos < end) {
        std::uint8_t head[17];
        if (!b_.Get(pos, head, 17)) return false;
        const int kind = head[0] >> 4, slot = head[0] & 15;
        if (kind > 1 || slot > 3) return false;
        int total = 0;
        for (int i = 1; i <= 16; ++i) total += head[i];
        if (total > 256 || pos + 17 + total > end) return false;
        Huffman& t = tables_[static_cast<std::size_t>(kind * 4 + slot)];
        t = Huffman{};
        b_.Get(pos + 17, t.values.data(), total);
        std::int32_t code = 0;
        int k = 0;
        for (int l = 1; l <= 16; ++l) {
            // Codes of one length are consecutive, so code + valOffset[l] gives the value's index.
            // Example: if the first 3-bit code is 4 and 2 values came before it, valOffset[3] = -2
            // and code 4 maps to values[2].
            t.valOffset[l] = k - code;
            for (int i = 0; i < head[l]; ++i, ++k, ++code) {
                // More codes than the length allows: before one is written
                // past the fast table.
                if (code >= (1 << l)) return false;
                // A code of l <= 9 bits fills every 9-bit index it prefixes: 2^(9-l) entries.
                // Example: the 2-bit code 10 fills indices 256 to 383.
                if (l <= 9) {
                    const int shift = 9 - l;
                    for (int f = 0; f < (1 << shift); ++f)
                        t.fast[static_cast<std::size_t>((code << shift) | f)] =
                            static_cast<std::uint16_t>((l << 8) | t.values[k]);
                }
            }
            // -1 when no code has this length, so no code (always >= 0) matches.
            t.maxCode[l] = head[l] ? code - 1 : -1;
            code <<= 1;
        }
        t.maxCode[17] = 0x7FFFFFFF;
        t.defined = true;
        // For AC codes whose code and magnitude bits fit together in 9 bits, one lookup consumes
        // both; the magnitude itself is never needed. size > 0 leaves end-of-block and zero-run
        // codes to the slow path. Example: a 4-bit code with size 3 stores (7 << 8) | rs.
        for (std::size_t peek = 0; peek < t.fast.size(); ++peek) {
            const int bits = t.fast[peek] >> 8, rs = t.fast[peek] & 255, size = rs & 15;
            if (kind == 1 && bits > 0 && size > 0 && bits + size <= 9)
                t.fastAc[peek] = static_cast<std::uint16_t>(((bits + size) << 8) | rs);
        }
        pos += 17 + total;
    }
    return true;
}

bool JpegDecoder::ReadScanHeader(std::int64_t pos, std::int64_t length) {
    if (length < 1) return false;
    const int count = b_.At(pos);
    // Example: three components need a body of 4 + 2 * 3 = 10 bytes.
    if (count < 1 || count > 4 || length != 4 + 2 * count) return false;
    scanComponents_.clear();
    for (int i = 0; i < count; ++i) {
        const int id = b_.At(pos + 1 + 2 * i), tables = b_.At(pos + 2 + 2 * i);
        auto it = std::find_if(components_.begin(), components_.end(),
                               [id](const Component& c) { return c.id == id; });
        if (it == components_.end() || (tables >> 4) > 3 || (tables & 15) > 3) return false;
        it->dcTable = tables >> 4;
        it->acTable = tables & 15;
        scanComponents_.push_back(static_cast<int>(it - components_.begin()));
    }
    ss_ = b_.At(pos + 1 + 2 * count);
    se_ = b_.At(pos + 2 + 2 * count);
    ah_ = b_.At(pos + 3 + 2 * count) >> 4;
    al_ = b_.At(pos + 3 + 2 * count) & 15;
    if (ss_ > 63 || se_ > 63 || ss_ > se_) return false;
    // Sequential scans cover all 64 coefficients; progressive AC scans cover one component.
    if (!progressive_ && (ss_ != 0 || se_ != 63)) return false;
    if (progressive_ && ss_ > 0 && count != 1) return false;
    // Interleaved scans count MCUs, while single-component scans count that component's own 8x8
    // blocks. Example: width 100, maxH 2, component h 1 gives w = 50 and 7 blocks across; mcusX is
    // also 7.
    const std::int64_t mcusX = (width_ + 8 * maxH_ - 1) / (8 * maxH_);
    const std::int64_t mcusY = (height_ + 8 * maxV_ - 1) / (8 * maxV_);
    if (count == 1) {
        const Component& c = components_[static_cast<std::size_t>(scanComponents_[0])];
        const std::int64_t w = (width_ * c.h + maxH_ - 1) / maxH_,
                           hgt = (height_ * c.v + maxV_ - 1) / maxV_;
        unitsAcross_ = (w + 7) / 8;
        scanUnits_ = unitsAcross_ * ((hgt + 7) / 8);
    } else {
        unitsAcross_ = mcusX;
        scanUnits_ = mcusX * mcusY;
    }
    // The tables this scan decodes with must exist.
    if (!unsupported_ && !(progressive_ && ss_ > 0 && ah_ > 0)) {
        for (int index : scanComponents_) {
            const Component& c = components_[static_cast<std::size_t>(index)];
            if (ss_ == 0 && ah_ == 0 && !tables_[static_cast<std::size_t>(c.dcTable)].defined)
                return false;
            if (se_ > 0 && ss_ > 0 && !tables_[static_cast<std::size_t>(4 + c.acTable)].defined)
                return false;
            if (!progressive_ && !tables_[static_cast<std::size_t>(4 + c.acTable)].defined)
                return false;
        }
    }
    return true;
}

// next_ holds, per block, a 64-bit mask of the coefficients known to be non-zero. At each AC
// scan's start base_ takes a copy (what earlier scans established) and the scan writes its updates
// into next_. Past kMaxHistoryBlocks in total, refinement tracking stops for the image.
bool JpegDecoder::StartAcScan(int index) {
    if (refinementUnsupported_) return true;
    const auto c = static_cast<std::size_t>(index);
    if (base_.size() < components_.size()) {
        base_.resize(components_.size());
        next_.resize(components_.size());
    }
    if (next_[c].empty()) {
        if (historyBlocks_ + scanUnits_ > kMaxHistoryBlocks) {
            refinementUnsupported_ = true;  // too large to follow: markers only
            return true;
        }
        historyBlocks_ += scanUnits_;
        next_[c].assign(static_cast<std::size_t>(scanUnits_), 0);
    }
    // A component's block count must match between scans.
    if (next_[c].size() != static_cast<std::size_t>(scanUnits_)) return false;
    base_[c] = next_[c];
    if (recordEvery_ > 0) resumeBase_ = base_[c];
    return true;
}

// An AC refinement block: each symbol either brings one new coefficient of magnitude 1 (size 1,
// with a sign bit) or starts an EOB run. Every coefficient already non-zero that is passed costs
// one correction bit.
bool JpegDecoder::DecodeRefinement(std::uint64_t& nonzero) {
    const Huffman& ac = tables_[static_cast<std::size_t>(
        4 + components_[static_cast<std::size_t>(scanComponents_[0])].acTable)];
    int k = ss_;
    if (s_.eobRun == 0) {
        for (; k <= se_;) {
            const int rs = DecodeSymbol(ac);
            if (rs < 0) return false;
            int r = rs >> 4;
            const int size = rs & 15;
            bool added = false;
            if (size != 0) {
                if (size != 1 || Receive(1) < 0) return false;
                added = true;
            } else if (r != 15) {
                const int extra = Receive(r);
                if (extra < 0) return false;
                // The run counts this block too and is decremented below. Example: r = 2 and extra
                // 1 give 5 blocks, this one and 4 more.
                s_.eobRun = (1u << r) + static_cast<std::uint32_t>(extra);
                break;
            }
            // Correction bits for coefficients already non-zero; r zeros skipped.
            do {
                // Zero-history coefficients use up the run r; the loop stops at the next zero one
                // after that, which is where a new coefficient lands.
                if ((nonzero >> k) & 1) {
                    if (Receive(1) < 0) return false;
                } else {
                    if (r == 0) break;
                    --r;
                }
                ++k;
            } while (k <= se_);
            if (added) {
                if (k > se_) return false;
                nonzero |= std::uint64_t{1} << k;
            }
            ++k;
        }
    }
    if (s_.eobRun > 0) {
        // One correction bit per coefficient from k on that is already
        // non-zero: taken together (the bits themselves are not needed).
        const std::uint64_t upTo =
            se_ >= 63 ? ~std::uint64_t{0} : (std::uint64_t{1} << (se_ + 1)) - 1;
        const std::uint64_t from = k > 63 ? 0 : ~((std::uint64_t{1} << k) - 1);
        for (int bits = std::popcount(nonzero & upTo & from); bits > 0; bits -= 16)
            if (Receive(std::min(bits, 16)) < 0) return false;
        --s_.eobRun;
    }
    return true;
}

// Slow path: 0xFF 0x00 yields a data byte 0xFF, and 0xFF followed by anything else is a marker.
// markerHit_ then stops every later refill until a scan or restart clears it.
bool JpegDecoder::Refill(int count) {
    // The hot loop works on copies: stores through the byte pointer could
    // otherwise alias the state and force it back to memory on every byte.
    std::int64_t pos = s_.pos;
    std::uint32_t bits = s_.bits;
    int bitCount = s_.bitCount;
    bool ok = true;
    while (bitCount < count) {
        if (markerHit_) {
            ok = false;
            break;
        }
        // Bytes come from a view of the cached block while it lasts.
        if (pos < viewAt_ || pos + 1 >= viewAt_ + viewLength_) {
            if (!b_.Has(pos, 1)) {
                ok = false;
                break;
            }
            viewAt_ = pos;
            view_ = b_.View(pos, viewLength_);
            if (viewLength_ < 2) {  // the block's last byte: the slow way
                viewLength_ = 0;
                const std::uint8_t byte = b_.At(pos);
                if (byte == 0xFF) {
                    if (!b_.Has(pos + 1, 1)) {
                        ok = false;
                        break;
                    }
                    if (b_.At(pos + 1) != 0x00) {
                        markerHit_ = true;
                        ok = false;
                        break;
                    }
                    pos += 2;
                } else {
                    ++pos;
                }
                bits = (bits << 8) | byte;
                bitCount += 8;
                continue;
            }
        }
        const std::uint8_t* p = view_ + (pos - viewAt_);
        const std::uint8_t byte = p[0];
        if (byte == 0xFF) {
            if (p[1] != 0x00) {
                markerHit_ = true;
                ok = false;
                break;
            }
            pos += 2;
        } else {
            ++pos;
        }
        bits = (bits << 8) | byte;
        bitCount += 8;
    }
    s_.pos = pos;
    s_.bits = bits;
    s_.bitCount = bitCount;
    return ok;
}

// Decodes one block's Huffman data without keeping values: it fails when a symbol is invalid, bits
// run out or a coefficient falls past the band. `block` matters only for the history, which exists
// only in single-component AC scans, so interleaved scans pass 0.
bool JpegDecoder::DecodeBlock(const Component& c, std::int64_t block) {
    std::uint64_t* history = nullptr;
    if (progressive_ && ss_ > 0 && !refinementUnsupported_) {
        const auto index = static_cast<std::size_t>(scanComponents_[0]);
        const auto at = static_cast<std::size_t>(block);
        if (index >= base_.size() || at >= base_[index].size()) return false;
        std::uint64_t nonzero = base_[index][at];
        if (ah_ > 0) {
            if (!DecodeRefinement(nonzero)) return false;
            next_[index][at] = nonzero;
            return true;
        }
        // A first AC scan starts the block's mask from the earlier history and adds each
        // coefficient it makes non-zero.
        history = &next_[index][at];
        *history = nonzero;
    }
    if (ss_ == 0) {
        if (ah_ > 0) return Receive(1) >= 0;  // DC refinement: one bit
        const int size = DecodeSymbol(tables_[static_cast<std::size_t>(c.dcTable)]);
        if (size < 0 || size > 11 || Receive(size) < 0) return false;
        // Progressive DC scans carry no AC coefficients.
        if (progressive_) return true;
    }
    const Huffman& ac = tables_[static_cast<std::size_t>(4 + c.acTable)];
    const int first = std::max(ss_, 1), last = progressive_ ? se_ : 63;
    // A block inside an EOB run holds nothing in this band.
    if (progressive_ && s_.eobRun > 0) {
        --s_.eobRun;
        return true;
    }
    for (int k = first; k <= last;) {
        // Most coefficients: code and value bits in one look.
        Fill(16);
        if (s_.bitCount >= 9) {
            const std::uint16_t both = ac.fastAc[(s_.bits >> (s_.bitCount - 9)) & 511];
            if (both) {
                k += (both & 255) >> 4;
                if (k > last) return false;
                s_.bitCount -= both >> 8;
                if (history) *history |= std::uint64_t{1} << k;
                ++k;
                continue;
            }
        }
        const int rs = DecodeSymbol(ac);
        if (rs < 0) return false;
        const int r = rs >> 4, size = rs & 15;
        if (size == 0) {
            if (r == 15) {
                k += 16;
                continue;
            }
            if (progressive_) {
                const int extra = Receive(r);
                if (extra < 0) return false;
                // The run includes this block, hence the - 1. Example: r = 0 gives a run of 0
                // further blocks. In sequential scans end-of-block simply ends this block.
                s_.eobRun = (1u << r) + static_cast<std::uint32_t>(extra) - 1;
            }
            return true;
        }
        k += r;
        if (k > last || Receive(size) < 0) return false;
        if (history) *history |= std::uint64_t{1} << k;
        ++k;
    }
    return true;
}

// Cells are recordEvery_-sized steps of volume offsets counted from origin_, taken at the last
// consumed byte. When a unit ends in a new cell, the state after the previous unit, the last one
// in the old cell, is saved. Example: with recordEvery 4096, units ending at 8190 and then 8200
// save the state at 8190.
void JpegDecoder::Record() {
    const std::int64_t cell =
        (b_.Physical(std::max<std::int64_t>(s_.pos - 1, 0)) - origin_) / recordEvery_;
    if (cell != lastCell_ && lastCell_ >= 0) {
        snapshots_.push_back(previous_);
        if (snapshots_.size() > kMaxSnapshots) snapshots_.erase(snapshots_.begin());
    }
    lastCell_ = cell;
    previous_ = s_;
}

JpegDecoder::Result JpegDecoder::DecodeScan(std::int64_t stopAt) {
    markerHit_ = false;
    viewLength_ = 0;  // other reads since may have replaced the cached block
    // Where the data broke, the last state between units is a place to resume
    // from too (the break may be at the very next cluster boundary).
    auto broken = [this](std::int64_t pos) {
        if (recordEvery_ > 0 && (snapshots_.empty() || snapshots_.back().pos != previous_.pos))
            snapshots_.push_back(previous_);
        return Result{Outcome::Broken, pos};
    };
    while (s_.unit < scanUnits_) {
        // Resumed trials stop here once they pass stopAt, bounding the work one trial costs.
        if (stopAt >= 0 && s_.pos > stopAt) return {Outcome::Stopped, s_.pos};
        if (scanComponents_.size() == 1) {
            if (!DecodeBlock(components_[static_cast<std::size_t>(scanComponents_[0])], s_.unit))
                return broken(s_.pos);
        } else {
            for (int index : scanComponents_) {
                const Component& c = components_[static_cast<std::size_t>(index)];
                // An interleaved MCU holds h * v blocks of each component in order.
                for (int n = 0; n < c.h * c.v; ++n)
                    if (!DecodeBlock(c, 0)) return broken(s_.pos);
            }
        }
        ++s_.unit;
        // A restart marker follows every restartInterval_ units but not the last one, numbered D0
        // to D7 in a cycle. Example: an interval of 4 expects D0 after unit 4 and D1 after unit 8.
        if (restartInterval_ > 0 && s_.unit % restartInterval_ == 0 && s_.unit < scanUnits_) {
            // Byte-aligned restart marker in sequence; predictions start over.
            s_.bits = 0;
            s_.bitCount = 0;
            markerHit_ = false;
            if (!b_.Has(s_.pos, 2) || b_.At(s_.pos) != 0xFF ||
                b_.At(s_.pos + 1) != 0xD0 + s_.nextRestart)
                return broken(s_.pos);
            s_.pos += 2;
            viewLength_ = 0;
            s_.nextRestart = (s_.nextRestart + 1) & 7;
            s_.dc = {};
            s_.eobRun = 0;
        }
        if (recordEvery_ > 0) Record();
    }
    // The scan ends exactly here: what follows is a marker.
    s_.bits = 0;
    s_.bitCount = 0;
    markerHit_ = false;
    std::int64_t pos = s_.pos;
    if (!b_.Has(pos, 2) || b_.At(pos) != 0xFF) return broken(pos);
    const std::uint8_t next = b_.At(pos + 1);
    // A stuffed zero or restart marker here means data goes on past the units the header allows.
    if (next == 0x00 || IsRestart(next)) return broken(pos);
    return {Outcome::Ended, pos};
}

// For scans it cannot decode: the first 0xFF followed by something other than a stuffed zero,
// restart marker or fill byte ends the scan. With no such marker in the bytes, the result is
// Broken at their end.
JpegDecoder::Result JpegDecoder::SkipScanBytes() {
    for (std::int64_t pos = s_.pos;;) {
        pos = b_.FindByte(0xFF, pos);
        if (pos < 0 || !b_.Has(pos, 2)) return {Outcome::Broken, b_.size()};
        const std::uint8_t next = b_.At(pos + 1);
        if (next == 0x00 || IsRestart(next)) {
            pos += 2;
        } else if (next == 0xFF) {
            ++pos;
        } else {
            return {Outcome::Ended, pos};
        }
    }
}

}  // namespace tarnwick
