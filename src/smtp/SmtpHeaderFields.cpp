// Single header fields and envelope items (see SmtpHeaderFields.h).
#include "smtp/SmtpHeaderFields.h"

#include <array>
#include <cstdio>
#include <cstdlib>

#include "platform/Clock.h"
#include "platform/MultiByte.h"

namespace Korvel {

std::string FormatZoneOffset(int32_t biasMinutes) {
    const int32_t offset = -biasMinutes;
    const int32_t magnitude = std::abs(offset);
    std::array<char, 16> text{};
    std::snprintf(text.data(), text.size(), " %c%02d%02d", offset < 0 ? '-' : '+',
                  static_cast<int>(magnitude / 60 % 100), static_cast<int>(magnitude % 60));
    return text.data();
}

std::string FormatDateLine(const std::tm& local, int32_t biasMinutes) {
    // asctime: "Www Mmm dd hh:mm:ss yyyy", the day padded with a blank.
    const std::string asc = Platform::AscTime(local);
    if (asc.size() < 24) {
        return {};
    }
    std::string line = "Date: ";
    line.append(asc, 0, 3).append(", ");
    line.append(asc, 8, 2).append(" ");
    line.append(asc, 4, 3).append(" ");
    line.append(asc, 20, 4).append(" ");
    line.append(asc, 11, 8);
    line += FormatZoneOffset(biasMinutes);
    return line;
}

std::string FormatMessageIdLine(const std::tm& local, uint32_t tickCount, std::string_view host,
                                std::string_view domain) {
    std::array<char, 64> stamp{};
    std::snprintf(stamp.data(), stamp.size(), "%04d%02d%02d.%02d%02d%02d.%03u",
                  local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour,
                  local.tm_min, local.tm_sec, tickCount & 999U);
    std::string line = "Message-Id: <";
    line += stamp.data();
    line += '@';
    line += host.substr(0, kMaxHostNameLength);
    line += '.';
    line += domain;
    line += "> ";
    return line;
}

void AppendRecipientAddresses(std::string_view joined, std::vector<std::string>& addresses) {
    size_t start = 0;
    while (start <= joined.size()) {
        size_t comma = joined.find(',', start);
        if (comma == std::string_view::npos) {
            comma = joined.size();
        }
        const std::string_view item = joined.substr(start, comma - start);
        start = comma + 1;
        if (item.empty()) {
            continue;
        }
        const size_t open = item.rfind('<');
        const size_t close = item.rfind('>');
        if (open != std::string_view::npos && close != std::string_view::npos && open < close) {
            addresses.emplace_back(item.substr(open + 1, close - open - 1));
        } else {
            addresses.emplace_back(item);
        }
    }
}

std::vector<ExtraHeaderLine> SplitExtraHeaderLines(std::string_view header) {
    std::vector<ExtraHeaderLine> lines;
    size_t start = 0;
    while (start < header.size()) {
        size_t end = header.find_first_of("\r\n", start);
        if (end == std::string_view::npos) {
            end = header.size();
        }
        const std::string_view line = header.substr(start, end - start);
        start = end;
        if (start < header.size()) {
            start += header.compare(start, 2, "\r\n") == 0 ? 2 : 1;
        }
        if (line.empty()) {
            continue;
        }
        if (line.front() == ' ' || line.front() == '\t') {
            if (line.find_first_not_of(" \t") != std::string_view::npos) {
                lines.push_back({true, {}, line});
            }
            continue;
        }
        const size_t colon = line.find(':');
        if (colon == std::string_view::npos) {
            continue;
        }
        const std::string_view afterColon = line.substr(colon + 1);
        lines.push_back(
            {false, line.substr(0, colon), afterColon.empty() ? afterColon : afterColon.substr(1)});
    }
    return lines;
}

namespace {

/// True when the byte at `i` starts a Shift-JIS double-byte character that ends
/// before `end`.
bool StartsDoubleByte(std::string_view text, size_t i, size_t end, TextForm form) {
    return form == TextForm::kShiftJis &&
           Platform::IsLeadByte(static_cast<unsigned char>(text[i])) && i + 1 < end;
}

}  // namespace

bool IsOneQuotedString(std::string_view text, TextForm form) {
    if (text.size() < 2 || text.front() != '"' || text.back() != '"') {
        return false;
    }
    const size_t last = text.size() - 1;
    for (size_t i = 1; i < last; ++i) {
        const char c = text[i];
        if (StartsDoubleByte(text, i, last, form)) {
            ++i;  // a trail byte 0x5C is no backslash
        } else if (c == '\\') {
            if (++i >= last) {
                return false;  // the closing quote would be escaped
            }
        } else if (c == '"' || c == '\r' || c == '\n') {
            return false;
        }
    }
    return true;
}

std::string UnquotedText(std::string_view quoted, TextForm form) {
    std::string text;
    const size_t last = quoted.size() - 1;
    for (size_t i = 1; i < last; ++i) {
        if (StartsDoubleByte(quoted, i, last, form)) {
            text += quoted[i++];
        } else if (quoted[i] == '\\') {
            ++i;
        }
        text += quoted[i];
    }
    return text;
}

std::string DisplayNamePhrase(std::string_view name) {
    if (IsOneQuotedString(name) || name.find_first_of("()<>[]:;@\\,\"") == std::string_view::npos) {
        return std::string(name);
    }
    std::string quoted = "\"";
    for (size_t i = 0; i < name.size(); ++i) {
        const char c = name[i];
        if (Platform::IsLeadByte(static_cast<unsigned char>(c)) && i + 1 < name.size()) {
            quoted += c;
            quoted += name[++i];  // a trail byte 0x5C is no backslash
            continue;
        }
        if (c == '\\' || c == '"') {
            quoted += '\\';
        }
        quoted += c;
    }
    quoted += '"';
    return quoted;
}

std::string HexEscaped(std::string_view bytes, char escape, bool (*plain)(unsigned char)) {
    static constexpr std::string_view kHex = "0123456789ABCDEF";
    std::string encoded;
    encoded.reserve(bytes.size());
    for (const char c : bytes) {
        const auto byte = static_cast<unsigned char>(c);
        if (plain(byte)) {
            encoded += c;
        } else {
            encoded += escape;
            encoded += kHex[byte >> 4];
            encoded += kHex[byte & 0x0F];
        }
    }
    return encoded;
}

std::string XText(std::string_view text) {
    return HexEscaped(text, '+', [](unsigned char byte) {
        return byte >= 0x21 && byte <= 0x7E && byte != '+' && byte != '=';
    });
}

bool HoldsLineBreak(std::string_view text) {
    return text.find_first_of(std::string_view("\r\n\0", 3)) != std::string_view::npos;
}

}  // namespace Korvel
