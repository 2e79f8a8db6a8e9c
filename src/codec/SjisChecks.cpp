// Shift-JIS byte-class tests and the ISO-2022-JP length of a text.
#include "codec/SjisChecks.h"

#include <cstring>

#include "codec/JapaneseTables.h"

namespace Korvel {

namespace {

using Byte = unsigned char;

constexpr bool IsWideLead(Byte c) {
    return (c >= 0x81 && c <= 0x9F) || (c >= 0xE0 && c <= 0xFC);
}
constexpr bool IsWalkTrail(Byte c) {
    return c >= 0x40 && c <= 0xFC && c != 0x7F;
}
constexpr bool IsCutTrail(Byte c) {
    return (c >= 0x40 && c <= 0x7E) || (c >= 0x80 && c <= 0xFC);
}

}  // namespace

int IsKanji_SJIS(char chChar) {
    return Japanese::IsConverterLead(static_cast<Byte>(chChar)) ? 1 : 0;
}

int NextSjisByteClass(int state, unsigned char byte) {
    if (state == 1) {
        return IsWalkTrail(byte) ? 2 : 0;
    }
    return IsWideLead(byte) ? 1 : 0;
}

int IsKanji_SJIS(const char* lpString, int ipos) {
    if (lpString == nullptr || ipos < 1) {
        return 0;
    }
    const auto wanted = static_cast<size_t>(ipos);
    if (strnlen(lpString, wanted) < wanted) {
        return 0;
    }
    int state = 0;
    for (size_t i = 0; i < wanted; ++i) {
        state = NextSjisByteClass(state, static_cast<Byte>(lpString[i]));
    }
    return state;
}

int IsKanjiString_SJIS(const char* lpString, long length) {
    if (lpString == nullptr) {
        return 0;
    }
    for (long i = 0; i < length; ++i) {
        const auto c = static_cast<Byte>(lpString[i]);
        if (Japanese::IsConverterLead(c) || Japanese::IsHalfWidthKana(c)) {
            return 1;
        }
    }
    return 0;
}

long CheckKanjiString(char* szIn, long length) {
    if (szIn == nullptr || length <= 0) {
        return 0;
    }
    const auto limit = static_cast<size_t>(length);
    const size_t n = strnlen(szIn, limit);
    bool open = false;
    for (size_t i = 0; i < n; ++i) {
        const auto c = static_cast<Byte>(szIn[i]);
        if (!open) {
            open = Japanese::IsConverterLead(c);
        } else if (IsCutTrail(c)) {
            open = false;
        }
    }
    if (n < limit) {
        std::memset(szIn + n, 0, limit - n + 1);
    }
    if (open) {
        szIn[n - 1] = '\0';
        return static_cast<long>(n - 1);
    }
    return static_cast<long>(n);
}

long GetLengthOfJIS(const char* lpin, HankakuKanaConversionValues option) {
    using namespace Japanese;
    if (lpin == nullptr) {
        return 0;
    }
    const bool widen = option != tkKanaNoConv;
    const auto* p = reinterpret_cast<const Byte*>(lpin);
    long length = 0;
    bool inDouble = false;
    for (;;) {
        const uint8_t cls = kSjisClass[*p];
        if (cls == kEnd) {
            break;
        }
        if (cls == kLead || (cls == kKana && widen)) {
            if (!inDouble) {
                length += 3;
                inDouble = true;
            }
            if (cls == kKana) {
                int consumed = 1;
                WidenKana(kJisKana, p, consumed);
                length += 2;
                p += consumed;
            } else if ((kTrail[p[1]] & kTrailValid) != 0) {
                length += 2;
                p += 2;
            } else {
                length += 1;
                ++p;
            }
            continue;
        }
        if (inDouble) {
            length += 3;
            inDouble = false;
        }
        length += 1;
        ++p;
    }
    return inDouble ? length + 3 : length;
}

}  // namespace Korvel
