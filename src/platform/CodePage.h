// The engines' code page: CP932 (Windows-31J), converted to and from the UTF-8
// of host strings.
#pragma once

#include <string>
#include <string_view>

namespace Korvel::Platform {

/// The byte that stands for a character the other side cannot represent.
inline constexpr char kDefaultCharacter = '?';

/// Converts UTF-8 text to CP932. Every character CP932 has no code for, and
/// every byte that is not part of a well-formed UTF-8 sequence, becomes '?'.
/// Zero bytes are converted like any other character.
std::string Utf8ToCp932(std::string_view utf8);

/// Converts EUC-JP text to CP932. Every character CP932 has no code for (JIS X
/// 0212 kanji, say) and every malformed sequence becomes '?'.
std::string EucJpToCp932(std::string_view eucJp);

/// Converts CP932 text to UTF-8. An undefined code, a lead byte without a valid
/// trail byte and a lead byte at the end become '?'.
std::string Cp932ToUtf8(std::string_view cp932);

}  // namespace Korvel::Platform
