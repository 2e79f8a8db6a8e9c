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

/// True when `bytes` is well-formed UTF-8 (no overlong forms, no surrogates,
/// nothing above U+10FFFF).
bool IsValidUtf8(std::string_view bytes);

/// The engine text of a host text file's bytes (a body file, a text part): the
/// host writes text files in UTF-8, as it passes strings, so bytes that are valid
/// UTF-8 are converted to CP932 (a byte-order mark at the start is dropped;
/// characters CP932 lacks become '?'); any other bytes are taken for CP932 as they
/// stand, so Shift-JIS files keep working (Japanese Shift-JIS text is practically
/// never valid UTF-8). ASCII is the same either way.
std::string HostTextToCp932(std::string_view bytes);

}  // namespace Korvel::Platform
