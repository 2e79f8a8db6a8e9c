// Byte classes and code tables of the Shift-JIS <-> ISO-2022-JP converters and the
// half-width katakana widening (RFC 1468). Internal to the codec; every table is
// built at compile time from the arithmetic mapping and `mtable`.
#pragma once

#include <array>
#include <cstdint>

namespace Korvel::Japanese {

inline constexpr unsigned char kEsc = 0x1B;

/// Shift-JIS lead bytes as the converters see them: 0x81-0x9F and 0xE0-0xEF.
constexpr bool IsConverterLead(unsigned char c) {
    return (c >= 0x81 && c <= 0x9F) || (c >= 0xE0 && c <= 0xEF);
}
/// Trail bytes of the SJIS -> JIS converters: 0x40-0xFC, 0x7F included.
constexpr bool IsConverterTrail(unsigned char c) {
    return c >= 0x40 && c <= 0xFC;
}
/// Half-width katakana, voiced marks included: 0xA1-0xDF.
constexpr bool IsHalfWidthKana(unsigned char c) {
    return c >= 0xA1 && c <= 0xDF;
}
/// A byte of a JIS X 0208 pair in ISO-2022-JP: 0x21-0x7E.
constexpr bool IsJisByte(unsigned char c) {
    return c >= 0x21 && c <= 0x7E;
}

inline constexpr unsigned char kVoicedMark = 0xDE;
inline constexpr unsigned char kSemiVoicedMark = 0xDF;
inline constexpr unsigned char kFirstKana = 0xA1;
inline constexpr int kKanaCount = 63;

/// Full-width Shift-JIS form of each half-width katakana byte, indexed by (byte - 0xA1).
inline constexpr std::array<std::array<int, 2>, kKanaCount> mtable{{
    {0x81, 0x42}, {0x81, 0x75}, {0x81, 0x76}, {0x81, 0x41}, {0x81, 0x45}, {0x83, 0x92},
    {0x83, 0x40}, {0x83, 0x42}, {0x83, 0x44}, {0x83, 0x46}, {0x83, 0x48}, {0x83, 0x83},
    {0x83, 0x85}, {0x83, 0x87}, {0x83, 0x62}, {0x81, 0x5B}, {0x83, 0x41}, {0x83, 0x43},
    {0x83, 0x45}, {0x83, 0x47}, {0x83, 0x49}, {0x83, 0x4A}, {0x83, 0x4C}, {0x83, 0x4E},
    {0x83, 0x50}, {0x83, 0x52}, {0x83, 0x54}, {0x83, 0x56}, {0x83, 0x58}, {0x83, 0x5A},
    {0x83, 0x5C}, {0x83, 0x5E}, {0x83, 0x60}, {0x83, 0x63}, {0x83, 0x65}, {0x83, 0x67},
    {0x83, 0x69}, {0x83, 0x6A}, {0x83, 0x6B}, {0x83, 0x6C}, {0x83, 0x6D}, {0x83, 0x6E},
    {0x83, 0x71}, {0x83, 0x74}, {0x83, 0x77}, {0x83, 0x7A}, {0x83, 0x7D}, {0x83, 0x7E},
    {0x83, 0x80}, {0x83, 0x81}, {0x83, 0x82}, {0x83, 0x84}, {0x83, 0x86}, {0x83, 0x88},
    {0x83, 0x89}, {0x83, 0x8A}, {0x83, 0x8B}, {0x83, 0x8C}, {0x83, 0x8D}, {0x83, 0x8F},
    {0x83, 0x93}, {0x81, 0x4A}, {0x81, 0x4B},
}};

/// A double-byte character as two bytes packed high-first; 0 means "none".
using Pair = uint16_t;

constexpr Pair MakePair(unsigned hi, unsigned lo) {
    return static_cast<Pair>((hi << 8) | lo);
}
constexpr unsigned char High(Pair p) {
    return static_cast<unsigned char>(p >> 8);
}
constexpr unsigned char Low(Pair p) {
    return static_cast<unsigned char>(p & 0xFF);
}

/// Shift-JIS (s1, s2) to JIS X 0208 (j1, j2).
constexpr Pair SjisToJis(unsigned s1, unsigned s2) {
    const unsigned j1 = 2 * (s1 - (s1 < 0xA0 ? 0x70 : 0xB0)) - (s2 < 0x9F ? 1 : 0);
    const unsigned j2 = s2 - (s2 >= 0x9F ? 0x7E : (s2 > 0x7F ? 0x20 : 0x1F));
    return MakePair(j1 & 0xFF, j2 & 0xFF);
}

/// JIS X 0208 (j1, j2) to Shift-JIS (s1, s2).
constexpr Pair JisToSjis(unsigned j1, unsigned j2) {
    const unsigned s1 = (j1 + 1) / 2 + (j1 < 0x5F ? 0x70 : 0xB0);
    const unsigned s2 = j2 + ((j1 & 1) != 0 ? (j2 > 0x5F ? 0x20 : 0x1F) : 0x7E);
    return MakePair(s1 & 0xFF, s2 & 0xFF);
}

/// The voiced form of a widened kana, or 0 when the kana takes no voiced mark:
/// カ-ト and ハ-ホ raise the trail byte by one, ウ becomes ヴ (83 94).
constexpr Pair VoicedSjis(unsigned char kana) {
    const bool takesMark =
        (kana >= 0xB6 && kana <= 0xC4) || (kana >= 0xCA && kana <= 0xCE) || kana == 0xB3;
    if (!takesMark) {
        return 0;
    }
    const auto& base = mtable[kana - kFirstKana];
    const unsigned lo = static_cast<unsigned>(base[1]);
    if (base[0] == 0x83 && lo == 0x45) {
        return MakePair(0x83, 0x94);
    }
    if ((lo >= 0x4A && lo <= 0x67) || (lo >= 0x6E && lo <= 0x7A)) {
        return MakePair(static_cast<unsigned>(base[0]), lo + 1);
    }
    return MakePair(static_cast<unsigned>(base[0]), lo);
}

/// The semi-voiced form (ハ-ホ raise the trail byte by two), or 0.
constexpr Pair SemiVoicedSjis(unsigned char kana) {
    if (kana < 0xCA || kana > 0xCE) {
        return 0;
    }
    const auto& base = mtable[kana - kFirstKana];
    return MakePair(static_cast<unsigned>(base[0]), static_cast<unsigned>(base[1]) + 2);
}

/// Widening of every kana byte, in Shift-JIS and in JIS: the plain form, the form
/// with a following voiced mark and with a semi-voiced mark (0 when not combinable).
struct KanaForms {
    std::array<Pair, kKanaCount> plain{};
    std::array<Pair, kKanaCount> voiced{};
    std::array<Pair, kKanaCount> semiVoiced{};
};

constexpr KanaForms MakeSjisKanaForms() {
    KanaForms f;
    for (int i = 0; i < kKanaCount; ++i) {
        const auto kana = static_cast<unsigned char>(kFirstKana + i);
        f.plain[i] =
            MakePair(static_cast<unsigned>(mtable[i][0]), static_cast<unsigned>(mtable[i][1]));
        f.voiced[i] = VoicedSjis(kana);
        f.semiVoiced[i] = SemiVoicedSjis(kana);
    }
    return f;
}

constexpr Pair ToJis(Pair sjis) {
    return sjis == 0 ? Pair{0} : SjisToJis(High(sjis), Low(sjis));
}

constexpr KanaForms MakeJisKanaForms() {
    KanaForms f = MakeSjisKanaForms();
    for (int i = 0; i < kKanaCount; ++i) {
        f.plain[i] = ToJis(f.plain[i]);
        f.voiced[i] = ToJis(f.voiced[i]);
        f.semiVoiced[i] = ToJis(f.semiVoiced[i]);
    }
    return f;
}

inline constexpr KanaForms kSjisKana = MakeSjisKanaForms();
inline constexpr KanaForms kJisKana = MakeJisKanaForms();

/// Widens the kana at `p` (p[0] in 0xA1-0xDF) with the given forms; `consumed`
/// becomes 2 when a following mark was combined, else 1. Never reads past a
/// terminating zero byte at p[1].
inline Pair WidenKana(const KanaForms& forms, const unsigned char* p, int& consumed) {
    const int i = p[0] - kFirstKana;
    if (p[1] == kVoicedMark && forms.voiced[i] != 0) {
        consumed = 2;
        return forms.voiced[i];
    }
    if (p[1] == kSemiVoicedMark && forms.semiVoiced[i] != 0) {
        consumed = 2;
        return forms.semiVoiced[i];
    }
    consumed = 1;
    return forms.plain[i];
}

/// Classes of a Shift-JIS byte for the SJIS -> JIS converters.
enum ByteClass : uint8_t { kEnd = 0, kPlain = 1, kLead = 2, kKana = 3 };

constexpr std::array<uint8_t, 256> MakeSjisClasses() {
    std::array<uint8_t, 256> t{};
    for (unsigned c = 0; c < 256; ++c) {
        const auto b = static_cast<unsigned char>(c);
        t[c] = c == 0 ? kEnd : IsConverterLead(b) ? kLead : IsHalfWidthKana(b) ? kKana : kPlain;
    }
    return t;
}
inline constexpr std::array<uint8_t, 256> kSjisClass = MakeSjisClasses();

/// For a trail byte s2 (0x40-0xFC): the JIS second byte in the low byte and the
/// "s2 < 0x9F" correction of the first byte in the high byte; 0 for any other byte.
constexpr std::array<uint16_t, 256> MakeTrailTable() {
    std::array<uint16_t, 256> t{};
    for (unsigned s2 = 0x40; s2 <= 0xFC; ++s2) {
        const unsigned j2 = s2 - (s2 >= 0x9F ? 0x7E : (s2 > 0x7F ? 0x20 : 0x1F));
        t[s2] = static_cast<uint16_t>(((s2 < 0x9F ? 1U : 0U) << 8) | 0x8000U | j2);
    }
    return t;
}
inline constexpr std::array<uint16_t, 256> kTrail = MakeTrailTable();
inline constexpr uint16_t kTrailValid = 0x8000;

/// 2 x (s1 - offset) for every converter lead byte s1.
constexpr std::array<uint8_t, 256> MakeLeadTable() {
    std::array<uint8_t, 256> t{};
    for (unsigned s1 = 0; s1 < 256; ++s1) {
        if (IsConverterLead(static_cast<unsigned char>(s1))) {
            t[s1] = static_cast<uint8_t>(2 * (s1 - (s1 < 0xA0 ? 0x70 : 0xB0)));
        }
    }
    return t;
}
inline constexpr std::array<uint8_t, 256> kLeadBase = MakeLeadTable();

/// Both Shift-JIS bytes of every JIS pair, in output order, indexed by
/// (j1 - 0x21) * 94 + (j2 - 0x21).
constexpr std::array<std::array<uint8_t, 2>, 94 * 94> MakeJisPairTable() {
    std::array<std::array<uint8_t, 2>, 94 * 94> t{};
    for (unsigned j1 = 0x21; j1 <= 0x7E; ++j1) {
        for (unsigned j2 = 0x21; j2 <= 0x7E; ++j2) {
            const Pair s = JisToSjis(j1, j2);
            t[(j1 - 0x21) * 94 + (j2 - 0x21)] = {High(s), Low(s)};
        }
    }
    return t;
}
inline constexpr std::array<std::array<uint8_t, 2>, 94 * 94> kJisPairToSjis = MakeJisPairTable();

/// The ISO-2022-JP -> Shift-JIS conversion of CUtil::lConvJIStoSJIS over the bytes
/// [p, end) (no terminator is read or written; escape sequences are looked for
/// only inside the range). The mode starts as ASCII. Returns the end of the
/// output, which is never longer than the input; `o` may equal `p`.
unsigned char* ConvertJisRun(const unsigned char* p, const unsigned char* end, unsigned char* o);

/// The shift state of ISO-2022-JP text between two pieces of it.
enum class JisState : unsigned char { kAscii, kDouble, kHalfWidth };

/// ConvertJisRun over one piece of a longer text: starts in `state` and leaves in
/// it the state the piece ends in. With `more` (another piece follows), an escape
/// sequence or a double-byte pair cut short by `end` is not converted: `p` is left
/// at its first byte, for the caller to put before the next piece. Otherwise `p`
/// ends at `end`. Returns `o` advanced past the bytes written (never more than read).
unsigned char* ConvertJisPiece(const unsigned char*& p, const unsigned char* end, unsigned char* o,
                               JisState& state, bool more);

}  // namespace Korvel::Japanese
