// Bounded printf-style formatting with a cut on a character boundary.
#include "platform/Format.h"

#include <algorithm>
#include <cstdio>
#include <string_view>

#include "platform/TextCut.h"

namespace Korvel::Platform {

int FormatBoundedV(std::span<char> buffer, const char* format, va_list args) {
    if (buffer.empty()) {
        return 0;
    }
    buffer[0] = '\0';
    if (format == nullptr) {
        return 0;
    }
    const int full = std::vsnprintf(buffer.data(), buffer.size(), format, args);
    if (full < 0) {
        buffer[0] = '\0';
        return 0;
    }
    const size_t stored = std::min(static_cast<size_t>(full), buffer.size() - 1);
    if (static_cast<size_t>(full) <= stored) {
        return full;
    }
    // Cut: never in the middle of a UTF-8 sequence.
    const size_t kept =
        CharacterBoundaryAtOrBefore(std::string_view(buffer.data(), stored + 1), stored);
    buffer[kept] = '\0';
    return static_cast<int>(kept);
}

int FormatBounded(std::span<char> buffer, const char* format, ...) {
    va_list args;
    va_start(args, format);
    const int stored = FormatBoundedV(buffer, format, args);
    va_end(args);
    return stored;
}

}  // namespace Korvel::Platform
