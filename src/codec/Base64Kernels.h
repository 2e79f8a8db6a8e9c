// The table-driven Base64 loops behind CUtil's Base64 operations and the SMTP
// engine's line encoder: whole groups to characters, and the lenient quartet
// decoder. Internal to the codec.
#pragma once

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "codec/Base64Tables.h"

namespace Korvel::Base64Kernels {

static_assert(std::endian::native == std::endian::little,
              "the word tables of Base64Tables.h hold bytes in little-endian order");

/// Writes the four characters of the 3-byte group at src.
inline void EncodeGroup(const unsigned char* src, char* dst) {
    const uint32_t n = (uint32_t{src[0]} << 16) | (uint32_t{src[1]} << 8) | src[2];
    const uint32_t chars = Base64Tables::kPair[n >> 12] |
                           (static_cast<uint32_t>(Base64Tables::kPair[n & 0xFFF]) << 16);
    std::memcpy(dst, &chars, sizeof chars);
}

/// Encodes nGroups whole groups (3 bytes each) into 4 × nGroups characters;
/// returns dst advanced past them.
inline char* EncodeGroups(const unsigned char* src, size_t nGroups, char* dst) {
    while (nGroups >= 4) {
        EncodeGroup(src, dst);
        EncodeGroup(src + 3, dst + 4);
        EncodeGroup(src + 6, dst + 8);
        EncodeGroup(src + 9, dst + 12);
        src += 12;
        dst += 16;
        nGroups -= 4;
    }
    while (nGroups-- > 0) {
        EncodeGroup(src, dst);
        src += 3;
        dst += 4;
    }
    return dst;
}

/// Encodes the last 1 or 2 bytes of a text as 2 or 3 characters (missing low
/// bits zero), followed by "==" or "=" when pad is set; returns dst advanced.
inline char* EncodeTail(const unsigned char* src, int remainder, bool pad, char* dst) {
    const auto& alphabet = Base64Tables::kAlphabet;
    const unsigned b0 = src[0];
    const unsigned b1 = remainder > 1 ? src[1] : 0U;
    *dst++ = alphabet[b0 >> 2];
    *dst++ = alphabet[((b0 & 0x03) << 4) | (b1 >> 4)];
    if (remainder > 1) {
        *dst++ = alphabet[(b1 & 0x0F) << 2];
    }
    if (pad) {
        *dst++ = Base64Tables::kPad;
        if (remainder == 1) {
            *dst++ = Base64Tables::kPad;
        }
    }
    return dst;
}

/// The three bytes of a quartet from the values of its characters (0xFF for a
/// non-alphabet character goes into the bits as it is).
inline unsigned char QuartetByte0(unsigned c1, unsigned c2) {
    return static_cast<unsigned char>((c1 << 2) | (c2 >> 4));
}
inline unsigned char QuartetByte1(unsigned c2, unsigned c3) {
    return static_cast<unsigned char>(((c2 << 4) & 0xF0) | ((c3 >> 2) & 0x0F));
}
inline unsigned char QuartetByte2(unsigned c3, unsigned c4) {
    return static_cast<unsigned char>(((c3 << 6) & 0xC0) | c4);
}

/// Decodes the complete quartet at q (four readable characters, the first one
/// starting a quartet). Stores three bytes, those not produced as zero; returns
/// out advanced by the bytes produced.
inline unsigned char* DecodeFullQuartet(const unsigned char* q, unsigned char* out) {
    const auto& value = Base64Tables::kValue;
    const unsigned c1 = value[q[0]];
    const unsigned c2 = value[q[1]];
    out[0] = QuartetByte0(c1, c2);
    if (q[2] == Base64Tables::kPad) {
        out[1] = 0;
        out[2] = 0;
        return out + 1;
    }
    const unsigned c3 = value[q[2]];
    out[1] = QuartetByte1(c2, c3);
    if (q[3] == Base64Tables::kPad) {
        out[2] = 0;
        return out + 2;
    }
    out[2] = QuartetByte2(c3, value[q[3]]);
    return out + 3;
}

/// Decodes a quartet cut short by the end of the text: `available` (1 to 3)
/// characters at q. Two characters give one byte, three give two ("=" as the
/// third gives one), one gives none. Stores only the bytes produced.
inline unsigned char* DecodeShortQuartet(const unsigned char* q, size_t available,
                                         unsigned char* out) {
    if (available < 2) {
        return out;
    }
    const auto& value = Base64Tables::kValue;
    const unsigned c1 = value[q[0]];
    const unsigned c2 = value[q[1]];
    *out++ = QuartetByte0(c1, c2);
    if (available > 2 && q[2] != Base64Tables::kPad) {
        *out++ = QuartetByte1(c2, value[q[2]]);
    }
    return out;
}

/// OR of the slot entries of the four characters at q: the three bytes of the
/// quartet in the low 24 bits, or kBadQuartet set when a character is not of
/// the alphabet.
inline uint32_t QuartetWord(const unsigned char* q) {
    return Base64Tables::kSlot0[q[0]] | Base64Tables::kSlot1[q[1]] | Base64Tables::kSlot2[q[2]] |
           Base64Tables::kSlot3[q[3]];
}

/// Handles the quartet at in[i] that is not four alphabet characters: skips the
/// bytes that start no quartet (a line break, say) or decodes the quartet
/// through the careful path. Returns the new position.
inline size_t DecodeIrregular(const unsigned char* in, size_t i, size_t len, unsigned char*& out) {
    if (Base64Tables::kStartsQuartet[in[i]] == 0) {
        do {
            ++i;
        } while (i < len && Base64Tables::kStartsQuartet[in[i]] == 0);
        return i;
    }
    out = DecodeFullQuartet(in + i, out);
    return i + 4;
}

/// The lenient decoder over len bytes at in, for every quartet that is whole
/// within them; returns the bytes written to out and sets `used` to where the
/// rest begins: a quartet cut short by the end of the bytes (1 to 3 characters,
/// its first one starting a quartet), or len. Quartets of four alphabet
/// characters take the word path, four at a time; the first irregular quartet of
/// a group of four goes through the careful path. The word stores write one byte
/// past the quartet's three, which stays within the room the callers give (the
/// produced bytes plus three, or the input length plus one).
inline size_t DecodeWholeQuartets(const unsigned char* in, size_t len, unsigned char* out,
                                  size_t& used) {
    constexpr uint32_t kBad = Base64Tables::kBadQuartet;
    unsigned char* const start = out;
    size_t i = 0;
    while (i + 16 <= len) {
        const std::array<uint32_t, 4> w = {QuartetWord(in + i), QuartetWord(in + i + 4),
                                           QuartetWord(in + i + 8), QuartetWord(in + i + 12)};
        if (((w[0] | w[1] | w[2] | w[3]) & kBad) == 0) {
            std::memcpy(out, &w[0], 4);
            std::memcpy(out + 3, &w[1], 4);
            std::memcpy(out + 6, &w[2], 4);
            std::memcpy(out + 9, &w[3], 4);
            out += 12;
            i += 16;
            continue;
        }
        size_t k = 0;
        while ((w[k] & kBad) == 0) {
            std::memcpy(out, &w[k], 4);
            out += 3;
            i += 4;
            ++k;
        }
        i = DecodeIrregular(in, i, len, out);
    }
    while (i + 4 <= len) {
        const uint32_t w = QuartetWord(in + i);
        if ((w & kBad) == 0) {
            std::memcpy(out, &w, 4);
            out += 3;
            i += 4;
        } else {
            i = DecodeIrregular(in, i, len, out);
        }
    }
    while (i < len && Base64Tables::kStartsQuartet[in[i]] == 0) {
        ++i;
    }
    used = i;
    return static_cast<size_t>(out - start);
}

/// The lenient decoder over len bytes at in; returns the bytes written to out.
/// A quartet cut short by the end decodes what it has (DecodeShortQuartet).
inline size_t DecodeLenient(const unsigned char* in, size_t len, unsigned char* out) {
    size_t used = 0;
    size_t n = DecodeWholeQuartets(in, len, out, used);
    if (used < len) {
        n = static_cast<size_t>(DecodeShortQuartet(in + used, len - used, out + n) - out);
    }
    return n;
}

}  // namespace Korvel::Base64Kernels
