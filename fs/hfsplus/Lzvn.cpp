/*
 * Decodes LZVN one opcode byte at a time. Each opcode is classified by its value range and turned
 * into a literal count, a match length and sometimes a new distance. The literals are then copied
 * from the input, and the match is copied from earlier output. The distance survives from one
 * opcode to the next, so previous-distance and match-only opcodes reuse the last one set. Every
 * operand read, output byte and match distance is checked before use.
 */
#include "fs/hfsplus/Lzvn.h"

#include <algorithm>

#include "core/Bytes.h"

namespace tarnwick {
namespace {

enum class Op {
    SmallDistance,
    MediumDistance,
    LargeDistance,
    PreviousDistance,
    SmallLiteral,
    LargeLiteral,
    SmallMatch,
    LargeMatch,
    EndOfStream,
    Nop,
    Undefined
};

// The tests must run in this order because the ranges overlap in their low bits. For example, 0xA7
// is medium-distance and 0xE6 a small literal, though their low three bits alone would make them
// large-distance and previous-distance. Only opcodes below 0x70, from 0x80 to 0x9F and from 0xC0
// to 0xCF reach the switch.
Op Classify(std::uint8_t op) {
    if (op >= 0xF1) return Op::SmallMatch;
    if (op == 0xF0) return Op::LargeMatch;
    if (op >= 0xE1) return Op::SmallLiteral;
    if (op == 0xE0) return Op::LargeLiteral;
    if ((op >= 0x70 && op <= 0x7F) || (op >= 0xD0 && op <= 0xDF)) return Op::Undefined;
    if (op >= 0xA0 && op <= 0xBF) return Op::MediumDistance;
    switch (op & 7) {
        case 7:
            return Op::LargeDistance;
        case 6:
            if (op == 0x06) return Op::EndOfStream;
            if (op == 0x0E || op == 0x16) return Op::Nop;
            if (op < 0x40) return Op::Undefined;
            return Op::PreviousDistance;
        default:
            return Op::SmallDistance;
    }
}

}  // namespace

bool LzvnDecode(const std::uint8_t* src, std::size_t count, std::vector<std::uint8_t>& out,
                std::size_t limit, std::size_t windowStart) {
    // Clamped so that out.size() - start below cannot wrap when windowStart lies past the output.
    const std::size_t start = std::min(windowStart, out.size());
    std::size_t pos = 0;
    // Starts at zero, so a match that reuses the previous distance before any distance was set
    // fails the distance check.
    std::size_t distance = 0;
    while (pos < count) {
        const std::uint8_t op = src[pos];
        std::size_t opLength = 1, literal = 0, match = 0;
        bool hasMatch = true;
        switch (Classify(op)) {
            case Op::SmallDistance:
                opLength = 2;
                literal = op >> 6;
                match = ((op >> 3) & 7) + 3;
                if (pos + 1 >= count) return false;
                // Example: 0x4A followed by 0x10 gives 1 literal, a match of 4 and a distance of
                // (2 << 8) | 0x10 = 528.
                distance = (static_cast<std::size_t>(op & 7) << 8) | src[pos + 1];
                break;
            case Op::MediumDistance: {
                opLength = 3;
                literal = (op >> 3) & 3;
                if (pos + 2 >= count) return false;
                const std::uint16_t rest = Le16(src + pos + 1);
                // Three bits from the opcode and two from the operand give matches of 3 to 34; the
                // operand's other 14 bits are the distance.
                match = ((static_cast<std::size_t>(op & 7) << 2) | (rest & 3)) + 3;
                distance = rest >> 2;
                break;
            }
            case Op::LargeDistance:
                opLength = 3;
                literal = op >> 6;
                match = ((op >> 3) & 7) + 3;
                if (pos + 2 >= count) return false;
                distance = Le16(src + pos + 1);
                break;
            case Op::PreviousDistance:
                literal = op >> 6;
                match = ((op >> 3) & 7) + 3;
                break;
            case Op::SmallLiteral:
                literal = op & 0x0F;
                hasMatch = false;
                break;
            case Op::LargeLiteral:
                opLength = 2;
                if (pos + 1 >= count) return false;
                literal = static_cast<std::size_t>(src[pos + 1]) + 16;
                hasMatch = false;
                break;
            case Op::SmallMatch:
                match = op & 0x0F;
                break;
            case Op::LargeMatch:
                opLength = 2;
                if (pos + 1 >= count) return false;
                match = static_cast<std::size_t>(src[pos + 1]) + 16;
                break;
            case Op::Nop:
                ++pos;
                continue;
            case Op::EndOfStream:
                // The end opcode and its seven padding bytes must all be present in the input.
                return pos + 8 <= count;
            case Op::Undefined:
                return false;
        }
        pos += opLength;
        if (pos + literal > count) return false;
        for (std::size_t i = 0; i < literal; ++i) {
            if (out.size() >= limit) return false;
            out.push_back(src[pos + i]);
        }
        pos += literal;
        if (!hasMatch || match == 0) continue;
        // A match may not reach before the stream's own first byte.
        if (distance == 0 || distance > out.size() - start) return false;
        for (std::size_t i = 0; i < match; ++i) {
            if (out.size() >= limit) return false;
            // Copied one byte at a time, so a distance shorter than the match repeats the bytes
            // just written.
            out.push_back(out[out.size() - distance]);
        }
    }
    return false;
}

}  // namespace tarnwick
