// UTF-8 text on the wire (see SmtpUtf8Text.h).
#include "smtp/SmtpUtf8Text.h"

#include <algorithm>

#include "codec/Unicode.h"

namespace Korvel {

namespace {

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

PreparedText FromUtf8(std::string_view text, OutgoingCharsetValues setting) {
    PreparedText prepared;
    const bool automatic = setting != tkCharsetJis && setting != tkCharsetUtf8;
    if (automatic && !Unicode::IsAscii(text)) {
        // The automatic choice judges and converts in one reading: ISO-2022-JP
        // when JIS X 0208 holds every character, else UTF-8.
        if (Unicode::ToCp932IfFitsJis(text, prepared.text)) {
            prepared.charset = TextCharset::kIso2022Jp;
            return prepared;
        }
        prepared.charset = TextCharset::kUtf8;
    } else {
        prepared.charset = ChooseCharset(text, setting);
    }
    if (prepared.charset == TextCharset::kUtf8) {
        bool lastWasCr = false;
        prepared.text.reserve(text.size() + text.size() / 32);
        AppendCanonicalText(text, prepared.text, lastWasCr);
    } else {
        prepared.text = WireSourceText(text, prepared.charset, setting);
    }
    return prepared;
}

}  // namespace

void AppendCanonicalText(std::string_view bytes, std::string& out, bool& lastWasCr) {
    size_t start = 0;
    for (size_t at = 0; at < bytes.size(); ++at) {
        const char c = bytes[at];
        if (c != '\r' && c != '\n' && c != '\0') {
            continue;
        }
        if (at > start) {
            out.append(bytes.substr(start, at - start));
            lastWasCr = false;
        }
        start = at + 1;
        if (c == '\r') {
            out.append("\r\n");
            lastWasCr = true;
            continue;
        }
        if (c == '\n' && !lastWasCr) {
            out.append("\r\n");
        }
        // A zero byte between CR and LF keeps them one line end.
        lastWasCr = lastWasCr && c == '\0';
    }
    if (start < bytes.size()) {
        out.append(bytes.substr(start));
        lastWasCr = false;
    }
}

std::string_view WithoutByteOrderMark(std::string_view bytes) {
    return bytes.substr(0, kByteOrderMark.size()) == kByteOrderMark
               ? bytes.substr(kByteOrderMark.size())
               : bytes;
}

PreparedText PrepareHostText(std::string_view bytes, bool hostFile, OutgoingCharsetValues setting) {
    if (!hostFile) {
        return FromUtf8(bytes, setting);
    }
    if (Unicode::IsValid(bytes)) {
        return FromUtf8(Unicode::IsAscii(bytes) ? bytes : WithoutByteOrderMark(bytes), setting);
    }
    // Shift-JIS: as it stands where ISO-2022-JP carries it, as today; UTF-8 where
    // it holds what JIS X 0208 lacks (or the host asked for UTF-8).
    PreparedText prepared;
    const bool automatic = setting != tkCharsetJis && setting != tkCharsetUtf8;
    prepared.charset = CharsetOfNonAscii(automatic && Cp932FitsJisX0208(bytes), setting);
    if (prepared.charset == TextCharset::kUtf8) {
        bool lastWasCr = false;
        AppendCanonicalText(Unicode::FromCp932(bytes), prepared.text, lastWasCr);
    } else {
        prepared.text = std::string(bytes);
    }
    return prepared;
}

bool EncodedTextCutter::Next(std::string_view& line) {
    if (m_position >= m_text.size()) {
        return false;
    }
    const std::string_view rest = m_text.substr(m_position);
    if (!m_quotedPrintable) {
        long length = static_cast<long>(std::min(rest.size(), kBase64Input));
        const long written = EncodeBase64(rest.data(), m_line.data(), &length);
        m_position += static_cast<size_t>(length);
        line = {m_line.data(), static_cast<size_t>(written)};
        return true;
    }
    // One text line at a time, so that its own line end is the hard break.
    const size_t end = rest.find("\r\n");
    const size_t length = end != std::string_view::npos ? end : rest.size();
    long used = static_cast<long>(length);
    const long written = EncodeQuotedPrintable(rest.data(), m_line.data(), &used);
    const auto consumed = static_cast<size_t>(std::max(used, 0L));
    m_position += consumed;
    if (consumed >= length && end != std::string_view::npos) {
        m_position += 2;
    } else if (consumed == 0 && length > 0) {
        ++m_position;  // never stays in place
    }
    line = {m_line.data(), static_cast<size_t>(std::max(written, 0L))};
    return true;
}

const char* Utf8TransferEncoding(int32_t contentTransferEncoding) {
    return contentTransferEncoding == 1 ? "quoted-printable" : "base64";
}

}  // namespace Korvel
