// The Base64 tables of RFC 2045 shared by the encoders and the lenient decoder:
// the alphabet, the 80-entry reverse table indexed from "+", and the wider
// tables derived from them at compile time for the table-driven loops.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

namespace Korvel::Base64Tables {

inline constexpr std::string_view kAlphabet =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
inline constexpr char kPad = '=';

/// Characters of one output line of every Base64 encoder, and the input bytes they hold.
inline constexpr int kLineChars = 76;
inline constexpr int kLineGroups = kLineChars / 4;
inline constexpr int kLineBytes = kLineGroups * 3;

/// The value of a byte that is not a Base64 character.
inline constexpr uint8_t kNoValue = 0xFF;

/// First character covered by the reverse table ("+") and the table's size ("+" .. "z").
inline constexpr int kRevFirst = '+';
inline constexpr int kRevSize = 80;

constexpr std::array<char, 64> MakeEncodingTable() {
    std::array<char, 64> table{};
    for (size_t i = 0; i < table.size(); ++i) {
        table[i] = kAlphabet[i];
    }
    return table;
}

/// Value of a character of the alphabet, or kNoValue.
constexpr uint8_t ValueOf(unsigned char c) {
    for (size_t i = 0; i < kAlphabet.size(); ++i) {
        if (static_cast<unsigned char>(kAlphabet[i]) == c) {
            return static_cast<uint8_t>(i);
        }
    }
    return kNoValue;
}

constexpr std::array<uint8_t, kRevSize> MakeRevTable() {
    std::array<uint8_t, kRevSize> table{};
    for (int i = 0; i < kRevSize; ++i) {
        table[i] = ValueOf(static_cast<unsigned char>(kRevFirst + i));
    }
    return table;
}

/// chBase64RevTbl: the value of each character from "+" (43) to "z" (122); 0xFF
/// for the non-alphabet positions ("," "-" "." ":" to "@" "[" to "`" and "=").
inline constexpr std::array<uint8_t, kRevSize> chBase64RevTbl = MakeRevTable();

/// The reverse table widened to every byte value: a byte outside "+" .. "z"
/// counts as 0xFF like the non-alphabet bytes inside that range.
constexpr std::array<uint8_t, 256> MakeValueTable() {
    std::array<uint8_t, 256> table{};
    for (int c = 0; c < 256; ++c) {
        const int index = c - kRevFirst;
        table[c] = (index >= 0 && index < kRevSize) ? chBase64RevTbl[index] : kNoValue;
    }
    return table;
}
inline constexpr std::array<uint8_t, 256> kValue = MakeValueTable();

/// 1 for the bytes at which the decoder starts a quartet: the alphabet and "=".
constexpr std::array<uint8_t, 256> MakeQuartetStartTable() {
    std::array<uint8_t, 256> table{};
    for (int c = 0; c < 256; ++c) {
        table[c] = (kValue[c] != kNoValue || c == kPad) ? 1 : 0;
    }
    return table;
}
inline constexpr std::array<uint8_t, 256> kStartsQuartet = MakeQuartetStartTable();

/// Decoding tables for a quartet of four alphabet characters: OR-ing the entries
/// of its four characters gives the three bytes in memory order (little-endian
/// word, lowest byte first). A character outside the alphabet ("=" included)
/// sets kBadQuartet, so one test sends the quartet to the careful path.
inline constexpr uint32_t kBadQuartet = 0x01000000U;
enum class QuartetSlot { First, Second, Third, Fourth };
constexpr uint32_t SlotBits(QuartetSlot slot, uint32_t v) {
    switch (slot) {
        case QuartetSlot::First:
            return v << 2;
        case QuartetSlot::Second:
            return (v >> 4) | ((v & 0x0F) << 12);
        case QuartetSlot::Third:
            return ((v >> 2) << 8) | ((v & 0x03) << 22);
        case QuartetSlot::Fourth:
            return v << 16;
    }
    return 0;
}
constexpr std::array<uint32_t, 256> MakeSlotTable(QuartetSlot slot) {
    std::array<uint32_t, 256> table{};
    for (int c = 0; c < 256; ++c) {
        const uint8_t v = (c == kPad) ? kNoValue : kValue[c];
        table[c] = (v == kNoValue) ? kBadQuartet : SlotBits(slot, v);
    }
    return table;
}
inline constexpr std::array<uint32_t, 256> kSlot0 = MakeSlotTable(QuartetSlot::First);
inline constexpr std::array<uint32_t, 256> kSlot1 = MakeSlotTable(QuartetSlot::Second);
inline constexpr std::array<uint32_t, 256> kSlot2 = MakeSlotTable(QuartetSlot::Third);
inline constexpr std::array<uint32_t, 256> kSlot3 = MakeSlotTable(QuartetSlot::Fourth);

/// Two alphabet characters for each 12-bit value, first character in the low
/// byte, so that one 16-bit store writes them in order.
constexpr std::array<uint16_t, 4096> MakePairTable() {
    std::array<uint16_t, 4096> table{};
    for (int v = 0; v < 4096; ++v) {
        const auto hi = static_cast<unsigned char>(kAlphabet[v >> 6]);
        const auto lo = static_cast<unsigned char>(kAlphabet[v & 0x3F]);
        table[v] = static_cast<uint16_t>(hi | (lo << 8));
    }
    return table;
}
inline constexpr std::array<uint16_t, 4096> kPair = MakePairTable();

}  // namespace Korvel::Base64Tables
