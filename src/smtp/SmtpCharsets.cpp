// The charset of outgoing text (see SmtpCharsets.h).
#include "smtp/SmtpCharsets.h"

#include <array>
#include <cstdint>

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
    if (std::string fitting; Unicode::ToCp932IfFitsJis(text, fitting)) {
        return fitting;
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

std::string WireSourceText(std::string_view text, TextCharset charset,
                           OutgoingCharsetValues setting) {
    if (charset != TextCharset::kIso2022Jp) {
        return std::string(text);
    }
    return setting == tkCharsetJis ? JisPathText(text) : Unicode::ToCp932(text);
}

namespace {

/// Per byte: 0 a single byte, 1 the lead byte of a code that fits (rows 1-84 of
/// JIS X 0208: leads 0x81-0x84, 0x88-0x9F, 0xE0-0xEA, and undefined codes, which
/// read as "?"), 2 one whose code is judged by its Unicode form (the NEC row 13
/// at 0x87, the extensions and the user-defined area 0xED-0xFC).
constexpr std::array<uint8_t, 256> kLeadKind = [] {
    std::array<uint8_t, 256> kind{};
    for (unsigned b = 0x81; b <= 0xFC; ++b) {
        if (b <= 0x9F || b >= 0xE0) {
            kind[b] = b == 0x87 || b >= 0xED ? 2 : 1;
        }
    }
    return kind;
}();

bool PairFits(char lead, char trail) {
    const std::array<char, 2> pair = {lead, trail};
    return Unicode::FitsJisX0208(Unicode::FromCp932(std::string_view(pair.data(), 2)));
}

}  // namespace

void Cp932JisFit::Feed(std::string_view bytes) {
    size_t at = 0;
    if (m_lead >= 0 && !bytes.empty()) {
        // The code the last piece began: its trail byte starts this one.
        if (kLeadKind[static_cast<unsigned>(m_lead)] == 2) {
            m_fits = m_fits && PairFits(static_cast<char>(m_lead), bytes[0]);
        }
        m_lead = -1;
        at = 1;
    }
    while (m_fits && at < bytes.size()) {
        const uint8_t kind = kLeadKind[static_cast<unsigned char>(bytes[at])];
        if (kind == 0) {
            ++at;
        } else if (at + 1 == bytes.size()) {
            // Its trail is in the next piece (alone at the very end, it reads "?").
            m_lead = static_cast<unsigned char>(bytes[at]);
            return;
        } else {
            m_fits = kind == 1 || PairFits(bytes[at], bytes[at + 1]);
            at += 2;
        }
    }
}

bool Cp932FitsJisX0208(std::string_view text) {
    Cp932JisFit fit;
    fit.Feed(text);
    return fit.Fits();
}

}  // namespace Korvel
