// Line walking, ASCII case-insensitive matching and line-wise text conversion
// shared by the header and body extractors.
#include "codec/TextScan.h"

#include <cstring>

#include "codec/JapaneseTables.h"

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

void AppendJisLines(std::string_view text, bool unstuff, std::string& out) {
    const void* nul = std::memchr(text.data(), 0, text.size());
    if (nul != nullptr) {
        text = text.substr(0, static_cast<size_t>(static_cast<const char*>(nul) - text.data()));
    }
    const size_t base = out.size();
    out.resize(base + text.size());
    auto* o = reinterpret_cast<unsigned char*>(out.data() + base);
    const auto* p = reinterpret_cast<const unsigned char*>(text.data());
    const auto* const end = p + text.size();
    while (p < end) {
        const auto* lf = static_cast<const unsigned char*>(std::memchr(p, '\n', end - p));
        const auto* lineEnd = lf != nullptr ? lf + 1 : end;
        if (unstuff && *p == '.') {
            ++p;
        }
        o = Japanese::ConvertJisRun(p, lineEnd, o);
        p = lineEnd;
    }
    out.resize(static_cast<size_t>(reinterpret_cast<char*>(o) - out.data()));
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
