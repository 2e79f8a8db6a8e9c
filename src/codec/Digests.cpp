// The digest texts of the two password proofs: MD5 hex digests for POP3 APOP
// (RFC 1939) and HMAC-MD5 (RFC 2104) for SMTP AUTH CRAM-MD5 (RFC 2195).
#include <array>
#include <cstring>

#include "codec/CUtil.h"
#include "codec/Md5.h"

namespace Korvel {

namespace {

/// HMAC block size of MD5, and the two pad bytes of RFC 2104.
constexpr int kHmacBlock = 64;
constexpr unsigned char kInnerPad = 0x36;
constexpr unsigned char kOuterPad = 0x5C;

/// Size of MD5Encode's text buffer (the 32 digits and the terminator use 33).
constexpr size_t kHexResultBytes = 256;

using Digest = std::array<unsigned char, kMd5DigestBytes>;

/// Writes the 16 digest bytes as 32 lower-case hexadecimal digits and a terminator.
void WriteHex(const unsigned char* digest, char* out) {
    static constexpr char kDigits[] = "0123456789abcdef";
    for (int k = 0; k < kMd5DigestBytes; ++k) {
        *out++ = kDigits[digest[k] >> 4];
        *out++ = kDigits[digest[k] & 0x0F];
    }
    *out = '\0';
}

void Md5Of(const unsigned char* data, size_t len, unsigned char* digest) {
    MD5_CTX context;
    MD5Init(&context);
    constexpr size_t kMaxChunk = 1U << 30;  // MD5Update counts in unsigned int
    while (len > kMaxChunk) {
        MD5Update(&context, data, static_cast<unsigned int>(kMaxChunk));
        data += kMaxChunk;
        len -= kMaxChunk;
    }
    MD5Update(&context, data, static_cast<unsigned int>(len));
    MD5Final(digest, &context);
}

template <typename T>
void Wipe(T& object) {
    auto* bytes = reinterpret_cast<volatile unsigned char*>(&object);
    for (size_t k = 0; k < sizeof object; ++k) {
        bytes[k] = 0;
    }
}

}  // namespace

unsigned char* CUtil::MD5Encode(unsigned char* text) {
    // One buffer pair per thread: the one-buffer contract holds within a thread,
    // and digests on different threads cannot overwrite each other.
    thread_local Digest digest;
    thread_local std::array<unsigned char, kHexResultBytes> result;
    const size_t len = text == nullptr ? 0 : std::strlen(reinterpret_cast<const char*>(text));
    Md5Of(text, len, digest.data());
    WriteHex(digest.data(), reinterpret_cast<char*>(result.data()));
    return result.data();
}

void CUtil::CramMD5(const char* text, int textLen, const char* key, int keyLen, char* output) {
    const auto* keyBytes = reinterpret_cast<const unsigned char*>(key);
    size_t keySize = keyLen > 0 ? static_cast<size_t>(keyLen) : 0;
    Digest keyDigest{};
    if (keySize > kHmacBlock) {
        Md5Of(keyBytes, keySize, keyDigest.data());
        keyBytes = keyDigest.data();
        keySize = keyDigest.size();
    }
    std::array<unsigned char, kHmacBlock + 1> innerPad{};
    std::array<unsigned char, kHmacBlock + 1> outerPad{};
    if (keySize != 0) {
        std::memcpy(innerPad.data(), keyBytes, keySize);
        std::memcpy(outerPad.data(), keyBytes, keySize);
    }
    for (int k = 0; k < kHmacBlock; ++k) {
        innerPad[k] ^= kInnerPad;
        outerPad[k] ^= kOuterPad;
    }

    Digest inner{};
    MD5_CTX context;
    MD5Init(&context);
    MD5Update(&context, innerPad.data(), kHmacBlock);
    if (textLen > 0) {
        MD5Update(&context, reinterpret_cast<const unsigned char*>(text),
                  static_cast<unsigned int>(textLen));
    }
    MD5Final(inner.data(), &context);

    Digest digest{};
    MD5Init(&context);
    MD5Update(&context, outerPad.data(), kHmacBlock);
    MD5Update(&context, inner.data(), static_cast<unsigned int>(inner.size()));
    MD5Final(digest.data(), &context);
    WriteHex(digest.data(), output);

    Wipe(innerPad);
    Wipe(outerPad);
    Wipe(keyDigest);
    Wipe(inner);
}

}  // namespace Korvel
