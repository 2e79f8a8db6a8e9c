// The library's one text converter. Engine text is UTF-8: every text the engines
// hold (what the host set, decoded headers, names, listing items, paths, status
// texts) is well-formed UTF-8, and other charsets exist only where text crosses
// the wire or comes from a host file that is not UTF-8:
//   - received text in any charset the C library's iconv knows, and in
//     ISO-2022-JP read by the library's own reader (which also takes the CP932
//     extensions and half-width katakana), becomes UTF-8 here (FromCharset);
//   - outgoing Japanese text that JIS X 0208 holds is converted to CP932 here
//     (ToCp932) and from there to ISO-2022-JP by the JIS encoders, exactly as
//     Japanese mail has always been sent; other text goes out as UTF-8;
//   - listings measure text in display columns (DisplayColumns, CutToColumns).
// Nothing here allocates per character; a conversion allocates its result.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace Korvel::Unicode {

/// The stand-in for a byte that starts no well-formed sequence, or a character a
/// target charset lacks, where the caller asked for a stand-in.
inline constexpr char kStandIn = '?';

// ---- UTF-8 structure -------------------------------------------------------

/// True when `bytes` is well-formed UTF-8 (no overlong form, no surrogate,
/// nothing above U+10FFFF).
bool IsValid(std::string_view bytes);
/// True when every byte is below 0x80.
bool IsAscii(std::string_view bytes);
/// Length of the sequence a lead byte starts: 1 for ASCII and for a byte that
/// starts none (a continuation byte, 0xC0, 0xC1, 0xF5-0xFF), else 2-4.
size_t SequenceLength(unsigned char lead);
/// Reads the code point at `pos` of `text` and moves `pos` past it. A byte that
/// starts no well-formed sequence is taken alone and gives U+FFFD. Requires
/// pos < text.size().
char32_t Next(std::string_view text, size_t& pos);
/// The UTF-8 form of `cp` appended to `out` (U+FFFD for a surrogate or a value
/// above U+10FFFF).
void Append(char32_t cp, std::string& out);
/// The length of the longest prefix of `text` that ends on a character boundary:
/// a sequence cut short by the end of `text` (all its bytes so far well-formed)
/// is left out, so that it can wait for the rest of its text.
size_t CompletePrefix(std::string_view text);
/// The largest length of at most `limit` bytes at which `text` can be cut without
/// splitting a sequence.
size_t BoundaryAtOrBefore(std::string_view text, size_t limit);
/// `bytes` as well-formed UTF-8: unchanged when it is already; otherwise every
/// byte that starts no well-formed sequence becomes `standIn`.
std::string Sanitized(std::string_view bytes, char standIn = kStandIn);
/// Characters as UTF-16 counts them (a character above U+FFFF counts 2; a byte
/// that starts no well-formed sequence counts 1).
size_t Utf16Length(std::string_view text);

// ---- CP932 and JIS X 0208 (the outgoing Japanese path) ----------------------

/// UTF-8 to CP932, appended to `out`. Returns true when every character has a
/// CP932 code; otherwise the characters CP932 lacks (and malformed bytes) become
/// "?" and the result is false. A character only reaches a code that reads back
/// as itself (no "best fit" substitutes), except that the six JIS X 0208
/// characters whose Windows forms differ (U+301C, U+2016, U+2212, U+00A2, U+00A3,
/// U+00AC) take the codes of their Windows forms (U+FF5E, U+2225, U+FF0D,
/// U+FFE0, U+FFE1, U+FFE2), so both forms reach the same ISO-2022-JP bytes.
bool ToCp932(std::string_view utf8, std::string& out);
/// The same, as a result: "?" for what CP932 lacks.
std::string ToCp932(std::string_view utf8);
/// True when `utf8` goes out unchanged as ISO-2022-JP: every character is ASCII,
/// a half-width katakana (widened on the way), or a character of JIS X 0208 rows
/// 1-84 as CP932 codes it (the NEC row 13 specials, the NEC-selected and IBM
/// extensions and the user-defined area are not). Control characters other than
/// ESC count as ASCII.
bool FitsJisX0208(std::string_view utf8);
/// ToCp932 of text that FitsJisX0208 accepts, in one reading (the outgoing
/// Japanese path's common case): true with the CP932 form appended to `out`, or
/// false, with `out` as it was, at the first character JIS X 0208 lacks.
bool ToCp932IfFitsJis(std::string_view utf8, std::string& out);
/// Text for a place that has always carried the engines' Shift-JIS bytes as they
/// stood (a name or password in USER/PASS, LOGIN, AUTH PLAIN/LOGIN/CRAM-MD5, a
/// message given to APPEND): its CP932 form when CP932 holds every character, so
/// that what worked before goes out byte for byte; otherwise its UTF-8, which
/// servers of today expect (and which no earlier release could send at all).
std::string LegacyWireText(std::string_view utf8);
/// CP932 text (a host file or a wire text taken as Shift-JIS) to UTF-8; an
/// undefined code, a lone lead byte become "?".
std::string FromCp932(std::string_view cp932);

// ---- Any charset to UTF-8 (the receiving path) ------------------------------

/// How received text labelled with a charset is read.
enum class CharsetKind {
    kIso2022Jp,   ///< ISO-2022-JP: the library's reader (JIS X 0208 mapping as
                  ///< standard readers give it, CP932 extensions, ESC ( I kana)
    kUtf8,        ///< UTF-8 (malformed bytes become U+FFFD)
    kCp932,       ///< Shift_JIS, CP932, Windows-31J, MS932
    kAscii,       ///< US-ASCII: 8-bit bytes are read as unlabelled text
    kIconv,       ///< a name the C library's iconv knows
    kUnlabelled,  ///< no name, or one iconv does not know: UTF-8 where the text
                  ///< is valid UTF-8, else CP932
};

/// The kind of a charset name (case, surrounding quotes and blanks ignored;
/// "charset*language" of RFC 2231 names the charset before the "*").
CharsetKind ClassifyCharset(std::string_view name);
/// True when `name` names a charset this converter reads (any kind but
/// kUnlabelled): a text part labelled so is written to a host file as UTF-8,
/// while one without a label, or with a label nobody knows, keeps its bytes.
bool IsKnownCharset(std::string_view name);

/// Converts text received in `charset` to UTF-8 in pieces: a character cut
/// between two pieces waits for the next; shift states carry over. Malformed or
/// unmappable bytes become U+FFFD.
class Decoder {
  public:
    explicit Decoder(std::string_view charset);
    ~Decoder();
    Decoder(const Decoder&) = delete;
    Decoder& operator=(const Decoder&) = delete;
    Decoder(Decoder&& other) noexcept;
    Decoder& operator=(Decoder&& other) noexcept;

    /// Appends the UTF-8 of `piece` to `out`.
    void Convert(std::string_view piece, std::string& out);
    /// Appends what still waits (a character cut short by the end: U+FFFD) and
    /// starts afresh.
    void Finish(std::string& out);

    CharsetKind Kind() const { return m_kind; }

    /// What a decoder carries between pieces (defined in Unicode.cpp).
    struct State;

  private:
    CharsetKind m_kind;
    State* m_state;
};

/// The whole of `text`, received in `charset`, as UTF-8.
std::string FromCharset(std::string_view charset, std::string_view text);

// ---- Display columns (listing widths) ---------------------------------------

/// Columns a text takes on a terminal: a cluster (a character with the
/// combining marks, variation selectors, emoji modifiers, zero-width joiner
/// sequences and tag characters that follow it; a pair of regional indicators)
/// takes 2 when its first character is wide (East Asian Width W or F, or a
/// character CP932 codes in two bytes), 1 otherwise; a cluster of nothing but
/// a combining mark takes 1. So Japanese text takes its CP932 byte count.
size_t DisplayColumns(std::string_view utf8);
/// The length in bytes of the longest prefix of whole clusters of `utf8` that
/// takes at most `columns` columns.
size_t CutToColumns(std::string_view utf8, size_t columns);

}  // namespace Korvel::Unicode
