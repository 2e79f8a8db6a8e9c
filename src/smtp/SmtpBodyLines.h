// Cutting a message body into the lines sent inside DATA: lines end at CR LF, a
// lone CR or a lone LF; a line longer than the cut goes out in pieces, never
// splitting a Shift-JIS character; each piece is converted to ISO-2022-JP when
// asked. Pieces come out without their dot stuffing: a piece that begins with "."
// is one byte shorter, leaving room for the dot the DATA writer puts in front.
#pragma once

#include <array>
#include <cstddef>
#include <string_view>

#include <korvel/SmtpValues.h>

namespace Korvel {

/// The longest line inside DATA, without its CR LF (RFC 5321 section 4.5.3.1.6:
/// 1000 octets with the CR LF).
inline constexpr size_t kMaxDataLineLength = 998;

/// How BodyLineCutter cuts and converts.
struct BodyCutOptions {
    /// Bytes of body text taken into one piece, the stuffing dot included.
    size_t inputCut = kMaxDataLineLength;
    /// Convert each piece from Shift-JIS to ISO-2022-JP.
    bool convertToJis = true;
    /// Bytes one piece may have on the wire, the stuffing dot included. Input the
    /// conversion (or, unconverted, this limit) leaves over starts the next piece.
    long outputLimit = static_cast<long>(kMaxDataLineLength);
    /// Half-width katakana option of the conversion.
    HankakuKanaConversionValues kanaOption = tkKanaConv;
};

/// The number of the first `length` bytes of `text` that end on a whole
/// character: one less when the last of them is a dangling lead byte (lead bytes
/// 0x81-0x9F and 0xE0-0xEF; a byte in 0x40-0x7E or 0x80-0xFC completes one).
size_t LengthOnWholeCharacter(const char* text, size_t length);

/// Walks a body and yields its wire lines one at a time.
class BodyLineCutter {
  public:
    /// Largest piece: the cut of the partial sender (4095) and its terminator.
    static constexpr size_t kPieceBufferSize = 4096;
    /// Largest converted piece and its terminator.
    static constexpr size_t kOutputBufferSize = 4096;

    BodyLineCutter(std::string_view body, BodyCutOptions options);

    /// The next piece, without line end and without its stuffing dot; false when the
    /// body is used up. The view stays valid until the next call.
    bool Next(std::string_view& piece);

    /// Input bytes consumed so far.
    size_t Position() const { return m_position; }
    /// Goes on over `body` from `position`: for a caller that holds a window of a
    /// longer text, moved or grown between pieces. Each piece depends only on the
    /// text from its start, up to inputCut bytes and a line end past it.
    void Continue(std::string_view body, size_t position) {
        m_body = body;
        m_position = position;
    }

  private:
    size_t LineEndLength(size_t at) const;

    std::string_view m_body;
    BodyCutOptions m_options;
    size_t m_position = 0;
    std::array<char, kPieceBufferSize> m_piece{};
    std::array<char, kOutputBufferSize + 1> m_converted{};
};

}  // namespace Korvel
