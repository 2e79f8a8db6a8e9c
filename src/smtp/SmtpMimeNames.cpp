// Names in MIME headers (see SmtpMimeNames.h).
#include "smtp/SmtpMimeNames.h"

#include <algorithm>
#include <cctype>
#include <vector>

#include "codec/HeaderWords.h"
#include "codec/Unicode.h"
#include "platform/Clock.h"
#include "platform/MultiByte.h"
#include "smtp/SmtpHeaderFields.h"

namespace Korvel {

namespace {

/// Index of the last byte of `path` that `isWanted` accepts; npos when there is
/// none. In UTF-8 an ASCII byte is always a character of its own.
template <typename Predicate>
size_t LastSingleByte(std::string_view path, Predicate isWanted) {
    for (size_t i = path.size(); i > 0; --i) {
        if (isWanted(path[i - 1])) {
            return i - 1;
        }
    }
    return std::string_view::npos;
}

bool IsSeparator(char c) {
    return c == '\\' || c == '/';
}

/// Longest line of a parameter segment.
constexpr size_t kSegmentLineLimit = 76;

/// The bytes percent-encoded as an RFC 2231 value: letters, digits, "-", "." and
/// "_" stand as they are.
std::string PercentEncoded(std::string_view bytes) {
    return HexEscaped(bytes, '%', [](unsigned char b) {
        return (b < 0x80 && std::isalnum(b) != 0) || b == '-' || b == '.' || b == '_';
    });
}

size_t SjisCharacterLength(std::string_view text, size_t at) {
    return Platform::IsLeadByte(static_cast<unsigned char>(text[at])) && at + 1 < text.size() ? 2
                                                                                              : 1;
}

size_t Utf8CharacterLength(std::string_view text, size_t at) {
    return std::min(Unicode::SequenceLength(static_cast<unsigned char>(text[at])),
                    text.size() - at);
}

std::string JisOf(std::string_view sjis) {
    return ToJis(sjis, tkKanaConv);
}

std::string SameBytes(std::string_view text) {
    return std::string(text);
}

/// The RFC 2231 lines of `name`, whose characters `characterLength` walks and
/// whose bytes on the wire `wireBytes` gives, labelled `charset`.
std::vector<std::string> ParameterLines(std::string_view attribute, std::string_view name,
                                        std::string_view charset,
                                        size_t (*characterLength)(std::string_view, size_t),
                                        std::string (*wireBytes)(std::string_view)) {
    const std::string prefix = std::string(charset) + "''";
    const std::string whole = PercentEncoded(wireBytes(name));
    const std::string single = " " + std::string(attribute) + "*=" + prefix;
    if (single.size() + whole.size() <= kSegmentLineLimit) {
        return {single + whole};
    }
    std::vector<std::string> lines;
    size_t at = 0;
    while (at < name.size()) {
        std::string head = " " + std::string(attribute) + "*" + std::to_string(lines.size()) + "*=";
        if (lines.empty()) {
            head += prefix;
        }
        // Whole characters while the line (and its ";") stays within the limit;
        // at least one character a segment.
        size_t end = at + characterLength(name, at);
        std::string value = PercentEncoded(wireBytes(name.substr(at, end - at)));
        while (end < name.size()) {
            const size_t next = end + characterLength(name, end);
            std::string longer = PercentEncoded(wireBytes(name.substr(at, next - at)));
            if (head.size() + longer.size() + 1 > kSegmentLineLimit) {
                break;
            }
            value = std::move(longer);
            end = next;
        }
        lines.push_back(head + value);
        at = end;
    }
    for (size_t i = 0; i + 1 < lines.size(); ++i) {
        lines[i] += ';';
    }
    return lines;
}

}  // namespace

std::string FormatBoundary(const std::tm& local) {
    const std::string asc = Platform::AscTime(local);
    std::vector<std::string> fields;
    size_t start = 0;
    while (start < asc.size()) {
        const size_t blank = asc.find(' ', start);
        const size_t end = blank == std::string::npos ? asc.size() : blank;
        if (end > start) {
            fields.push_back(asc.substr(start, end - start));
        }
        start = end + 1;
    }
    std::string boundary = "Multipart";
    for (size_t i = 0; i < fields.size(); ++i) {
        boundary += i == 2 ? "__" : "_";
        boundary += fields[i];
    }
    boundary += "-1";
    return boundary;
}

std::optional<std::string> FileNameExtension(std::string_view path) {
    const size_t dot = LastSingleByte(path, [](char c) { return c == '.'; });
    if (dot == std::string_view::npos) {
        return std::nullopt;
    }
    const size_t separator = LastSingleByte(path, IsSeparator);
    if (separator != std::string_view::npos && separator > dot) {
        return std::nullopt;
    }
    return std::string(path.substr(dot + 1));
}

std::optional<std::string> FileBaseName(std::string_view path) {
    size_t cut = LastSingleByte(path, IsSeparator);
    if (cut == std::string_view::npos) {
        cut = LastSingleByte(path, [](char c) { return c == ':'; });
    }
    if (cut == std::string_view::npos) {
        return std::nullopt;
    }
    return std::string(path.substr(cut + 1));
}

std::string QuotedString(std::string_view text) {
    std::string quoted = "\"";
    for (const char c : text) {
        if (c == '\\' || c == '"') {
            quoted += '\\';
        }
        quoted += c;
    }
    quoted += '"';
    return quoted;
}

std::vector<std::string> Rfc2231ParameterLines(std::string_view attribute,
                                               std::string_view sjisName) {
    return ParameterLines(attribute, sjisName, "ISO-2022-JP", SjisCharacterLength, JisOf);
}

std::vector<std::string> Rfc2231Utf8ParameterLines(std::string_view attribute,
                                                   std::string_view utf8Name) {
    return ParameterLines(attribute, utf8Name, "UTF-8", Utf8CharacterLength, SameBytes);
}

}  // namespace Korvel
