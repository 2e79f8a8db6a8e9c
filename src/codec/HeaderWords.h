// Header text as other mail software reads it back: RFC 2047 "B" words in
// ISO-2022-JP (RFC 1468) or in UTF-8, and the folding of header lines (RFC 5322 section
// 2.1.1). Rules every composed value keeps:
//   - an encoded word is set apart from ordinary text by a blank (RFC 2047
//     section 5), and blanks that belong between two encoded pieces of text are
//     carried inside a word, since readers drop the white space between
//     adjacent words (section 6.2): no blank is lost or added;
//   - no word is longer than 75 characters and a line holding one is at most 76;
//     every word but the last of a run encodes a multiple of 3 bytes (no Base64
//     padding, which some readers cannot join across words) where a character
//     boundary allows it, and no word splits a character (RFC 2047 section 5);
//   - lines of ordinary text are folded only at a blank (or where a list allows
//     white space), so that they stay within 998 bytes where the text allows it.
// Folded text separates its lines with a zero byte: the line list's separator.
#pragma once

#include <korvel/SmtpValues.h>

#include <cstddef>
#include <string>
#include <string_view>

namespace Korvel {

/// Builds the lines of one header field from pieces, each preceded by its gap
/// (white space that may be empty). A piece that would take its line past the
/// limit starts a new line, the gap (or, for an empty gap, the fold gap the
/// piece allows) opening it. A line that holds nothing yet is not folded, except
/// that a word leaves the first line to the field name when it does not fit there.
class HeaderFolder {
  public:
    /// Longest line that holds an encoded word (RFC 2047 section 2).
    static constexpr size_t kWordLineLimit = 76;
    /// Longest encoded word.
    static constexpr size_t kWordLimit = 75;
    /// Longest line of ordinary text (RFC 5322 section 2.1.1).
    static constexpr size_t kTextLineLimit = 998;

    /// `startColumn`: what the line already holds (the field name and ": ").
    explicit HeaderFolder(size_t startColumn) : m_column(startColumn) {}

    /// Ordinary text. `foldGap` opens the next line when `gap` is empty and the
    /// piece must move there; empty means the piece cannot be moved.
    void AddText(std::string_view gap, std::string_view text, std::string_view foldGap = {});
    /// An encoded word (which always may move to the next line, after a blank).
    void AddWord(std::string_view gap, std::string_view word);
    /// Columns a word after `gap` can have on the current line (0 when the line
    /// has no room), and on a fresh line after a one-blank fold.
    size_t WordRoomHere(size_t gapLength) const;
    static size_t WordRoomOnNewLine() { return kWordLimit; }
    /// True when the current line holds no piece yet.
    bool LineEmpty() const { return m_lineEmpty; }
    /// The lines, separated by zero bytes.
    const std::string& Text() const { return m_out; }

  private:
    void Put(std::string_view gap, std::string_view text, std::string_view foldGap, bool word);

    std::string m_out;
    size_t m_column;
    bool m_lineEmpty = true;
    bool m_firstLine = true;
    bool m_lineHasWord = false;
};

/// Appends the Shift-JIS `text` to `folder` as encoded words labelled `label`
/// ("ISO-2022-JP"), the first after `gap`, further ones after a blank; each word
/// is sized to its line. Half-width katakana are converted as `option` says.
void AddEncodedWords(HeaderFolder& folder, std::string_view gap, std::string_view text,
                     HankakuKanaConversionValues option, std::string_view label);

/// Appends the UTF-8 `text` to `folder` as encoded words "=?UTF-8?B?...?=", the
/// first after `gap`, further ones after a blank; each word is sized to its line
/// and holds whole characters only.
void AddUtf8Words(HeaderFolder& folder, std::string_view gap, std::string_view text);

/// Appends unstructured UTF-8 text as AddUnstructuredText does: tokens that hold a
/// non-ASCII character are encoded (UTF-8 words), runs of them with the blanks
/// between them; other tokens stay as they are.
void AddUnstructuredUtf8Text(HeaderFolder& folder, std::string_view text);

/// Appends unstructured Shift-JIS text (a Subject, a Content-Description, the value
/// of an extra header line): blank-separated tokens that hold a double-byte
/// character are encoded, runs of them together with the blanks between them;
/// other tokens stay as they are. Half-width katakana are expected widened already
/// when `option` is tkKanaConv.
void AddUnstructuredText(HeaderFolder& folder, std::string_view text,
                         HankakuKanaConversionValues option);

/// True when `text` holds a double-byte character: a lead byte (0x81-0x9F,
/// 0xE0-0xEF) with a byte after it.
bool HoldsDoubleByteCharacter(std::string_view text);

/// The ISO-2022-JP form of the Shift-JIS `text`, ending in ASCII mode.
std::string ToJis(std::string_view text, HankakuKanaConversionValues option);

}  // namespace Korvel
