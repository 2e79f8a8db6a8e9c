// The charset each outgoing text of the SMTP engine goes out in. Engine text is
// UTF-8; on the wire, text whose every character JIS X 0208 holds (ASCII and
// half-width katakana included) goes out as ISO-2022-JP, converted to CP932
// first so that the JIS encoders see what Japanese mail has always been made
// from, and any other text goes out as UTF-8, unless the host chose one charset
// for everything (OutgoingCharsetValues). ASCII text goes out as it is.
#pragma once

#include <korvel/SmtpValues.h>

#include <string>
#include <string_view>

namespace Korvel {

/// The form of one outgoing text on the wire.
enum class TextCharset {
    kAscii,      ///< every byte below 0x80: as it stands
    kIso2022Jp,  ///< through CP932 to ISO-2022-JP
    kUtf8,       ///< UTF-8 words, parameters and bodies
};

/// The charset the UTF-8 `text` goes out in under `setting`.
TextCharset ChooseCharset(std::string_view text, OutgoingCharsetValues setting);

/// The charset of non-ASCII text whose every character JIS X 0208 holds
/// (`fitsJis`) or not, under `setting`.
TextCharset CharsetOfNonAscii(bool fitsJis, OutgoingCharsetValues setting);

/// The CP932 text the ISO-2022-JP encoders take for the UTF-8 `text`: every
/// character that JIS X 0208 lacks (and every malformed byte) becomes "?".
std::string JisPathText(std::string_view text);

/// The CP932 form of `text` for `charset`, chosen under `setting`: for
/// kIso2022Jp the text converted to CP932 (JisPathText under tkCharsetJis; the
/// automatic choice took it because it fits), the text itself for kAscii.
/// (kUtf8 text stays UTF-8: the text itself.)
std::string WireSourceText(std::string_view text, TextCharset charset,
                           OutgoingCharsetValues setting);

/// Whether Shift-JIS (CP932) text, read as Unicode::FromCp932 reads it, holds
/// only what JIS X 0208 holds (FitsJisX0208), found without converting the text
/// (only the codes of lead bytes 0x87 and 0xED-0xFC can lie outside). The text
/// may come in pieces cut anywhere.
class Cp932JisFit {
  public:
    void Feed(std::string_view bytes);
    bool Fits() const { return m_fits; }

  private:
    /// A lead byte that ended the last piece, or -1.
    int m_lead = -1;
    bool m_fits = true;
};

/// Cp932JisFit over the whole of `text`.
bool Cp932FitsJisX0208(std::string_view text);

}  // namespace Korvel
