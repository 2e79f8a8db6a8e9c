// Flag bits and listing entries (see Imap4ListFormat.h).
#include "imap4/Imap4ListFormat.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <optional>
#include <utility>

#include "codec/Unicode.h"

namespace Korvel {
namespace {

char Upper(char c) {
    return static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
}

bool StartsWithNoCase(std::string_view text, std::string_view prefix) {
    if (text.size() < prefix.size()) {
        return false;
    }
    for (size_t i = 0; i < prefix.size(); ++i) {
        if (Upper(text[i]) != Upper(prefix[i])) {
            return false;
        }
    }
    return true;
}

size_t FindNoCase(std::string_view text, std::string_view word) {
    for (size_t i = 0; i + word.size() <= text.size(); ++i) {
        if (StartsWithNoCase(text.substr(i), word)) {
            return i;
        }
    }
    return std::string_view::npos;
}

/// The value of the first header line that begins with `name` (any case), with
/// one whitespace byte after the name skipped; nothing when no line matches.
std::optional<std::string_view> FieldValue(std::string_view header, std::string_view name) {
    for (size_t start = 0; start < header.size();) {
        if (StartsWithNoCase(header.substr(start), name)) {
            size_t value = start + name.size();
            if (value < header.size() && std::isspace(static_cast<unsigned char>(header[value]))) {
                ++value;
            }
            return header.substr(value);
        }
        const size_t lf = header.find('\n', start);
        if (lf == std::string_view::npos) {
            break;
        }
        start = lf + 1;
    }
    return std::nullopt;
}

/// The header value at `value` up to its end: a folded line goes on after its
/// line break and the one blank that begins the next physical line; any other
/// line break ends the value.
std::string UnfoldedValue(std::string_view value) {
    std::string text;
    size_t i = 0;
    while (i < value.size()) {
        const size_t lineBreak = value.find_first_of("\r\n", i);
        text.append(value.substr(i, lineBreak - i));
        if (lineBreak == std::string_view::npos) {
            break;
        }
        const size_t lf = value[lineBreak] == '\r' ? lineBreak + 1 : lineBreak;
        if (lf + 1 >= value.size() || value[lf] != '\n' ||
            (value[lf + 1] != ' ' && value[lf + 1] != '\t')) {
            break;
        }
        i = lf + 2;
    }
    return text;
}

}  // namespace

int32_t ParseFlags(std::string_view line) {
    constexpr std::array<std::pair<std::string_view, int32_t>, 6> kFlags = {{
        {"SEEN", kListFlagSeen},
        {"RECENT", kListFlagRecent},
        {"DELETED", kListFlagDeleted},
        {"ANSWERED", kListFlagAnswered},
        {"FLAGGED", kListFlagFlagged},
        {"DRAFT", kListFlagDraft},
    }};
    const size_t at = FindNoCase(line, "FLAGS (");
    if (at == std::string_view::npos) {
        return 0;
    }
    std::string_view list = line.substr(at + 7);
    list = list.substr(0, list.find(')'));
    int32_t bits = 0;
    for (size_t slash = list.find('\\'); slash != std::string_view::npos;
         slash = list.find('\\', slash + 1)) {
        std::string_view word = list.substr(slash + 1);
        word = word.substr(0, word.find_first_of(" \\"));
        for (const auto& [name, value] : kFlags) {
            if (word.size() == name.size() && StartsWithNoCase(word, name)) {
                bits |= value;
            }
        }
    }
    return bits;
}

void CopyAndPadSpace(std::string& entry, std::string_view value, size_t width) {
    const std::string text = UnfoldedValue(value);
    const size_t cut = Unicode::CutToColumns(text, width);
    const std::string_view kept = std::string_view(text).substr(0, cut);
    entry.append(kept);
    entry.append(width - std::min(width, Unicode::DisplayColumns(kept)), ' ');
}

std::string BuildListEntry(std::string_view format, std::string_view header, bool numbering,
                           int32_t position) {
    std::string entry;
    if (numbering) {
        entry = std::to_string(position) + " ";
    }
    for (size_t i = 0; i < format.size();) {
        if (format[i] != '%') {
            entry += format[i++];
            continue;
        }
        const size_t slash = format.find('/', i + 1);
        if (slash == std::string_view::npos) {
            break;
        }
        std::string_view name = format.substr(i + 1, slash - i - 1);
        size_t digits = slash + 1;
        size_t width = 0;
        while (digits < format.size() && std::isdigit(static_cast<unsigned char>(format[digits]))) {
            // a width beyond any sensible entry is held at a bound, never overflowed
            width = std::min<size_t>(width * 10 + static_cast<size_t>(format[digits] - '0'),
                                     kMaxFieldWidth);
            ++digits;
        }
        if (width == 0) {
            break;
        }
        if (auto value = FieldValue(header, name)) {
            CopyAndPadSpace(entry, *value, width);
        } else {
            entry.append(width, ' ');
        }
        i = digits;
    }
    return entry;
}

}  // namespace Korvel
