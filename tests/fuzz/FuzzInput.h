// Fuzz inputs as the library's functions take them: exactly sized heap copies,
// so that a read or write past the end is caught, and a check that aborts.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace Korvel::Fuzz {

/// Exactly n + 1 bytes: the data, then a terminator (the text ends at its first zero).
inline std::unique_ptr<char[]> Text(const uint8_t* data, size_t n) {
    std::unique_ptr<char[]> text(new char[n + 1]);
    std::memcpy(text.get(), data, n);
    text[n] = '\0';
    return text;
}

/// Exactly n bytes, for functions that take a pointer and a length.
inline std::unique_ptr<char[]> Bytes(const uint8_t* data, size_t n) {
    std::unique_ptr<char[]> bytes(new char[n == 0 ? 1 : n]);
    if (n != 0) {
        std::memcpy(bytes.get(), data, n);
    }
    return bytes;
}

/// Aborts (a finding) when a property of the result does not hold.
inline void Check(bool condition) {
    if (!condition) {
        std::abort();
    }
}

}  // namespace Korvel::Fuzz
