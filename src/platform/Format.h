// The bounded formatter: printf-style formatting into a fixed buffer, cut at
// its size, standing in for the 1024-byte wsprintf.
#pragma once

#include <cstdarg>
#include <cstddef>
#include <span>

namespace Korvel::Platform {

/// The wsprintf limit: at most 1023 bytes of text and the terminating zero.
inline constexpr size_t kFormatLimit = 1024;

/// Formats into `buffer` and always zero-terminates it (when it has room for at
/// least the terminator). Output that does not fit is cut at buffer.size() - 1
/// bytes, never inside a double-byte CP932 character. Returns the number of
/// bytes stored, without the terminator; 0 for an empty buffer or a format error.
int FormatBounded(std::span<char> buffer, const char* format, ...)
    __attribute__((format(printf, 2, 3)));
int FormatBoundedV(std::span<char> buffer, const char* format, va_list args)
    __attribute__((format(printf, 2, 0)));

}  // namespace Korvel::Platform
