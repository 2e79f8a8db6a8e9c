// Names in MIME headers, apart from any engine state: the boundary made from the
// local time, and the extension and base name of a file path. Paths are CP932:
// "\" and "/" both separate folders, and a trail byte 0x5C of a double-byte
// character is never taken for a separator.
#pragma once

#include <ctime>
#include <optional>
#include <string>
#include <string_view>

namespace Korvel {

/// "Multipart" and the blank-separated fields of asctime's text of `local`, each
/// after "_" but the day, which comes after "__", then "-1":
/// Multipart_Tue_Mar__5_14:03:09_2024-1.
std::string FormatBoundary(const std::tm& local);

/// The text after the last "." of `path` when no separator follows it.
std::optional<std::string> FileNameExtension(std::string_view path);

/// The text after the last separator of `path`, or, when it has none, after its
/// last ":"; nothing when it has neither.
std::optional<std::string> FileBaseName(std::string_view path);

/// `text` in double quotes, with "\" and the double quote escaped.
std::string QuotedString(std::string_view text);

}  // namespace Korvel
