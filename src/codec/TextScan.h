// Line walking over message text without per-line allocation: the logical
// (unfolded) header lines and physical body lines that CUtil's readers and
// extractors share, ASCII case-insensitive matching, and the reading of body text
// for host strings by its charset label (which the receiving engines share too).
#pragma once

#include <array>
#include <cstddef>
#include <string>
#include <string_view>

#include "codec/Unicode.h"

namespace Korvel::TextScan {

/// Longest logical or body line the readers return; longer lines are cut here.
inline constexpr size_t kMaxLine = 16347;

/// Reads logical lines: a line through its LF (or to the terminator), joined with
/// each following line that starts with a space or TAB (the joined line loses its
/// LF and a CR before it; the blank stays). A line without continuation is viewed in
/// place; a joined one is assembled in the reader's own buffer, so a view stays
/// valid until the next Read. Lines are cut at kMaxLine bytes.
class LogicalLineReader {
  public:
    /// Reads the line at `p` into `line`; returns the input bytes it occupies
    /// (0 only at the terminator).
    size_t Read(const char* p, std::string_view& line);

  private:
    std::array<char, kMaxLine> m_joined;  // filled before it is read
};

/// The bytes of the physical line at `p` through its LF, or to the terminator.
size_t PhysicalLineLength(const char* p);

/// Whether the ASCII upper-case form of `line` begins with `upper` (given in upper
/// case). Only ASCII letters are case-mapped: received text may be in any charset,
/// and a tag is ASCII.
bool UpperStartsWith(std::string_view line, std::string_view upper);
/// Position of `upper` in the ASCII upper-case form of `line`, or npos.
size_t UpperFind(std::string_view line, std::string_view upper);
inline bool UpperContains(std::string_view line, std::string_view upper) {
    return UpperFind(line, upper) != std::string_view::npos;
}

/// Position of the first CR LF CR LF at or after `from`, or npos.
size_t FindEmptyLine(std::string_view text, size_t from);

/// The parameter value at the start of `text` as CUtil::trimToSemiColon takes it.
std::string TrimToSemiColon(std::string_view text);

/// Reads received body text into engine text (UTF-8) for a host string (DocOutput,
/// a Mail's body): text labelled with a charset the converter knows is read in it;
/// text without a label, or with one nobody knows, is read as unlabelled text
/// (UTF-8 where it is valid, else CP932) until an ESC shows ISO-2022-JP, the
/// charset of Japanese mail that names none, which then reads the rest. Pieces may
/// cut a character anywhere; Finish ends the text (and, line by line, each line).
class BodyTextReader {
  public:
    explicit BodyTextReader(std::string_view charset);

    void Convert(std::string_view piece, std::string& out);
    void Finish(std::string& out);

  private:
    bool m_labelled;
    bool m_sawEscape = false;
    Unicode::Decoder m_decoder;
    Unicode::Decoder m_jis{"ISO-2022-JP"};
};

/// Appends `text` to `out` line by line, each line read on its own by a
/// BodyTextReader of `charset` (an ISO-2022-JP mode starts as ASCII on every
/// line). With `unstuff`, one leading "." of each line is removed first. Stops
/// at a zero byte.
void AppendTextLines(std::string_view text, std::string_view charset, bool unstuff,
                     std::string& out);

/// The whole of `text` through a BodyTextReader of `charset`.
std::string BodyText(std::string_view text, std::string_view charset);

/// `text` with one leading "." removed from every line (POP3 dot-unstuffing).
std::string Unstuff(std::string_view text);

}  // namespace Korvel::TextScan
