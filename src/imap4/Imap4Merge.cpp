// Fragment checks and the join of a message/partial series (see Imap4Merge.h).
#include "imap4/Imap4Merge.h"

#include <cctype>
#include <charconv>
#include <optional>

#include "imap4/Imap4Responses.h"

namespace Korvel {
namespace {

bool StartsWithNoCase(std::string_view text, std::string_view prefix) {
    if (text.size() < prefix.size()) {
        return false;
    }
    for (size_t i = 0; i < prefix.size(); ++i) {
        if (std::toupper(static_cast<unsigned char>(text[i])) !=
            std::toupper(static_cast<unsigned char>(prefix[i]))) {
            return false;
        }
    }
    return true;
}

constexpr std::string_view kContentType = "Content-Type:";

int32_t NumberOf(const std::optional<std::string>& text) {
    int32_t value = 0;
    if (text) {
        std::from_chars(text->data(), text->data() + text->size(), value);
    }
    return value;
}

/// The text with folded lines joined, up to its first empty line.
std::string UnfoldedField(std::string_view text) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\r' || text[i] == '\n') {
            const size_t lf = text[i] == '\r' ? i + 1 : i;
            if (lf + 1 < text.size() && text[lf] == '\n' &&
                (text[lf + 1] == ' ' || text[lf + 1] == '\t')) {
                i = lf;
                continue;
            }
            break;
        }
        out += text[i];
    }
    return out;
}

/// The position of the line after the one starting at `start` (past its LF), or
/// the end of the text.
size_t NextLine(std::string_view text, size_t start) {
    const size_t lf = text.find('\n', start);
    return lf == std::string_view::npos ? text.size() : lf + 1;
}

bool IsEmptyLine(std::string_view text, size_t start) {
    return text.substr(start, 2) == "\r\n" || text.substr(start, 1) == "\n";
}

}  // namespace

int16_t ParsePartialContentType(std::string_view text, PartialFragment& fragment) {
    if (!StartsWithNoCase(text, kContentType)) {
        return kStatusNoContentType;
    }
    const std::string field = UnfoldedField(text.substr(kContentType.size()));
    std::string_view value = field;
    while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) {
        value.remove_prefix(1);
    }
    std::string_view type = value.substr(0, value.find_first_of("; \t"));
    if (!StartsWithNoCase(type, "message/partial") || type.size() != 15) {
        return kStatusNotPartial;
    }
    fragment.total = NumberOf(FindParameter(value, "total"));
    fragment.number = NumberOf(FindParameter(value, "number"));
    fragment.id = FindParameter(value, "id").value_or(std::string());
    return 0;
}

int16_t CheckFirstFragment(const PartialFragment& fragment) {
    return fragment.number == 1 ? 0 : kStatusPartialNumberMismatch;
}

int16_t CheckLaterFragment(const PartialFragment& first, const PartialFragment& later,
                           int32_t position) {
    if (later.number != position || later.id != first.id) {
        return kStatusPartialNumberMismatch;
    }
    if (later.total != first.total) {
        return kStatusPartialTotalMismatch;
    }
    return 0;
}

std::string HeaderWithoutContentType(std::string_view header) {
    std::string out;
    out.reserve(header.size());
    bool removed = false;
    for (size_t start = 0; start < header.size();) {
        if (IsEmptyLine(header, start)) {
            break;  // the closing empty line and anything after it
        }
        size_t end = NextLine(header, start);
        if (!removed && StartsWithNoCase(header.substr(start), kContentType)) {
            while (end < header.size() && (header[end] == ' ' || header[end] == '\t')) {
                end = NextLine(header, end);  // the field's continuation lines
            }
            removed = true;
        } else {
            out.append(header.substr(start, end - start));
        }
        start = end;
    }
    return out;
}

std::string JoinFirstFragment(std::string_view outerHeader, std::string_view content) {
    std::string joined(outerHeader);
    for (size_t start = 0; start < content.size() && !IsEmptyLine(content, start);
         start = NextLine(content, start)) {
        if (StartsWithNoCase(content.substr(start), kContentType)) {
            joined.append(content.substr(start));
            return joined;
        }
    }
    joined += "\r\n";
    joined.append(content);
    return joined;
}

}  // namespace Korvel
