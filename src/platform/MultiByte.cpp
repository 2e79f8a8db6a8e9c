// CP932-aware case mapping and comparison of zero-terminated texts.
#include "platform/MultiByte.h"

namespace Korvel::Platform {
namespace {

/// Applies `map` to every single-byte character; the byte after a lead byte is
/// skipped, so a trail byte such as 0x61 ('a') keeps its value.
template <typename Map>
unsigned char* MapSingleBytes(unsigned char* text, Map map) {
    if (text == nullptr) {
        return text;
    }
    for (unsigned char* p = text; *p != 0; ++p) {
        if (IsLeadByte(*p)) {
            if (p[1] == 0) {
                break;
            }
            ++p;
            continue;
        }
        *p = map(*p);
    }
    return text;
}

/// The character at `*p` as one number (lead byte * 256 + trail byte for a
/// double-byte character) and advances past it. A lead byte right before the
/// terminator counts as a single byte.
unsigned NextCharacter(const unsigned char*& p) {
    unsigned value = *p++;
    if (IsLeadByte(static_cast<unsigned char>(value)) && *p != 0) {
        value = (value << 8) | *p++;
    }
    return value;
}

}  // namespace

unsigned char* MbsUpper(unsigned char* text) {
    return MapSingleBytes(text, [](unsigned char c) {
        return (c >= 'a' && c <= 'z') ? static_cast<unsigned char>(c - 'a' + 'A') : c;
    });
}

unsigned char* MbsLower(unsigned char* text) {
    return MapSingleBytes(text, [](unsigned char c) {
        return (c >= 'A' && c <= 'Z') ? static_cast<unsigned char>(c - 'A' + 'a') : c;
    });
}

int MbsCompare(const unsigned char* a, const unsigned char* b) {
    for (;;) {
        if (*a == 0 || *b == 0) {
            return static_cast<int>(*a) - static_cast<int>(*b);
        }
        const unsigned ca = NextCharacter(a);
        const unsigned cb = NextCharacter(b);
        if (ca != cb) {
            return ca < cb ? -1 : 1;
        }
    }
}

}  // namespace Korvel::Platform
