// Received text into engine text (CP932), whole or in pieces: the charsets the
// engines convert (ISO-2022-JP of RFC 1468, UTF-8, EUC-JP), those that already are
// engine text (Shift_JIS, CP932, US-ASCII), and the rest, which stay as they came.
// Also the streaming Base64 and quoted-printable decoders (RFC 2045) that carry a
// quartet or an escape cut between two pieces, so that a part decoded window by
// window gives the same bytes as the whole part decoded at once.
#pragma once

#include <array>
#include <cstddef>
#include <string>
#include <string_view>

#include "codec/JapaneseTables.h"

namespace Korvel {

/// How the engines treat a charset named by a received text part or encoded word.
enum class ReceivedCharset {
    kIso2022Jp,  ///< converted with the ISO-2022-JP converter
    kUtf8,       ///< converted through iconv; unmappable characters become "?"
    kEucJp,      ///< converted through iconv; unmappable characters become "?"
    kEngine,     ///< Shift_JIS, CP932 (Windows-31J) or US-ASCII: already engine text
    kOther,      ///< any other charset, or none: the bytes stay as they came
};

/// The class of a charset name, compared without regard to case ("UTF-8" and
/// "UTF8"; "EUC-JP", "EUCJP", "X-EUC-JP"; "SHIFT_JIS", "SHIFT-JIS", "SJIS",
/// "X-SJIS", "CP932", "WINDOWS-31J", "MS932"; "US-ASCII", "ASCII"). Quotes
/// around the name are ignored.
ReceivedCharset ClassifyReceivedCharset(std::string_view name);

/// Whether text of `charset` is converted into engine text (ISO-2022-JP, UTF-8,
/// EUC-JP); such text is written to a host file as UTF-8.
constexpr bool IsConvertedCharset(ReceivedCharset charset) {
    return charset == ReceivedCharset::kIso2022Jp || charset == ReceivedCharset::kUtf8 ||
           charset == ReceivedCharset::kEucJp;
}

/// Converts a received text that arrives in pieces. A character cut between two
/// pieces (a UTF-8 or EUC-JP sequence, an ISO-2022-JP escape or pair) waits for the
/// next piece; the ISO-2022-JP shift state carries over. Unconverted charsets pass
/// their bytes through.
class ReceivedTextDecoder {
  public:
    explicit ReceivedTextDecoder(ReceivedCharset charset) : m_charset(charset) {}

    /// Appends the engine text of `piece` to `out`.
    void Convert(std::string_view piece, std::string& out);
    /// Appends what still waits (a character cut short by the end of the text, as
    /// it stands or as "?") and starts afresh in ASCII mode.
    void Finish(std::string& out);

    ReceivedCharset Charset() const { return m_charset; }

  private:
    void ConvertJoined(std::string_view text, bool more, std::string& out);

    ReceivedCharset m_charset;
    Japanese::JisState m_jis = Japanese::JisState::kAscii;
    std::string m_carry;
};

/// The Base64 body decoder of every receiving path (RFC 2045 section 6.8), for
/// text in pieces: characters outside the alphabet (line breaks, blanks, stray
/// bytes) are ignored; "=" after two or three characters of a quartet is padding
/// and ends the data (it and everything after it give no bytes), an "=" earlier
/// in a quartet is ignored. A quartet cut by the end of a piece is completed by
/// the next, so the bytes never depend on how the text was cut.
class Base64StreamDecoder {
  public:
    /// Decodes `piece` and appends the bytes to `out`.
    void Decode(std::string_view piece, std::string& out);
    /// Decodes a quartet cut short by the end of the text (2 characters give 1
    /// byte, 3 give 2, 1 gives none) and starts afresh.
    void Finish(std::string& out);

  private:
    void FinishQuartet(std::string& out);

    std::array<unsigned char, 4> m_pending{};
    size_t m_pendingCount = 0;
    bool m_ended = false;
    /// The alphabet characters of the piece being decoded (kept to spare an
    /// allocation per piece).
    std::string m_work;
};

/// Quoted-printable decoding (CUtil::DecodeQuotedPrintable's rules) of text in
/// pieces: an "=" escape cut by the end of a piece waits for the next.
class QuotedPrintableStreamDecoder {
  public:
    void Decode(std::string_view piece, std::string& out);
    void Finish(std::string& out);

  private:
    void DecodeJoined(std::string_view text, std::string& out);
    std::string m_carry;
};

}  // namespace Korvel
