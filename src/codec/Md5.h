// The MD5 message digest of RFC 1321, with the reference implementation's
// context layout and entry points; the digest operations of CUtil build on it.
#pragma once

#include <array>
#include <cstdint>

namespace Korvel {

/// The running state of one digest, laid out as RFC 1321's reference code has it.
struct MD5_CTX {
    /// The chaining value A, B, C, D.
    std::array<uint32_t, 4> state;
    /// Message bits processed modulo 2^64, low word first.
    std::array<uint32_t, 2> count;
    /// Input not yet processed (count / 8 mod 64 bytes of it are used).
    std::array<unsigned char, 64> buffer;
};

/// Bytes of an MD5 digest.
inline constexpr int kMd5DigestBytes = 16;

/// Starts a digest: count 0, state 0x67452301, 0xEFCDAB89, 0x98BADCFE, 0x10325476.
void MD5Init(MD5_CTX* context);

/// Adds inputLen bytes to the digest.
void MD5Update(MD5_CTX* context, const unsigned char* input, unsigned int inputLen);

/// Pads the message, appends its bit count and writes the 16-byte digest (the
/// state words little-endian), then zeroes the whole context.
void MD5Final(unsigned char* digest, MD5_CTX* context);

}  // namespace Korvel
