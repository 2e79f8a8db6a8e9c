// Imap4Response: one server response as the literal-aware reader took it from the
// connection (RFC 3501 section 7 and the literal of section 4.3).
//
// A response is one or more text lines and the literals between them: a line
// announces a literal only when "{digits}" stands right before its CR LF; the
// literal's bytes follow by count (they may hold CR LF, NUL, "*" or the tag and
// are never read as lines), and after them the response goes on with the next
// line. So "* 1 FETCH (BODY[] {5}" CR LF "hello" ")" CR LF is lines
// {"* 1 FETCH (BODY[] {5}\r\n", ")\r\n"} and literals {"hello"}.
//
// Handlers of untagged responses receive the whole response: the first line is
// lines[0]; literals[i] followed lines[i].
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace Korvel {

/// The bytes of one response (its data lines and literals together) that are kept
/// for the command reading it; what passes it is read and discarded, and the
/// command fails with 2014. The same bound holds for what one operation collects
/// from several responses (the raw fetch's Result, the merged message).
inline constexpr std::size_t kImapResponseLimit = std::size_t{256} << 20;

struct Imap4Response {
    /// The text lines, each with its CR LF (a line cut for length keeps its first
    /// 16,383 bytes and gets a CR LF).
    std::vector<std::string> lines;
    /// literals[i] is the literal announced at the end of lines[i].
    std::vector<std::string> literals;
    /// 2014 when a line was too long or a literal too large (its text is then not
    /// complete); else 0.
    int16_t status = 0;

    /// The first line, with its CR LF; empty for an empty response.
    std::string_view FirstLine() const {
        return lines.empty() ? std::string_view() : std::string_view(lines.front());
    }
    /// Begins with "*": an untagged response.
    bool IsUntagged() const { return FirstLine().starts_with('*'); }
    /// Begins with "+": a continuation request.
    bool IsContinuation() const { return FirstLine().starts_with('+'); }
    /// Begins with `tag` and a blank: the tagged completion of that command.
    bool IsCompletionOf(std::string_view tag) const {
        const std::string_view first = FirstLine();
        return first.size() > tag.size() && first.starts_with(tag) && first[tag.size()] == ' ';
    }
    /// The response as it came: lines and literals in order.
    std::string Text() const;
    void Clear() {
        lines.clear();
        literals.clear();
        status = 0;
    }
};

/// The size of the literal that `line` announces: "{digits}" right before its
/// final CR LF (the CR LF may be missing: a line given without it). nullopt when
/// the line announces none. A size too large for std::size_t saturates there.
std::optional<std::size_t> AnnouncedLiteralSize(std::string_view line);

}  // namespace Korvel
