// Quoted-printable decoding (RFC 2045 section 6.7) for CUtil. Runs of ordinary
// characters are copied eight bytes at a time; each "=" is resolved through one
// table of hexadecimal digit values.
#include "codec/QuotedPrintable.h"

#include <array>
#include <bit>
#include <cstdint>
#include <cstring>

#include "codec/CUtil.h"

namespace Korvel {

namespace {

/// Marks a byte that is not a hexadecimal digit; its low four bits are 0, so it
/// counts as the digit 0 where the other character of the pair is a digit.
constexpr uint8_t kNotHex = 0x10;

constexpr std::array<uint8_t, 256> MakeHexTable() {
    std::array<uint8_t, 256> table{};
    for (int c = 0; c < 256; ++c) {
        if (c >= '0' && c <= '9') {
            table[c] = static_cast<uint8_t>(c - '0');
        } else if (c >= 'A' && c <= 'F') {
            table[c] = static_cast<uint8_t>(c - 'A' + 10);
        } else if (c >= 'a' && c <= 'f') {
            table[c] = static_cast<uint8_t>(c - 'a' + 10);
        } else {
            table[c] = kNotHex;
        }
    }
    return table;
}
constexpr std::array<uint8_t, 256> kHex = MakeHexTable();

constexpr uint64_t kOnes = 0x0101010101010101ULL;
constexpr uint64_t kHighBits = 0x8080808080808080ULL;
constexpr uint64_t kEquals = kOnes * '=';

/// Nonzero when one of the eight bytes of w is "="; the lowest set bit marks the first.
inline uint64_t EqualsMask(uint64_t w) {
    const uint64_t t = w ^ kEquals;
    return (t - kOnes) & ~t & kHighBits;
}

/// The rarer forms of "=" at in[i]: soft line breaks, "=" without two digits
/// after it, and "=" in one of the last two positions. Returns the input bytes
/// used; writes at most one byte at *out and advances it.
size_t DecodeUnusualEscape(const unsigned char* in, size_t i, size_t len, unsigned char*& out) {
    const size_t after = len - i - 1;
    if (after >= 1 && in[i + 1] == '\n') {
        return 2;  // soft line break with a bare LF
    }
    if (after < 2) {
        *out++ = '=';  // "=" in one of the last two positions stays as it is
        return 1;
    }
    const unsigned char a = in[i + 1];
    const unsigned char b = in[i + 2];
    if (a == '\r' && b == '\n') {
        return 3;  // soft line break
    }
    // Not two hex digits: the "=" stays as it is and what follows is read as
    // ordinary text (RFC 2045 section 6.7, note 1), so "=od" is never a byte.
    *out++ = '=';
    return 1;
}

}  // namespace

size_t QuotedPrintable::Decode(const unsigned char* in, size_t len, unsigned char* out) {
    const bool inPlace = in == out;
    unsigned char* o = out;
    size_t i = 0;
    while (i < len) {
        if (in[i] == '=') {
            if (i + 3 <= len) {
                const uint8_t hi = kHex[in[i + 1]];
                const uint8_t lo = kHex[in[i + 2]];
                if (((hi | lo) & kNotHex) == 0) {
                    *o++ = static_cast<unsigned char>((hi << 4) | lo);
                    i += 3;
                    continue;
                }
            }
            i += DecodeUnusualEscape(in, i, len, o);
            continue;
        }
        if (i + 8 > len) {
            *o++ = in[i++];
            continue;
        }
        // Copy ordinary characters up to the next "=", eight at a time. The
        // output never runs ahead of the input, so an eight-byte store stays
        // inside it; in place, only the bytes before the "=" are written.
        uint64_t w = 0;
        std::memcpy(&w, in + i, 8);
        const uint64_t mask = EqualsMask(w);
        size_t run = 8;
        if (mask != 0) {
            run = static_cast<size_t>(std::countr_zero(mask)) >> 3;
        }
        if (!inPlace || run == 8) {
            std::memcpy(o, &w, 8);
        } else {
            for (size_t k = 0; k < run; ++k) {
                o[k] = in[i + k];
            }
        }
        i += run;
        o += run;
    }
    return static_cast<size_t>(o - out);
}

long CUtil::DecodeQuotedPrintable(char* in, char* out) {
    const size_t len = std::strlen(in);
    const size_t n = QuotedPrintable::Decode(reinterpret_cast<const unsigned char*>(in), len,
                                             reinterpret_cast<unsigned char*>(out));
    out[n] = '\0';
    return static_cast<long>(n);
}

}  // namespace Korvel
