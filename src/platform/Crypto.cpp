// The digests, HMAC, PBKDF2 and random bytes of Crypto.h, through libcrypto's EVP
// interface.
#include "platform/Crypto.h"

#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/rand.h>

#include <climits>

namespace Korvel::Platform {

namespace {

const EVP_MD* DigestOf(HashKind kind) {
    return kind == HashKind::Sha1 ? EVP_sha1() : EVP_sha256();
}

const unsigned char* Bytes(std::string_view text) {
    return reinterpret_cast<const unsigned char*>(text.data());
}

}  // namespace

std::size_t DigestSize(HashKind kind) {
    return static_cast<std::size_t>(EVP_MD_size(DigestOf(kind)));
}

std::string HashOf(HashKind kind, std::string_view data) {
    std::string digest(DigestSize(kind), '\0');
    unsigned int length = 0;
    if (EVP_Digest(data.data(), data.size(), reinterpret_cast<unsigned char*>(digest.data()),
                   &length, DigestOf(kind), nullptr) != 1) {
        return {};
    }
    digest.resize(length);
    return digest;
}

std::string HmacOf(HashKind kind, std::string_view key, std::string_view data) {
    if (key.size() > static_cast<std::size_t>(INT_MAX)) {
        return {};
    }
    std::string mac(DigestSize(kind), '\0');
    unsigned int length = 0;
    if (HMAC(DigestOf(kind), key.data(), static_cast<int>(key.size()), Bytes(data), data.size(),
             reinterpret_cast<unsigned char*>(mac.data()), &length) == nullptr) {
        return {};
    }
    mac.resize(length);
    return mac;
}

std::string SaltedPassword(HashKind kind, std::string_view password, std::string_view salt,
                           unsigned iterations) {
    if (iterations == 0 || iterations > static_cast<unsigned>(INT_MAX) ||
        password.size() > static_cast<std::size_t>(INT_MAX) ||
        salt.size() > static_cast<std::size_t>(INT_MAX)) {
        return {};
    }
    std::string out(DigestSize(kind), '\0');
    if (PKCS5_PBKDF2_HMAC(password.data(), static_cast<int>(password.size()), Bytes(salt),
                          static_cast<int>(salt.size()), static_cast<int>(iterations),
                          DigestOf(kind), static_cast<int>(out.size()),
                          reinterpret_cast<unsigned char*>(out.data())) != 1) {
        return {};
    }
    return out;
}

std::optional<std::string> RandomBytes(std::size_t count) {
    std::string bytes(count, '\0');
    if (count > static_cast<std::size_t>(INT_MAX) ||
        RAND_bytes(reinterpret_cast<unsigned char*>(bytes.data()), static_cast<int>(count)) != 1) {
        return std::nullopt;
    }
    return bytes;
}

}  // namespace Korvel::Platform
