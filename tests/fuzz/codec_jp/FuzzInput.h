// Fuzz input as the codec functions take it: an exactly sized, zero-terminated
// heap copy, so that any read past the terminator is caught.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace Korvel::Fuzz {

/// Exactly `n` + 1 bytes: the data up to its first zero byte, then zeros.
inline std::unique_ptr<char[]> Text(const uint8_t* data, size_t n) {
    std::unique_ptr<char[]> text(new char[n + 1]);
    std::memcpy(text.get(), data, n);
    text[n] = '\0';
    return text;
}

/// Aborts (a finding) when a property of the result does not hold.
inline void Check(bool condition) {
    if (!condition) {
        std::abort();
    }
}

}  // namespace Korvel::Fuzz
