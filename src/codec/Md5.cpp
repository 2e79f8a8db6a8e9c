// MD5 (RFC 1321). The compression keeps the chaining value in locals across a
// run of blocks and loads the message words little-endian, so whole blocks of
// the caller's input are digested in place without copying.
#include "codec/Md5.h"

#include <bit>
#include <cstddef>
#include <cstring>

namespace Korvel {

namespace {

constexpr size_t kBlockBytes = 64;

/// PADDING: 0x80 and 63 zero bytes.
constexpr std::array<unsigned char, kBlockBytes> kPadding = {0x80};

inline uint32_t LoadLe32(const unsigned char* p) {
    uint32_t v = 0;
    std::memcpy(&v, p, sizeof v);
    if constexpr (std::endian::native == std::endian::big) {
        v = (v >> 24) | ((v >> 8) & 0xFF00U) | ((v << 8) & 0xFF0000U) | (v << 24);
    }
    return v;
}

inline void StoreLe32(uint32_t v, unsigned char* p) {
    p[0] = static_cast<unsigned char>(v);
    p[1] = static_cast<unsigned char>(v >> 8);
    p[2] = static_cast<unsigned char>(v >> 16);
    p[3] = static_cast<unsigned char>(v >> 24);
}

// The four auxiliary functions, in forms with short dependency chains: G as
// a sum of two disjoint terms, so the term without b is ready early.
inline uint32_t F(uint32_t x, uint32_t y, uint32_t z) {
    return ((y ^ z) & x) ^ z;
}
inline uint32_t G(uint32_t x, uint32_t y, uint32_t z) {
    return (x & z) + (y & ~z);
}
inline uint32_t H(uint32_t x, uint32_t y, uint32_t z) {
    return x ^ y ^ z;
}
inline uint32_t I(uint32_t x, uint32_t y, uint32_t z) {
    return y ^ (x | ~z);
}

template <uint32_t (*Fn)(uint32_t, uint32_t, uint32_t), int S>
inline void Step(uint32_t& a, uint32_t b, uint32_t c, uint32_t d, uint32_t x, uint32_t t) {
    a += x + t;
    a += Fn(b, c, d);
    a = std::rotl(a, S) + b;
}

/// The compression of nBlocks consecutive 64-byte blocks (four rounds of 16
/// steps with the sine-derived constants and RFC 1321's shift amounts).
void TransformBlocks(std::array<uint32_t, 4>& state, const unsigned char* data, size_t nBlocks) {
    uint32_t a = state[0];
    uint32_t b = state[1];
    uint32_t c = state[2];
    uint32_t d = state[3];
    for (; nBlocks > 0; --nBlocks, data += kBlockBytes) {
        std::array<uint32_t, 16> x{};
        for (size_t k = 0; k < x.size(); ++k) {
            x[k] = LoadLe32(data + 4 * k);
        }
        const uint32_t aa = a;
        const uint32_t bb = b;
        const uint32_t cc = c;
        const uint32_t dd = d;

        Step<F, 7>(a, b, c, d, x[0], 0xd76aa478);
        Step<F, 12>(d, a, b, c, x[1], 0xe8c7b756);
        Step<F, 17>(c, d, a, b, x[2], 0x242070db);
        Step<F, 22>(b, c, d, a, x[3], 0xc1bdceee);
        Step<F, 7>(a, b, c, d, x[4], 0xf57c0faf);
        Step<F, 12>(d, a, b, c, x[5], 0x4787c62a);
        Step<F, 17>(c, d, a, b, x[6], 0xa8304613);
        Step<F, 22>(b, c, d, a, x[7], 0xfd469501);
        Step<F, 7>(a, b, c, d, x[8], 0x698098d8);
        Step<F, 12>(d, a, b, c, x[9], 0x8b44f7af);
        Step<F, 17>(c, d, a, b, x[10], 0xffff5bb1);
        Step<F, 22>(b, c, d, a, x[11], 0x895cd7be);
        Step<F, 7>(a, b, c, d, x[12], 0x6b901122);
        Step<F, 12>(d, a, b, c, x[13], 0xfd987193);
        Step<F, 17>(c, d, a, b, x[14], 0xa679438e);
        Step<F, 22>(b, c, d, a, x[15], 0x49b40821);

        Step<G, 5>(a, b, c, d, x[1], 0xf61e2562);
        Step<G, 9>(d, a, b, c, x[6], 0xc040b340);
        Step<G, 14>(c, d, a, b, x[11], 0x265e5a51);
        Step<G, 20>(b, c, d, a, x[0], 0xe9b6c7aa);
        Step<G, 5>(a, b, c, d, x[5], 0xd62f105d);
        Step<G, 9>(d, a, b, c, x[10], 0x02441453);
        Step<G, 14>(c, d, a, b, x[15], 0xd8a1e681);
        Step<G, 20>(b, c, d, a, x[4], 0xe7d3fbc8);
        Step<G, 5>(a, b, c, d, x[9], 0x21e1cde6);
        Step<G, 9>(d, a, b, c, x[14], 0xc33707d6);
        Step<G, 14>(c, d, a, b, x[3], 0xf4d50d87);
        Step<G, 20>(b, c, d, a, x[8], 0x455a14ed);
        Step<G, 5>(a, b, c, d, x[13], 0xa9e3e905);
        Step<G, 9>(d, a, b, c, x[2], 0xfcefa3f8);
        Step<G, 14>(c, d, a, b, x[7], 0x676f02d9);
        Step<G, 20>(b, c, d, a, x[12], 0x8d2a4c8a);

        Step<H, 4>(a, b, c, d, x[5], 0xfffa3942);
        Step<H, 11>(d, a, b, c, x[8], 0x8771f681);
        Step<H, 16>(c, d, a, b, x[11], 0x6d9d6122);
        Step<H, 23>(b, c, d, a, x[14], 0xfde5380c);
        Step<H, 4>(a, b, c, d, x[1], 0xa4beea44);
        Step<H, 11>(d, a, b, c, x[4], 0x4bdecfa9);
        Step<H, 16>(c, d, a, b, x[7], 0xf6bb4b60);
        Step<H, 23>(b, c, d, a, x[10], 0xbebfbc70);
        Step<H, 4>(a, b, c, d, x[13], 0x289b7ec6);
        Step<H, 11>(d, a, b, c, x[0], 0xeaa127fa);
        Step<H, 16>(c, d, a, b, x[3], 0xd4ef3085);
        Step<H, 23>(b, c, d, a, x[6], 0x04881d05);
        Step<H, 4>(a, b, c, d, x[9], 0xd9d4d039);
        Step<H, 11>(d, a, b, c, x[12], 0xe6db99e5);
        Step<H, 16>(c, d, a, b, x[15], 0x1fa27cf8);
        Step<H, 23>(b, c, d, a, x[2], 0xc4ac5665);

        Step<I, 6>(a, b, c, d, x[0], 0xf4292244);
        Step<I, 10>(d, a, b, c, x[7], 0x432aff97);
        Step<I, 15>(c, d, a, b, x[14], 0xab9423a7);
        Step<I, 21>(b, c, d, a, x[5], 0xfc93a039);
        Step<I, 6>(a, b, c, d, x[12], 0x655b59c3);
        Step<I, 10>(d, a, b, c, x[3], 0x8f0ccc92);
        Step<I, 15>(c, d, a, b, x[10], 0xffeff47d);
        Step<I, 21>(b, c, d, a, x[1], 0x85845dd1);
        Step<I, 6>(a, b, c, d, x[8], 0x6fa87e4f);
        Step<I, 10>(d, a, b, c, x[15], 0xfe2ce6e0);
        Step<I, 15>(c, d, a, b, x[6], 0xa3014314);
        Step<I, 21>(b, c, d, a, x[13], 0x4e0811a1);
        Step<I, 6>(a, b, c, d, x[4], 0xf7537e82);
        Step<I, 10>(d, a, b, c, x[11], 0xbd3af235);
        Step<I, 15>(c, d, a, b, x[2], 0x2ad7d2bb);
        Step<I, 21>(b, c, d, a, x[9], 0xeb86d391);

        a += aa;
        b += bb;
        c += cc;
        d += dd;
    }
    state[0] = a;
    state[1] = b;
    state[2] = c;
    state[3] = d;
}

/// MD5Transform: the compression of one 64-byte block.
inline void MD5Transform(std::array<uint32_t, 4>& state, const unsigned char* block) {
    TransformBlocks(state, block, 1);
}

/// Zeroes n bytes in a way the compiler may not drop although the memory is
/// not read again: the context held key material.
void SecureZero(void* p, size_t n) {
    auto* bytes = static_cast<volatile unsigned char*>(p);
    while (n-- > 0) {
        *bytes++ = 0;
    }
}

}  // namespace

void MD5Init(MD5_CTX* context) {
    context->count = {0, 0};
    context->state = {0x67452301U, 0xefcdab89U, 0x98badcfeU, 0x10325476U};
}

void MD5Update(MD5_CTX* context, const unsigned char* input, unsigned int inputLen) {
    size_t index = (context->count[0] >> 3) & 0x3F;
    const uint32_t bitsLow = static_cast<uint32_t>(inputLen) << 3;
    context->count[0] += bitsLow;
    if (context->count[0] < bitsLow) {
        ++context->count[1];
    }
    context->count[1] += static_cast<uint32_t>(inputLen) >> 29;

    size_t len = inputLen;
    if (index != 0) {
        const size_t partLen = kBlockBytes - index;
        if (len < partLen) {
            std::memcpy(context->buffer.data() + index, input, len);
            return;
        }
        std::memcpy(context->buffer.data() + index, input, partLen);
        MD5Transform(context->state, context->buffer.data());
        input += partLen;
        len -= partLen;
        index = 0;
    }
    const size_t blocks = len / kBlockBytes;
    if (blocks != 0) {
        TransformBlocks(context->state, input, blocks);
        input += blocks * kBlockBytes;
        len -= blocks * kBlockBytes;
    }
    if (len != 0) {
        std::memcpy(context->buffer.data(), input, len);
    }
}

void MD5Final(unsigned char* digest, MD5_CTX* context) {
    std::array<unsigned char, 8> bits{};
    StoreLe32(context->count[0], bits.data());
    StoreLe32(context->count[1], bits.data() + 4);
    const unsigned index = (context->count[0] >> 3) & 0x3F;
    const unsigned padLen = index < 56 ? 56 - index : 120 - index;
    MD5Update(context, kPadding.data(), padLen);
    MD5Update(context, bits.data(), static_cast<unsigned>(bits.size()));
    for (size_t k = 0; k < context->state.size(); ++k) {
        StoreLe32(context->state[k], digest + 4 * k);
    }
    SecureZero(context, sizeof *context);
}

}  // namespace Korvel
