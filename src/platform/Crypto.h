// Cryptographic primitives the SASL mechanisms need, from libcrypto: the SHA-1 and
// SHA-256 digests, HMAC (RFC 2104), PBKDF2's Hi() of RFC 5802 section 2.2, and
// random bytes from the system's generator. Every result is a byte string of the
// digest's own length; nothing here keeps state between calls.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace Korvel::Platform {

/// The hash functions the library uses.
enum class HashKind { Sha1, Sha256 };

/// Bytes of one digest of `kind` (20 for SHA-1, 32 for SHA-256).
std::size_t DigestSize(HashKind kind);

/// H(data).
std::string HashOf(HashKind kind, std::string_view data);

/// HMAC(key, data) with the hash `kind`.
std::string HmacOf(HashKind kind, std::string_view key, std::string_view data);

/// Hi(password, salt, iterations) of RFC 5802: PBKDF2 with HMAC of `kind` and one
/// digest of output. An empty result when libcrypto refuses (zero iterations).
std::string SaltedPassword(HashKind kind, std::string_view password, std::string_view salt,
                           unsigned iterations);

/// `count` random bytes from the system's generator, or nothing when it fails.
std::optional<std::string> RandomBytes(std::size_t count);

}  // namespace Korvel::Platform
