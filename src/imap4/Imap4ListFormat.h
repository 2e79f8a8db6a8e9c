// The listing's text work: the flag bits of a FETCH line's FLAGS list and the
// entry a listing format makes of a decoded header. Engine text (UTF-8) in and
// out; entries of any length (the format comes from the host, the values from
// the message), never cut except where a field's width says so.
//
// Format language: literal characters are copied; a field "%Name:/width" is the
// value of the first header line that begins with "Name:" (any case), with one
// whitespace byte after the name skipped, written in exactly `width` display
// columns (Unicode::DisplayColumns: 2 for a wide character, 1 otherwise, so
// Japanese text takes its Shift-JIS byte count): cut between two characters
// (never inside a character or a combining sequence; where a wide character
// would pass the width, a blank takes its place), continuation line breaks
// skipped, padded with blanks. A field without "/" or with width 0 ends the entry.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace Korvel {

/// Flag bits of a listed message (not the ImapFlagsValues numbers).
inline constexpr int32_t kListFlagDeleted = 1;
inline constexpr int32_t kListFlagSeen = 2;
inline constexpr int32_t kListFlagRecent = 4;
inline constexpr int32_t kListFlagAnswered = 8;
inline constexpr int32_t kListFlagFlagged = 16;
inline constexpr int32_t kListFlagDraft = 32;

/// Widths above this are held at it (a field wider than any header value).
inline constexpr size_t kMaxFieldWidth = 65536;

/// The sum of the flag bits of the FLAGS list on a FETCH response line (any
/// case); 0 when the line has no FLAGS item. Keywords and unknown flags add nothing.
int32_t ParseFlags(std::string_view line);

/// Writes the first `width` columns' worth of the header value at `value` into
/// `entry` (see the format language above): exactly `width` columns are appended.
void CopyAndPadSpace(std::string& entry, std::string_view value, size_t width);

/// The listing entry of one message: with `numbering`, "position " first, then the
/// format expanded over `header` (the decoded header text, lines ending in CR LF).
std::string BuildListEntry(std::string_view format, std::string_view header, bool numbering,
                           int32_t position);

}  // namespace Korvel
