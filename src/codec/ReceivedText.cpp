// Received text into engine text: the charset of a label, CUtil::ConvertReceivedText,
// and the piecewise Base64 and quoted-printable decoders.
#include "codec/ReceivedText.h"

#include <algorithm>

#include <cstring>

#include "codec/Base64Kernels.h"
#include "codec/CUtil.h"
#include "codec/QuotedPrintable.h"

namespace Korvel {

namespace {

using Byte = unsigned char;

bool IsHexDigit(char c) {
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f');
}

/// Where the first "=" that the quoted-printable decoder would take as the start
/// of an escape, but that lacks bytes at the end of `text`, begins; or its size.
/// Walks the escapes as the decoder does: "=" LF takes 2 bytes, "=" CR LF and "="
/// with two hex digits take 3, any other "=" one (it stays as text, and what
/// follows it is read afresh, so "==1B" is "=" and the escape "=1B").
size_t QuotedPrintableCompletePrefix(std::string_view text) {
    size_t i = 0;
    while (i < text.size()) {
        const size_t eq = text.find('=', i);
        if (eq == std::string_view::npos) {
            return text.size();
        }
        const size_t after = text.size() - eq - 1;
        if (after >= 1 && text[eq + 1] == '\n') {
            i = eq + 2;
        } else if (after < 2) {
            return eq;
        } else {
            const char a = text[eq + 1];
            const char b = text[eq + 2];
            i = (a == '\r' && b == '\n') || (IsHexDigit(a) && IsHexDigit(b)) ? eq + 3 : eq + 1;
        }
    }
    return text.size();
}

}  // namespace

ReceivedCharset ReceivedCharset::Named(std::string_view label) {
    return ReceivedCharset{std::string(label), Unicode::ClassifyCharset(label)};
}

bool CUtil::ConvertReceivedText(std::string_view charset, std::string_view text, std::string& out) {
    out += Unicode::FromCharset(charset, text);
    return Unicode::IsKnownCharset(charset);
}

void Base64StreamDecoder::Decode(std::string_view piece, std::string& out) {
    if (m_ended) {
        return;
    }
    const auto& value = Base64Tables::kValue;
    // Whole quartets of alphabet characters are gathered, then decoded four at a
    // time on the kernels' fast path.
    std::string& quartets = m_work;
    quartets.clear();
    quartets.append(reinterpret_cast<const char*>(m_pending.data()), m_pendingCount);
    for (const char c : piece) {
        const auto byte = static_cast<unsigned char>(c);
        if (value[byte] != Base64Tables::kNoValue) {
            quartets += c;
        } else if (byte == Base64Tables::kPad && quartets.size() % 4 >= 2) {
            m_ended = true;
            break;
        }
    }
    const size_t whole = quartets.size() / 4 * 4;
    const size_t base = out.size();
    out.resize(base + whole / 4 * 3 + 4);
    size_t used = 0;
    const size_t n =
        Base64Kernels::DecodeWholeQuartets(reinterpret_cast<const Byte*>(quartets.data()), whole,
                                           reinterpret_cast<Byte*>(out.data() + base), used);
    out.resize(base + n);
    m_pendingCount = 0;
    for (size_t i = whole; i < quartets.size() && m_pendingCount < m_pending.size(); ++i) {
        m_pending[m_pendingCount++] = static_cast<unsigned char>(quartets[i]);
    }
    if (m_ended) {
        FinishQuartet(out);
    }
}

void Base64StreamDecoder::FinishQuartet(std::string& out) {
    std::array<Byte, 4> bytes{};
    const Byte* end =
        Base64Kernels::DecodeShortQuartet(m_pending.data(), m_pendingCount, bytes.data());
    out.append(reinterpret_cast<const char*>(bytes.data()),
               static_cast<size_t>(end - bytes.data()));
    m_pendingCount = 0;
}

void Base64StreamDecoder::Finish(std::string& out) {
    FinishQuartet(out);
    m_ended = false;
}

void QuotedPrintableStreamDecoder::DecodeJoined(std::string_view text, std::string& out) {
    const size_t base = out.size();
    out.resize(base + text.size());
    const size_t n =
        QuotedPrintable::Decode(reinterpret_cast<const Byte*>(text.data()), text.size(),
                                reinterpret_cast<Byte*>(out.data() + base));
    out.resize(base + n);
}

void QuotedPrintableStreamDecoder::Decode(std::string_view piece, std::string& out) {
    std::string joined;
    if (!m_carry.empty()) {
        joined = std::move(m_carry);
        joined.append(piece);
        piece = joined;
    }
    // An "=" whose two bytes are not all here yet may be an escape or a soft
    // line break that the next piece completes: it waits, with what follows it.
    const size_t whole = QuotedPrintableCompletePrefix(piece);
    DecodeJoined(piece.substr(0, whole), out);
    m_carry.assign(piece.substr(whole));
}

void QuotedPrintableStreamDecoder::Finish(std::string& out) {
    const std::string rest = std::move(m_carry);
    DecodeJoined(rest, out);
    m_carry.clear();
}

}  // namespace Korvel
