// UTF-8 text on the wire (RFC 2045, RFC 2046 section 4.1.1): text that goes out
// as UTF-8 is put in its canonical form (every line end CR LF, zero bytes
// dropped) and sent as Base64 lines of 57 bytes or as quoted-printable lines
// whose hard line breaks are the text's own line ends. The host text of a file
// is UTF-8 where its bytes are valid UTF-8, else Shift-JIS (CP932); the texts
// of both kinds are prepared here for the charset they go out in.
#pragma once

#include <korvel/SmtpValues.h>

#include <array>
#include <cstddef>
#include <string>
#include <string_view>

#include "codec/SmtpEncoders.h"
#include "smtp/SmtpCharsets.h"

namespace Korvel {

/// Appends `bytes` to `out` with CR LF, a lone CR and a lone LF each written CR
/// LF and zero bytes dropped. `lastWasCr` carries a CR at the end of one piece
/// into the next (whose LF then belongs to it); start with false.
void AppendCanonicalText(std::string_view bytes, std::string& out, bool& lastWasCr);

/// `bytes` without a UTF-8 byte order mark at its start.
std::string_view WithoutByteOrderMark(std::string_view bytes);

/// A host text (the DocInput text or a text file's bytes) made ready for the
/// wire under `setting`: `charset` is what it goes out in, `text` its source
/// form: the text as it stands for kAscii, CP932 for kIso2022Jp (what JIS X 0208
/// lacks as "?" under tkCharsetJis; a Shift-JIS file as it stands), canonical
/// UTF-8 for kUtf8. `hostFile`: the bytes come from a file, so bytes that are not
/// valid UTF-8 are Shift-JIS, and a byte order mark is dropped.
struct PreparedText {
    TextCharset charset = TextCharset::kAscii;
    std::string text;
};
PreparedText PrepareHostText(std::string_view bytes, bool hostFile, OutgoingCharsetValues setting);

/// Cuts canonical UTF-8 text into the lines of its transfer encoding.
class EncodedTextCutter {
  public:
    /// Text a quoted-printable line is cut from only while this much of it (or the
    /// end of the text) is at hand, so that no line depends on where the text
    /// arrived in pieces; Base64 needs kBase64Input.
    static constexpr size_t kLookahead = 4095;
    static constexpr size_t kBase64Input = 57;

    EncodedTextCutter(std::string_view text, bool quotedPrintable)
        : m_text(text), m_quotedPrintable(quotedPrintable) {}

    /// The next line, without line end; false when the text is used up. The view
    /// stays valid until the next call.
    bool Next(std::string_view& line);
    /// Input bytes consumed so far.
    size_t Position() const { return m_position; }
    /// Goes on over `text` from `position`: for a caller that holds a window of a
    /// longer text, which past `position` holds kLookahead bytes or the rest of
    /// the whole text.
    void Continue(std::string_view text, size_t position) {
        m_text = text;
        m_position = position;
    }

  private:
    std::string_view m_text;
    size_t m_position = 0;
    bool m_quotedPrintable;
    std::array<char, kEncodeQuotedPrintableOutBytes + 1> m_line{};
};

/// The content transfer encoding of UTF-8 text: "quoted-printable" when
/// `contentTransferEncoding` is 1, else "base64".
const char* Utf8TransferEncoding(int32_t contentTransferEncoding);

}  // namespace Korvel
