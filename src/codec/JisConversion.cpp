// Shift-JIS <-> ISO-2022-JP (RFC 1468) conversion of zero-terminated text:
// CUtil::lConvJIStoSJIS and the two forms of CUtil::iConvSJIStoJIS.
#include "codec/CUtil.h"
#include "codec/JapaneseTables.h"

#include <cstring>

namespace Korvel {

namespace {

using namespace Japanese;

using Byte = unsigned char;

using JisMode = JisState;

/// The mode an escape sequence at `p` (p[0] == ESC) selects, with ESC ( J reported
/// separately; kNone when the two bytes after the ESC are no sequence we know.
/// An ESC fewer than three bytes before the end of the range is no sequence.
enum class Escape { kNone, kAscii, kRoman, kHalfWidth, kDouble };

Escape ReadEscape(const Byte* p, const Byte* end) {
    if (end - p < 3) {
        return Escape::kNone;
    }
    if (p[1] == '(') {
        switch (p[2]) {
            case 'B':
                return Escape::kAscii;
            case 'J':
                return Escape::kRoman;
            case 'I':
                return Escape::kHalfWidth;
            default:
                return Escape::kNone;
        }
    }
    if (p[1] == '$' && (p[2] == 'B' || p[2] == '@')) {
        return Escape::kDouble;
    }
    return Escape::kNone;
}

/// Whether all eight bytes of `word` lie in 0x21-0x7E: none is below 0x21 and none
/// above 0x7E (the "has less" and "has more" byte tests).
constexpr bool AllJisBytes(uint64_t word) {
    constexpr uint64_t kOnes = 0x0101010101010101ULL;
    constexpr uint64_t kHigh = 0x8080808080808080ULL;
    const uint64_t below = (word - kOnes * 0x21) & ~word & kHigh;
    const uint64_t above = ((word + kOnes * (127 - 0x7E)) | word) & kHigh;
    return (below | above) == 0;
}

/// Writes the Shift-JIS form of the JIS pair (j1, j2), both in 0x21-0x7E.
inline void PutSjisPair(Byte* o, Byte j1, Byte j2) {
    std::memcpy(o, kJisPairToSjis[(j1 - 0x21) * 94 + (j2 - 0x21)].data(), 2);
}

void PutEscape(Byte*& o, Byte a, Byte b) {
    o[0] = kEsc;
    o[1] = a;
    o[2] = b;
    o += 3;
}
void EnterDouble(Byte*& o) {
    PutEscape(o, '$', 'B');
}
void LeaveDouble(Byte*& o) {
    PutEscape(o, '(', 'B');
}

/// Writes the JIS form of the Shift-JIS pair (s1, s2); s1 is a converter lead
/// byte and s2 a converter trail byte.
inline void PutJisPair(Byte*& o, Byte s1, uint16_t trail) {
    o[0] = static_cast<Byte>(kLeadBase[s1] - (trail >> 8 & 1));
    o[1] = static_cast<Byte>(trail & 0xFF);
    o += 2;
}

inline void PutPair(Byte*& o, Pair p) {
    o[0] = High(p);
    o[1] = Low(p);
    o += 2;
}

}  // namespace

Byte* Japanese::ConvertJisRun(const Byte* p, const Byte* end, Byte* o) {
    JisState state = JisState::kAscii;
    return ConvertJisPiece(p, end, o, state, false);
}

Byte* Japanese::ConvertJisPiece(const Byte*& p, const Byte* end, Byte* o, JisState& state,
                                bool more) {
    JisMode mode = state;
    while (p < end) {
        const Byte c = *p;
        if (c == kEsc) {
            if (more && end - p < 3) {
                break;  // the rest of the sequence comes with the next piece
            }
            const Escape e = ReadEscape(p, end);
            if (e == Escape::kAscii || (e == Escape::kRoman && mode != JisMode::kHalfWidth)) {
                mode = JisMode::kAscii;
                p += 3;
                continue;
            }
            if (e == Escape::kDouble) {
                mode = JisMode::kDouble;
                p += 3;
                continue;
            }
            if (e == Escape::kHalfWidth) {
                mode = JisMode::kHalfWidth;
                p += 3;
                continue;
            }
            // Not a sequence of ours (or ESC ( J in half-width mode): an ordinary byte.
        }
        if (mode == JisMode::kAscii) {
            // The common case: copy up to the next escape.
            const auto* esc = static_cast<const Byte*>(std::memchr(p + 1, kEsc, end - p - 1));
            const Byte* stop = esc != nullptr ? esc : end;
            std::memmove(o, p, static_cast<size_t>(stop - p));
            o += stop - p;
            p = stop;
        } else if (mode == JisMode::kDouble) {
            // The common case: a run of pairs up to the next escape or odd byte,
            // eight bytes at a time while all eight are JIS bytes.
            const Byte* const runStart = p;
            while (end - p >= 8) {
                uint64_t word;
                std::memcpy(&word, p, 8);
                if (!AllJisBytes(word)) {
                    break;
                }
                for (int i = 0; i < 8; i += 2) {
                    PutSjisPair(o + i, p[i], p[i + 1]);
                }
                o += 8;
                p += 8;
            }
            while (end - p >= 2 && IsJisByte(p[0]) && IsJisByte(p[1])) {
                PutSjisPair(o, p[0], p[1]);
                o += 2;
                p += 2;
            }
            if (more && end - p == 1 && IsJisByte(*p)) {
                break;  // the first byte of a pair whose second comes next
            }
            // A byte that starts no pair is copied alone; an ESC after a run goes
            // back to the escape test above.
            if (p < end && (p == runStart || *p != kEsc)) {
                *o++ = *p++;
            }
        } else {
            // 0x80 would become a zero byte and end the text: it stays as it is.
            *o++ = c == 0x80 ? c : static_cast<Byte>(c + 0x80);
            ++p;
        }
    }
    state = mode;
    return o;
}

long CUtil::lConvJIStoSJIS(const char* in, char* out) {
    const auto* p = reinterpret_cast<const Byte*>(in);
    auto* o = reinterpret_cast<Byte*>(out);
    Byte* const last = ConvertJisRun(p, p + std::strlen(in), o);
    *last = 0;
    return static_cast<long>(last - o);
}

long CUtil::iConvSJIStoJIS(const char* lpin, char* lpout) {
    const auto* p = reinterpret_cast<const Byte*>(lpin);
    auto* o = reinterpret_cast<Byte*>(lpout);
    auto* const start = o;
    for (;;) {
        // ASCII mode: copy plain bytes until a double-byte run or the end.
        uint8_t cls;
        while ((cls = kSjisClass[*p]) == kPlain) {
            *o++ = *p++;
        }
        if (cls == kEnd) {
            break;
        }
        EnterDouble(o);
        for (;;) {
            const Byte c = *p;
            cls = kSjisClass[c];
            if (cls == kLead) {
                const uint16_t trail = kTrail[p[1]];
                if ((trail & kTrailValid) != 0) {
                    PutJisPair(o, c, trail);
                    p += 2;
                } else {
                    *o++ = c;
                    ++p;
                }
            } else if (cls == kKana) {
                int consumed = 1;
                PutPair(o, WidenKana(kJisKana, p, consumed));
                p += consumed;
            } else {
                break;
            }
        }
        LeaveDouble(o);
        if (cls == kEnd) {
            break;
        }
    }
    *o = 0;
    return static_cast<long>(o - start);
}

long CUtil::iConvSJIStoJIS(const char* lpin, char* lpout, long* lpInLen, long lOutLen,
                           HankakuKanaConversionValues option) {
    const auto* p = reinterpret_cast<const Byte*>(lpin);
    auto* o = reinterpret_cast<Byte*>(lpout);
    auto* const start = o;
    const bool widen = option != tkKanaNoConv;
    bool inDouble = false;
    // Each step checks the room it needs, closing ESC ( B included, against the
    // bytes written so far: W + n <= lOutLen.
    auto fits = [&](long n) { return (o - start) + n <= lOutLen; };
    for (;;) {
        const Byte c = *p;
        const uint8_t cls = kSjisClass[c];
        if (cls == kEnd) {
            break;
        }
        if (cls == kLead || (cls == kKana && widen)) {
            const uint16_t trail = cls == kLead ? kTrail[p[1]] : 0;
            const bool whole = cls == kKana || (trail & kTrailValid) != 0;
            const long need = whole ? 5 : 4;
            if (!fits(inDouble ? need : need + 3)) {
                break;
            }
            if (!inDouble) {
                EnterDouble(o);
                inDouble = true;
            }
            if (cls == kKana) {
                int consumed = 1;
                PutPair(o, WidenKana(kJisKana, p, consumed));
                p += consumed;
            } else if (whole) {
                PutJisPair(o, c, trail);
                p += 2;
            } else {
                *o++ = c;
                ++p;
            }
            continue;
        }
        // A plain byte, or a kana that becomes a space: leave the double-byte run first.
        const bool space = cls == kKana;
        if (inDouble) {
            if (!fits(space ? 4 : 3)) {
                break;
            }
            LeaveDouble(o);
            inDouble = false;
        }
        if (!fits(space ? 2 : 1)) {
            break;
        }
        *o++ = space ? Byte{' '} : c;
        ++p;
    }
    if (inDouble) {
        LeaveDouble(o);
    }
    if (lpInLen != nullptr) {
        *lpInLen = static_cast<long>(p - reinterpret_cast<const Byte*>(lpin));
    }
    *o = 0;
    return static_cast<long>(o - start);
}

}  // namespace Korvel
