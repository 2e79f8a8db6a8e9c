// The text of single header fields and envelope items, apart from any engine
// state: the Date and Message-Id lines, the zone offset, the bare addresses of a
// recipient list, the lines of the Header property, the display-name phrase and
// the xtext of RFC 3461.
#pragma once

#include <cstdint>
#include <ctime>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace Korvel {

/// " +0900" for a bias of -540 minutes, " +0000" for 0, " +0530" for -330,
/// " -0500" for 300: the offset in effect, with its minutes.
std::string FormatZoneOffset(int32_t biasMinutes);

/// "Date: Tue,  5 Mar 2024 14:03:09 +0900": weekday, day blank-padded to two
/// characters, month, year and time from asctime's text of `local`, then the zone.
std::string FormatDateLine(const std::tm& local, int32_t biasMinutes);

/// The longest host name the Message-Id takes.
inline constexpr size_t kMaxHostNameLength = 256;

/// "Message-Id: <20240305.140309.512@host.domain> ": the local date and time, the
/// tick count masked with 999, the host name (cut to kMaxHostNameLength bytes) and
/// the domain; the line ends with one blank after ">".
std::string FormatMessageIdLine(const std::tm& local, uint32_t tickCount, std::string_view host,
                                std::string_view domain);

/// Appends the bare address of every item of a comma-joined list: the text between
/// the item's last "<" and last ">" when both exist in that order, else the whole
/// item as it stands. Empty items are skipped; duplicates are kept.
void AppendRecipientAddresses(std::string_view joined, std::vector<std::string>& addresses);

/// One line of the Header property as it goes into the header.
struct ExtraHeaderLine {
    /// A continuation line (it begins with a blank or a TAB) is written as it
    /// stands; `name` is then empty and `value` the whole line.
    bool continuation = false;
    std::string_view name;
    std::string_view value;
};

/// The lines of the Header property, separated by CR LF, a lone CR or a lone LF.
/// Empty lines and lines without a colon are dropped, since the first would end the
/// header and the second is no header field. For a field line the name is the text
/// before its first colon and the value what follows the colon minus its first
/// character (taken to be the separating blank).
std::vector<ExtraHeaderLine> SplitExtraHeaderLines(std::string_view header);

/// The encoding of a text walked byte by byte: in Shift-JIS a trail byte may be
/// 0x5C ("\"), in UTF-8 no byte of a multi-byte character is below 0x80.
enum class TextForm { kShiftJis, kUtf8 };

/// True when `text` is exactly one RFC 5322 quoted-string: a double quote, text in
/// which a double quote appears only escaped by a backslash, and a closing double
/// quote (in Shift-JIS a trail byte of a double-byte character is never taken for
/// a backslash).
bool IsOneQuotedString(std::string_view text, TextForm form = TextForm::kShiftJis);

/// The text inside a quoted-string (IsOneQuotedString), its escapes resolved.
std::string UnquotedText(std::string_view quoted, TextForm form = TextForm::kShiftJis);

/// The display name as a phrase of a From line: unchanged unless it holds one of
/// ( ) < > [ ] : ; @ \ , or a double quote, in which case it is written as a
/// quoted string with \ and the double quote escaped. A name that is exactly one
/// quoted string stays as it is; any other text with quotes in it (such as
/// "Bank" <a@b>, "x") is quoted whole, so that it can never add a mailbox.
std::string DisplayNamePhrase(std::string_view name);

/// `bytes` with every byte that `plain` refuses written as `escape` and two
/// upper-case hexadecimal digits (xtext, RFC 2231 percent-encoding).
std::string HexEscaped(std::string_view bytes, char escape, bool (*plain)(unsigned char));

/// The xtext form of RFC 3461 (ENVID): bytes outside 0x21-0x7E, "+" and "=" become
/// "+" and two upper-case hexadecimal digits; other bytes stay as they are.
std::string XText(std::string_view text);

/// True when the text holds CR, LF or a zero byte.
bool HoldsLineBreak(std::string_view text);

}  // namespace Korvel
