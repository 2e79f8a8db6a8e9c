// Checks and conversions the message methods share: host values that may reach
// a command line (sequence sets, criteria, store commands, attributes, flags,
// dates) and the form of engine text that goes out without a charset name.
//
// A value that holds CR, LF or NUL, or ends in a literal marker "{n}" (which
// would make the server wait for data that never comes), is refused before
// anything is sent: a sequence set with 2021, any other value with 2011.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "foundation/CString.h"

namespace Korvel {

/// The bytes of an engine string (it may hold NUL bytes).
inline std::string_view View(const CString& text) {
    return {static_cast<const char*>(text), static_cast<size_t>(text.GetLength())};
}

/// True when `value` could change what the command it goes into does.
bool IsUnsafeCommandValue(std::string_view value);

/// 0, or 2021 for an unsafe sequence set.
int16_t CheckSequenceSet(std::string_view set);

/// 0, or 2011 for any other unsafe value.
int16_t CheckCommandValue(std::string_view value);

/// Engine text (UTF-8) as it goes out where no charset is named (the LOGIN
/// values, an APPEND text): in Shift-JIS when every character is ASCII, a
/// half-width katakana or a JIS X 0208 character, as Japanese text always went;
/// any other text as it stands (UTF-8), so no character is lost.
std::string OutgoingText(std::string_view engineText);

}  // namespace Korvel
