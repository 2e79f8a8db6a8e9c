// Received header fields: names, unfolding, values and parameters (see
// HeaderFields.h).
#include "codec/HeaderFields.h"

#include <algorithm>

#include "codec/CUtil.h"
#include "codec/Unicode.h"
#include "platform/CodePage.h"

namespace Korvel::HeaderFields {

namespace {

constexpr size_t npos = std::string_view::npos;

char AsciiUpper(char c) {
    return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

bool IsBlank(char c) {
    return c == ' ' || c == '\t';
}

std::string_view Trim(std::string_view text) {
    while (!text.empty() &&
           (IsBlank(text.front()) || text.front() == '\r' || text.front() == '\n')) {
        text.remove_prefix(1);
    }
    while (!text.empty() && (IsBlank(text.back()) || text.back() == '\r' || text.back() == '\n')) {
        text.remove_suffix(1);
    }
    return text;
}

int HexValue(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    return -1;
}

std::string PercentDecoded(std::string_view text) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%' && i + 2 < text.size()) {
            const int hi = HexValue(text[i + 1]);
            const int lo = HexValue(text[i + 2]);
            if (hi >= 0 && lo >= 0) {
                out += static_cast<char>(hi * 16 + lo);
                i += 2;
                continue;
            }
        }
        out += text[i];
    }
    return out;
}

/// The value of a quoted string starting after its opening quote at `i`: up to
/// the closing quote, a backslash before a quote or a backslash taking that byte
/// literally (any other backslash stays: old mailers send Windows paths so). `i` ends
/// after the closing quote (or at the end).
std::string QuotedValue(std::string_view text, size_t& i) {
    std::string value;
    while (i < text.size() && text[i] != '"') {
        if (text[i] == '\\' && i + 1 < text.size() && (text[i + 1] == '"' || text[i + 1] == '\\')) {
            ++i;
        }
        value += text[i++];
    }
    if (i < text.size()) {
        ++i;
    }
    return value;
}

/// The RFC 2231 section of parameter `name` named by `rest` (what follows
/// "NAME*"): -1 for the whole value ("" or "*" alone), the section number for
/// "N" or "N*", -2 for anything else.
int SectionOf(std::string_view rest) {
    if (rest.empty()) {
        return -1;
    }
    if (rest.back() == '*') {
        rest.remove_suffix(1);
    }
    if (rest.empty() || rest.size() > 3) {
        return -2;
    }
    int n = 0;
    for (const char c : rest) {
        if (c < '0' || c > '9') {
            return -2;
        }
        n = n * 10 + (c - '0');
    }
    return n;
}

}  // namespace

bool EqualsNoCase(std::string_view a, std::string_view b) {
    return a.size() == b.size() && StartsWithNoCase(a, b);
}

bool StartsWithNoCase(std::string_view text, std::string_view prefix) {
    if (text.size() < prefix.size()) {
        return false;
    }
    for (size_t i = 0; i < prefix.size(); ++i) {
        if (AsciiUpper(text[i]) != AsciiUpper(prefix[i])) {
            return false;
        }
    }
    return true;
}

std::string UpperAscii(std::string_view text) {
    std::string upper(text);
    std::transform(upper.begin(), upper.end(), upper.begin(), AsciiUpper);
    return upper;
}

std::string_view FieldName(std::string_view field) {
    const size_t colon = field.find(':');
    return colon == npos ? std::string_view() : Trim(field.substr(0, colon));
}

bool FieldNameIs(std::string_view field, std::string_view name) {
    const size_t colon = field.find(':');
    return colon != npos && EqualsNoCase(Trim(field.substr(0, colon)), name);
}

std::string_view FieldValue(std::string_view field) {
    const size_t colon = field.find(':');
    return colon == npos ? std::string_view() : Trim(field.substr(colon + 1));
}

std::string Unfold(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        const size_t breakLength = c == '\r' && i + 1 < text.size() && text[i + 1] == '\n' ? 2
                                   : c == '\n'                                             ? 1
                                                                                           : 0;
        if (breakLength != 0 && i + breakLength < text.size() && IsBlank(text[i + breakLength])) {
            i += breakLength - 1;
            continue;
        }
        out += c;
    }
    return out;
}

std::vector<Parameter> ReadParameters(std::string_view value) {
    std::vector<Parameter> list;
    size_t i = 0;
    // Skip the value before the first ";" (a quoted ";" in it does not count).
    while (i < value.size() && value[i] != ';') {
        if (value[i] == '"') {
            ++i;
            QuotedValue(value, i);
            continue;
        }
        ++i;
    }
    while (i < value.size()) {
        while (i < value.size() &&
               (IsBlank(value[i]) || value[i] == ';' || value[i] == '\r' || value[i] == '\n')) {
            ++i;
        }
        const size_t eq = value.find('=', i);
        const size_t semi = value.find(';', i);
        if (eq == npos || (semi != npos && semi < eq)) {
            if (semi == npos) {
                break;
            }
            i = semi + 1;  // a parameter without "=" is skipped
            continue;
        }
        Parameter p;
        p.name = UpperAscii(Trim(value.substr(i, eq - i)));
        i = eq + 1;
        while (i < value.size() && IsBlank(value[i])) {
            ++i;
        }
        // Some mailers quote with single quotes; an RFC 2231 value ("name*=")
        // may itself begin with one (an empty charset), so it is never quoted so.
        // A parameter may have no name at all ("; ='x'"): it is not an RFC 2231 one.
        const bool singleQuoted = i < value.size() && value[i] == '\'' && !p.name.ends_with('*') &&
                                  value.find('\'', i + 1) != npos;
        if (i < value.size() && value[i] == '"') {
            ++i;
            p.value = QuotedValue(value, i);
            const size_t next = value.find(';', i);
            i = next == npos ? value.size() : next + 1;
        } else if (singleQuoted) {
            const size_t close = value.find('\'', i + 1);
            p.value.assign(value.substr(i + 1, close - i - 1));
            const size_t next = value.find(';', close);
            i = next == npos ? value.size() : next + 1;
        } else {
            const size_t end = value.find(';', i);
            p.value.assign(Trim(value.substr(i, end == npos ? npos : end - i)));
            i = end == npos ? value.size() : end + 1;
        }
        list.push_back(std::move(p));
    }
    return list;
}

bool FindParameter(const std::vector<Parameter>& list, std::string_view upperName,
                   std::string& value) {
    for (const Parameter& p : list) {
        if (p.name == upperName) {
            value = p.value;
            return true;
        }
    }
    // The extended form: "NAME*" alone, else the sections in number order.
    std::vector<const Parameter*> sections;
    for (const Parameter& p : list) {
        if (p.name.size() <= upperName.size() ||
            p.name.compare(0, upperName.size(), upperName) != 0 ||
            p.name[upperName.size()] != '*') {
            continue;
        }
        const int section = SectionOf(std::string_view(p.name).substr(upperName.size() + 1));
        if (section == -1) {
            sections.assign(1, &p);
            break;
        }
        if (section >= 0) {
            if (static_cast<size_t>(section) >= sections.size()) {
                sections.resize(static_cast<size_t>(section) + 1, nullptr);
            }
            sections[static_cast<size_t>(section)] = &p;
        }
    }
    // Sections count from 0 and stop at the first one missing.
    const auto missing = std::find(sections.begin(), sections.end(), nullptr);
    sections.erase(missing, sections.end());
    if (sections.empty()) {
        return false;
    }
    std::string charset;
    std::string bytes;
    for (size_t k = 0; k < sections.size(); ++k) {
        const Parameter& p = *sections[k];
        const bool encoded = p.name.back() == '*';
        std::string_view text = p.value;
        if (k == 0 && encoded) {
            const size_t q1 = text.find('\'');
            const size_t q2 = q1 == npos ? npos : text.find('\'', q1 + 1);
            if (q2 != npos) {
                charset.assign(text.substr(0, q1));
                text.remove_prefix(q2 + 1);
            }
        }
        bytes += encoded ? PercentDecoded(text) : std::string(text);
    }
    value.clear();
    if (charset.empty()) {
        value = RawTextToEngine(bytes);
    } else {
        CUtil::ConvertReceivedText(charset, bytes, value);
    }
    return true;
}

std::string ContentTypeCharset(std::string_view value) {
    std::string charset;
    FindParameter(ReadParameters(value), "CHARSET", charset);
    return charset;
}

bool IsEightBitUtf8(std::string_view text) {
    const bool eightBit = std::any_of(text.begin(), text.end(),
                                      [](char c) { return static_cast<unsigned char>(c) > 0x7F; });
    return eightBit && Platform::IsValidUtf8(text);
}

std::string RawTextToEngine(std::string_view text) {
    if (Unicode::IsAscii(text)) {
        return std::string(text);
    }
    // Unlabelled: UTF-8 where the text is valid UTF-8, else CP932.
    return Unicode::FromCharset("", text);
}

}  // namespace Korvel::HeaderFields
