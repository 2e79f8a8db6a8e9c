// Reading received header fields (RFC 5322 section 2.2, RFC 2045 parameters,
// RFC 2231 extended parameters), the one place both receiving engines share:
// field names compared without regard to ASCII case, unfolding (only the CR LF
// of a fold goes, the blank that follows it stays: RFC 5322 section 2.2.3),
// the value after the colon, and the parameters of a structured value.
// Raw 8-bit header text that is valid UTF-8 is read as UTF-8 (RFC 6532), other
// 8-bit text as CP932; either way the result is engine text (UTF-8).
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace Korvel::HeaderFields {

/// Equality without regard to ASCII case (names, tokens, parameter names).
bool EqualsNoCase(std::string_view a, std::string_view b);
/// Whether `text` begins with `prefix`, compared without regard to ASCII case.
bool StartsWithNoCase(std::string_view text, std::string_view prefix);
/// `text` with ASCII letters in upper case (other bytes unchanged).
std::string UpperAscii(std::string_view text);

/// The name of `field` before its colon; empty when there is no colon.
std::string_view FieldName(std::string_view field);
/// Whether the name of `field` is `name` (no colon in `name`), without case.
bool FieldNameIs(std::string_view field, std::string_view name);
/// The value after the first colon, white space around it removed; empty
/// when there is no colon.
std::string_view FieldValue(std::string_view field);

/// `text` with every line break (CR LF, or a lone LF) that is followed by a
/// space or TAB removed; the blank stays.
std::string Unfold(std::string_view text);

/// One parameter of a structured value: its name in upper case and its value,
/// quotes removed (and the backslash of \\" and \\\\).
struct Parameter {
    std::string name;
    std::string value;
};

/// The parameters after the first ";" of a field value (RFC 2045 section 5.1).
/// A quoted value (double quotes, or single quotes as some mailers write them)
/// runs to its closing quote; any other value to the next ";".
std::vector<Parameter> ReadParameters(std::string_view value);

/// The value of parameter `upperName` (given in upper case): its plain form, or
/// else its RFC 2231 form ("NAME*=" or the sections "NAME*0", "NAME*1*", ...),
/// percent-decoded and converted from the charset it names into engine text
/// (UTF-8; an unnamed or unknown charset is read as raw header text is).
/// False, `value` unchanged, when the list has none.
bool FindParameter(const std::vector<Parameter>& list, std::string_view upperName,
                   std::string& value);

/// The charset parameter of a Content-Type value (FindParameter: plain or RFC
/// 2231), empty when it has none.
std::string ContentTypeCharset(std::string_view value);

/// Whether `text` holds a byte above 0x7F and is valid UTF-8 throughout.
bool IsEightBitUtf8(std::string_view text);
/// Raw header text in engine text (UTF-8): unchanged when it is ASCII or valid
/// UTF-8, else read as CP932.
std::string RawTextToEngine(std::string_view text);

}  // namespace Korvel::HeaderFields
