// The charset of outgoing text (see SmtpCharsets.h).
#include "smtp/SmtpCharsets.h"

#include "codec/Unicode.h"

namespace Korvel {

TextCharset ChooseCharset(std::string_view text, OutgoingCharsetValues setting) {
    if (Unicode::IsAscii(text)) {
        return TextCharset::kAscii;
    }
    // The fit is measured only where the setting leaves the choice to it.
    const bool automatic = setting != tkCharsetJis && setting != tkCharsetUtf8;
    return CharsetOfNonAscii(automatic && Unicode::FitsJisX0208(text), setting);
}

TextCharset CharsetOfNonAscii(bool fitsJis, OutgoingCharsetValues setting) {
    switch (setting) {
        case tkCharsetJis:
            return TextCharset::kIso2022Jp;
        case tkCharsetUtf8:
            return TextCharset::kUtf8;
        default:
            return fitsJis ? TextCharset::kIso2022Jp : TextCharset::kUtf8;
    }
}

std::string JisPathText(std::string_view text) {
    if (Unicode::FitsJisX0208(text)) {
        return Unicode::ToCp932(text);
    }
    // Only the host's explicit choice of ISO-2022-JP comes here: what JIS X 0208
    // lacks is written "?", one for each character.
    std::string kept;
    kept.reserve(text.size());
    for (size_t at = 0; at < text.size();) {
        const size_t start = at;
        Unicode::Next(text, at);
        const std::string_view character = text.substr(start, at - start);
        if (Unicode::IsValid(character) && Unicode::FitsJisX0208(character)) {
            kept.append(character);
        } else {
            kept += Unicode::kStandIn;
        }
    }
    return Unicode::ToCp932(kept);
}

std::string WireSourceText(std::string_view text, TextCharset charset) {
    return charset == TextCharset::kIso2022Jp ? JisPathText(text) : std::string(text);
}

}  // namespace Korvel
