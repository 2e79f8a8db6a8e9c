// Line walking, ASCII case-insensitive matching and line-wise text conversion
// shared by the header and body extractors.
#include "codec/TextScan.h"

#include <cstring>

namespace Korvel::TextScan {

namespace {

constexpr bool IsBlank(char c) {
    return c == ' ' || c == '\t';
}

constexpr char UpperAscii(char c) {
    return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}

}  // namespace

size_t PhysicalLineLength(const char* p) {
    const char* lf = std::strchr(p, '\n');
    return lf != nullptr ? static_cast<size_t>(lf - p) + 1 : std::strlen(p);
}

size_t LogicalLineReader::Read(const char* p, std::string_view& line) {
    size_t segment = PhysicalLineLength(p);
    const bool continued = segment > 0 && p[segment - 1] == '\n' && IsBlank(p[segment]);
    if (!continued) {
        line = std::string_view(p, segment < kMaxLine ? segment : kMaxLine);
        return segment;
    }
    size_t used = 0;
    size_t consumed = 0;
    auto append = [&](const char* from, size_t n) {
        const size_t room = kMaxLine - used;
        const size_t take = n < room ? n : room;
        std::memcpy(m_joined.data() + used, from, take);
        used += take;
    };
    for (;;) {
        const char* seg = p + consumed;
        const bool joins = segment > 0 && seg[segment - 1] == '\n' && IsBlank(seg[segment]);
        if (!joins) {
            append(seg, segment);
            consumed += segment;
            break;
        }
        size_t keep = segment - 1;
        if (keep > 0 && seg[keep - 1] == '\r') {
            --keep;
        }
        append(seg, keep);
        // Unfolding removes the line end only (RFC 5322 section 2.2.3).
        consumed += segment;
        segment = PhysicalLineLength(p + consumed);
    }
    line = std::string_view(m_joined.data(), used);
    return consumed;
}

bool UpperStartsWith(std::string_view line, std::string_view upper) {
    if (line.size() < upper.size()) {
        return false;
    }
    for (size_t i = 0; i < upper.size(); ++i) {
        if (UpperAscii(line[i]) != upper[i]) {
            return false;
        }
    }
    return true;
}

size_t UpperFind(std::string_view line, std::string_view upper) {
    if (upper.empty()) {
        return 0;
    }
    std::array<char, kMaxLine> folded;
    const size_t n = line.size() < kMaxLine ? line.size() : kMaxLine;
    for (size_t i = 0; i < n; ++i) {
        folded[i] = UpperAscii(line[i]);
    }
    return std::string_view(folded.data(), n).find(upper);
}

size_t FindEmptyLine(std::string_view text, size_t from) {
    return from > text.size() ? std::string_view::npos : text.find("\r\n\r\n", from);
}

std::string TrimToSemiColon(std::string_view text) {
    size_t i = 0;
    while (i < text.size() && text[i] == ' ') {
        ++i;
    }
    std::string value;
    for (; i < text.size(); ++i) {
        const char c = text[i];
        if (c == ';' || c == '\0') {
            break;
        }
        if (c == '\n' && (i + 1 >= text.size() || text[i + 1] != '\t')) {
            break;
        }
        if (c == '"' || c == '\'' || c == '\t' || c == '\r' || c == '\n') {
            continue;
        }
        value += c;
    }
    return value;
}

BodyTextReader::BodyTextReader(std::string_view charset)
    : m_labelled(Unicode::IsKnownCharset(charset)), m_decoder(m_labelled ? charset : "") {}

void BodyTextReader::Convert(std::string_view piece, std::string& out) {
    if (!m_labelled && !m_sawEscape && piece.find('\x1B') != std::string_view::npos) {
        m_decoder.Finish(out);
        m_sawEscape = true;
    }
    (m_sawEscape ? m_jis : m_decoder).Convert(piece, out);
}

void BodyTextReader::Finish(std::string& out) {
    (m_sawEscape ? m_jis : m_decoder).Finish(out);
    m_sawEscape = false;
}

void AppendTextLines(std::string_view text, std::string_view charset, bool unstuff,
                     std::string& out) {
    const size_t nul = text.find('\0');
    if (nul != std::string_view::npos) {
        text = text.substr(0, nul);
    }
    BodyTextReader reader(charset);
    for (size_t p = 0; p < text.size();) {
        const size_t lf = text.find('\n', p);
        const size_t lineEnd = lf == std::string_view::npos ? text.size() : lf + 1;
        const size_t from = unstuff && text[p] == '.' ? p + 1 : p;
        reader.Convert(text.substr(from, lineEnd - from), out);
        reader.Finish(out);
        p = lineEnd;
    }
}

std::string BodyText(std::string_view text, std::string_view charset) {
    std::string out;
    BodyTextReader reader(charset);
    reader.Convert(text, out);
    reader.Finish(out);
    return out;
}

std::string Unstuff(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    size_t i = 0;
    while (i < text.size()) {
        const size_t lf = text.find('\n', i);
        const size_t lineEnd = lf == std::string_view::npos ? text.size() : lf + 1;
        const size_t from = text[i] == '.' ? i + 1 : i;
        out.append(text.data() + from, lineEnd - from);
        i = lineEnd;
    }
    return out;
}

}  // namespace Korvel::TextScan
