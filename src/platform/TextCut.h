// Cutting CP932 text to a byte budget without splitting a double-byte character.
#pragma once

#include <cstddef>
#include <string_view>

namespace Korvel::Platform {

/// The largest length of at most `limit` bytes at which `text` can be cut without
/// leaving the lead byte of a double-byte character at the end.
size_t CharacterBoundaryAtOrBefore(std::string_view text, size_t limit);

}  // namespace Korvel::Platform
