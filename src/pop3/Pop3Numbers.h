// The numbers of POP3 replies and listings as the engine reads them: a leading
// decimal number as atoi reads it (saturated to 32 bits instead of overflowing),
// and counts of entries saturated to the engine's limit.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "pop3/Pop3Core.h"

namespace Korvel {

/// The decimal number at the start of `text` (leading blanks skipped, an optional
/// sign), saturated to the 32-bit range; 0 when there is none.
inline int32_t LeadingNumber(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) {
        ++i;
    }
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
        negative = text[i] == '-';
        ++i;
    }
    int64_t value = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        value = std::min<int64_t>(value * 10 + (text[i] - '0'), INT32_MAX);
    }
    return static_cast<int32_t>(negative ? -value : value);
}

/// A count of entries, saturated to 0 .. 32,767.
inline int16_t Saturated(std::size_t count) {
    return static_cast<int16_t>(std::min<std::size_t>(count, kPop3CountLimit));
}

}  // namespace Korvel
