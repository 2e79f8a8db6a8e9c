// Received text into engine text (UTF-8), whole or in pieces, through the
// codec's one converter (Unicode.h): every charset iconv knows, the library's own
// ISO-2022-JP and CP932 readers, and unlabelled text (UTF-8 where it is valid,
// else CP932). Also the streaming Base64 and quoted-printable decoders (RFC 2045)
// that carry a quartet or an escape cut between two pieces, so that a part
// decoded window by window gives the same bytes as the whole part decoded at once.
#pragma once

#include <array>
#include <cstddef>
#include <string>
#include <string_view>

#include "codec/Unicode.h"

namespace Korvel {

/// The charset a received text part or encoded word names: its label as the
/// message gives it and how the converter reads it.
struct ReceivedCharset {
    std::string label;
    Unicode::CharsetKind kind = Unicode::CharsetKind::kUnlabelled;

    /// The charset of `label` (case, quotes and an RFC 2231 "*language" ignored).
    static ReceivedCharset Named(std::string_view label);
    /// ISO-2022-JP, the charset of Japanese mail that names none.
    static ReceivedCharset Iso2022Jp() { return Named("ISO-2022-JP"); }
    /// The "charset" of data that are no text (a picture, a PDF): never converted,
    /// whatever charset parameter the part carries.
    static ReceivedCharset NotText() {
        ReceivedCharset none;
        none.text = false;
        return none;
    }

    /// False for NotText.
    bool text = true;

    bool operator==(const ReceivedCharset& other) const {
        return kind == other.kind && label == other.label;
    }
};

/// ReceivedCharset::Named.
inline ReceivedCharset ClassifyReceivedCharset(std::string_view name) {
    return ReceivedCharset::Named(name);
}

/// Whether the label names a charset the converter knows; text of it is written
/// to a host file as UTF-8. Text without a label, or with one nobody knows,
/// keeps its bytes in a file (in a host string it is read as unlabelled text).
inline bool IsConvertedCharset(const ReceivedCharset& charset) {
    return charset.text && charset.kind != Unicode::CharsetKind::kUnlabelled;
}

/// Whether a text part of `charset` is written to a host file as UTF-8: text of
/// a charset the converter knows, and text that names none (read as UTF-8 where
/// it is valid, else CP932, as ISO-2022-JP once an ESC shows it); a charset
/// nobody knows, and data that are no text, keep their bytes.
inline bool IsFileText(const ReceivedCharset& charset) {
    return charset.text && (IsConvertedCharset(charset) || charset.label.empty());
}

/// Converts a received text that arrives in pieces into UTF-8. A character cut
/// between two pieces waits for the next piece; shift states carry over.
class ReceivedTextDecoder {
  public:
    explicit ReceivedTextDecoder(ReceivedCharset charset)
        : m_charset(std::move(charset)), m_decoder(m_charset.label) {}

    /// Appends the UTF-8 of `piece` to `out`.
    void Convert(std::string_view piece, std::string& out) { m_decoder.Convert(piece, out); }
    /// Appends what still waits (a character cut short by the end of the text,
    /// as U+FFFD) and starts afresh.
    void Finish(std::string& out) { m_decoder.Finish(out); }

    const ReceivedCharset& Charset() const { return m_charset; }

  private:
    ReceivedCharset m_charset;
    Unicode::Decoder m_decoder;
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
