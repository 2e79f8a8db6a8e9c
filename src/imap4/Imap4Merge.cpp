// Fragment checks and the join of a message/partial series (see Imap4Merge.h).
#include "imap4/Imap4Merge.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <charconv>
#include <optional>
#include <vector>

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

namespace {

/// The fields of a header (each with its continuation lines and line end).
std::vector<std::string_view> FieldsOf(std::string_view header) {
    std::vector<std::string_view> fields;
    for (size_t start = 0; start < header.size();) {
        const size_t end = NextLine(header, start);
        if ((header[start] == ' ' || header[start] == '\t') && !fields.empty()) {
            const char* first = fields.back().data();
            fields.back() =
                std::string_view(first, static_cast<size_t>(header.data() + end - first));
        } else {
            fields.push_back(header.substr(start, end - start));
        }
        start = end;
    }
    return fields;
}

/// The fields the joined message takes from the enclosed header, besides Content-*
/// (RFC 2046 section 5.2.2.1).
constexpr std::array<std::string_view, 4> kEnclosedFields{
    "Subject:", "Message-ID:", "Encrypted:", "MIME-Version:"};

bool IsEnclosedField(std::string_view field) {
    if (StartsWithNoCase(field, "Content-")) {
        return true;
    }
    return std::any_of(kEnclosedFields.begin(), kEnclosedFields.end(),
                       [&](std::string_view name) { return StartsWithNoCase(field, name); });
}

/// Whether `fields` holds a field of the same name as `field`.
bool HasFieldNamed(const std::vector<std::string_view>& fields, std::string_view field) {
    const std::string_view name = field.substr(0, field.find(':') + 1);
    return std::any_of(fields.begin(), fields.end(),
                       [&](std::string_view other) { return StartsWithNoCase(other, name); });
}

/// The length of the enclosed header at the start of `content` (up to its empty
/// line), or nothing when that header holds no Content-Type field: then the content
/// is all body.
std::optional<size_t> EnclosedHeaderLength(std::string_view content) {
    bool typed = false;
    size_t start = 0;
    for (; start < content.size() && !IsEmptyLine(content, start);
         start = NextLine(content, start)) {
        typed = typed || StartsWithNoCase(content.substr(start), kContentType);
    }
    return typed ? std::optional<size_t>(start) : std::nullopt;
}

}  // namespace

std::string JoinFirstFragment(std::string_view outerHeader, std::string_view content) {
    const std::optional<size_t> enclosedLength = EnclosedHeaderLength(content);
    if (!enclosedLength) {
        std::string joined(outerHeader);
        joined += "\r\n";
        joined.append(content);
        return joined;
    }
    // The outer fields, less those that describe the fragment and those the enclosed
    // header gives anew; then the enclosed header's own fields; then the body.
    std::vector<std::string_view> enclosed = FieldsOf(content.substr(0, *enclosedLength));
    std::erase_if(enclosed, [](std::string_view field) { return !IsEnclosedField(field); });
    std::string joined;
    joined.reserve(outerHeader.size() + content.size());
    for (const std::string_view field : FieldsOf(outerHeader)) {
        const bool replaced = IsEnclosedField(field) && (StartsWithNoCase(field, "Content-") ||
                                                         HasFieldNamed(enclosed, field));
        if (!replaced) {
            joined.append(field);
        }
    }
    for (const std::string_view field : enclosed) {
        joined.append(field);
    }
    joined.append(content.substr(*enclosedLength));
    return joined;
}

}  // namespace Korvel
