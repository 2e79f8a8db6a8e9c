// Cutting engine text (UTF-8) to a byte budget without splitting a character.
#pragma once

#include <cstddef>
#include <string_view>

namespace Korvel::Platform {

/// The largest length of at most `limit` bytes at which `text` can be cut without
/// splitting a UTF-8 sequence (a malformed byte counts as a character of its own).
size_t CharacterBoundaryAtOrBefore(std::string_view text, size_t limit);

}  // namespace Korvel::Platform
