// Names in MIME headers, apart from any engine state: the boundary made from the
// local time, and the extension and base name of a file path. Paths are UTF-8
// (no byte of a multi-byte character is below 0x80): "\" and "/" both separate
// folders.
#pragma once

#include <ctime>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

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

/// The continuation lines of the RFC 2231 form of a Shift-JIS file name for the
/// parameter `attribute` ("name", "filename"): the name's ISO-2022-JP bytes
/// percent-encoded with the charset "ISO-2022-JP" and no language, as
/// ` name*=ISO-2022-JP''%1B%24B...` when it fits one line of 76, else as numbered
/// segments ` name*0*=ISO-2022-JP''...;`, ` name*1*=...;` ... (each line but the
/// last ends in ";"). Every segment holds whole characters in a complete
/// ISO-2022-JP form of its own, so it decodes alone too.
std::vector<std::string> Rfc2231ParameterLines(std::string_view attribute,
                                               std::string_view sjisName);

/// The same for a UTF-8 file name: its bytes percent-encoded with the charset
/// "UTF-8" (` name*=UTF-8''caf%C3%A9.txt`), segments holding whole characters.
std::vector<std::string> Rfc2231Utf8ParameterLines(std::string_view attribute,
                                                   std::string_view utf8Name);

}  // namespace Korvel
