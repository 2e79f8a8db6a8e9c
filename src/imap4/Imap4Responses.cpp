// Readings of FETCH and SEARCH response lines and of part headers (see
// Imap4Responses.h).
#include "imap4/Imap4Responses.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <vector>

#include "codec/CUtil.h"
#include "codec/HeaderFields.h"
#include "codec/Unicode.h"
#include "imap4/Imap4BodyStructure.h"

namespace Korvel {
namespace {

bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

using HeaderFields::EqualsNoCase;

std::string_view WithoutLineEnd(std::string_view line) {
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) {
        line.remove_suffix(1);
    }
    return line;
}

std::string_view TrimBlanks(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) {
        text.remove_prefix(1);
    }
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r')) {
        text.remove_suffix(1);
    }
    return text;
}

std::string DecodeFileNameText(const std::string& value) {
    return CUtil::DecodeFileNameText(std::string_view(value.c_str()));
}

}  // namespace

bool IsFetchResponse(std::string_view line) {
    return FetchMessageNumber(line) > 0;
}

int32_t FetchMessageNumber(std::string_view line) {
    if (line.size() < 3 || line[0] != '*' || line[1] != ' ') {
        return 0;
    }
    size_t i = 2;
    int64_t number = 0;
    while (i < line.size() && IsDigit(line[i]) && number <= 0x7FFFFFFF) {
        number = number * 10 + (line[i++] - '0');
    }
    if (i == 2 || number > 0x7FFFFFFF || line.substr(i, 1) != " ") {
        return 0;
    }
    std::string_view word = line.substr(i + 1, 5);
    if (!EqualsNoCase(word, "FETCH") ||
        (line.size() > i + 6 && line[i + 6] != ' ' && line[i + 6] != '\r')) {
        return 0;
    }
    return static_cast<int32_t>(number);
}

const std::string* FetchedLiteral(const Imap4Response& response) {
    if (!IsFetchResponse(response.FirstLine()) || response.literals.empty()) {
        return nullptr;
    }
    return &response.literals.front();
}

bool IsSearchResponse(std::string_view line) {
    line = WithoutLineEnd(line);
    return line.size() >= 8 && EqualsNoCase(line.substr(0, 8), "* SEARCH") &&
           (line.size() == 8 || line[8] == ' ');
}

void AddSearchResults(std::string_view line, std::vector<int32_t>& results) {
    if (!IsSearchResponse(line)) {
        return;
    }
    line = WithoutLineEnd(line).substr(8);
    size_t i = 0;
    while (i < line.size()) {
        while (i < line.size() && line[i] == ' ') {
            ++i;
        }
        if (i < line.size() && line[i] == '(') {
            return;  // a modifier such as (MODSEQ 917) follows the numbers
        }
        const size_t end = std::min(line.find(' ', i), line.size());
        std::string_view token = line.substr(i, end - i);
        int32_t number = 0;
        auto [next, error] = std::from_chars(token.data(), token.data() + token.size(), number);
        if (!token.empty() && error == std::errc() && next == token.data() + token.size() &&
            IsDigit(token.front())) {
            results.push_back(number);
        }
        i = end;
    }
}

std::string DecodeHeaderLine(std::string_view line) {
    const std::string_view text = line.substr(0, std::min(line.size(), line.find('\0')));
    if (text.find('\x1b') != std::string_view::npos) {
        return Unicode::FromCharset("ISO-2022-JP", text);
    }
    return CUtil::DecodeHeaderText(text);
}

std::string DecodeJisLines(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (size_t start = 0; start < text.size();) {
        const size_t lf = text.find('\n', start);
        const size_t end = lf == std::string_view::npos ? text.size() : lf + 1;
        const std::string_view line = text.substr(start, end - start);
        if (line.find('\x1b') != std::string_view::npos) {
            out += Unicode::FromCharset("ISO-2022-JP", line);
        } else if (Unicode::IsValid(line)) {
            out += line;
        } else {
            out += Unicode::FromCp932(line);
        }
        start = end;
    }
    return out;
}

std::string DecodeHeaderLiteral(std::string_view literal) {
    std::string header;
    header.reserve(literal.size());
    for (size_t start = 0; start < literal.size();) {
        // One field: its first line and the lines that continue it (an empty
        // line continues nothing).
        size_t end = start;
        do {
            const size_t lf = literal.find('\n', end);
            end = lf == std::string_view::npos ? literal.size() : lf + 1;
        } while (end < literal.size() && end > start + 2 &&
                 (literal[end] == ' ' || literal[end] == '\t'));
        std::string_view field = literal.substr(start, end - start);
        start = end;
        std::string_view lineEnd;
        if (!field.empty() && field.back() == '\n') {
            const size_t cut = field.size() >= 2 && field[field.size() - 2] == '\r' ? 2 : 1;
            lineEnd = field.substr(field.size() - cut);
            field.remove_suffix(cut);
        }
        // Unfolding removes the line breaks only (RFC 5322 section 2.2.3); words
        // split over a fold are then adjacent and decode as one text.
        header += DecodeHeaderLine(HeaderFields::Unfold(field));
        header += lineEnd;
    }
    return header;
}

namespace {

/// A parameter's value and whether it is engine text already (an RFC 2231 value
/// decoded from its charset) rather than text still to be decoded as a name.
struct ParameterText {
    std::string text;
    bool decoded = false;
};

std::optional<ParameterText> FindParameterText(std::string_view fieldValue, std::string_view name) {
    const std::vector<HeaderFields::Parameter> list = HeaderFields::ReadParameters(fieldValue);
    const std::string upper = HeaderFields::UpperAscii(name);
    ParameterText found;
    if (!HeaderFields::FindParameter(list, upper, found.text)) {
        return std::nullopt;
    }
    found.decoded = std::none_of(list.begin(), list.end(),
                                 [&](const HeaderFields::Parameter& p) { return p.name == upper; });
    return found;
}

}  // namespace

std::optional<std::string> FindParameter(std::string_view fieldValue, std::string_view name) {
    auto found = FindParameterText(fieldValue, name);
    if (!found) {
        return std::nullopt;
    }
    return std::move(found->text);
}

PartInfo GetAttachmentInfo(std::string_view header) {
    PartInfo info;
    const std::string text = HeaderFields::Unfold(header);
    std::optional<ParameterText> typeName;
    std::optional<ParameterText> dispositionName;
    for (size_t start = 0; start < text.size();) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) {
            end = text.size();
        }
        std::string_view line = std::string_view(text).substr(start, end - start);
        start = end + 1;
        const size_t colon = line.find(':');
        if (colon == std::string_view::npos) {
            continue;
        }
        std::string_view field = line.substr(0, colon);
        std::string_view value = TrimBlanks(line.substr(colon + 1));
        if (EqualsNoCase(field, "content-type")) {
            info.type = std::string(TrimBlanks(value.substr(0, value.find(';'))));
            typeName = FindParameterText(value, "name");
            info.charset = FindParameter(value, "charset").value_or(std::string());
        } else if (EqualsNoCase(field, "content-disposition")) {
            dispositionName = FindParameterText(value, "filename");
        } else if (EqualsNoCase(field, "content-transfer-encoding")) {
            std::string_view encoding = TrimBlanks(value.substr(0, value.find(';')));
            if (EqualsNoCase(encoding, "base64")) {
                info.encoding = PartEncoding::Base64;
            } else if (EqualsNoCase(encoding, "quoted-printable")) {
                info.encoding = PartEncoding::QuotedPrintable;
            }
        }
    }
    const std::optional<ParameterText>& chosen =
        dispositionName && !dispositionName->text.empty() ? dispositionName : typeName;
    if (chosen) {
        info.name = chosen->decoded ? chosen->text : DecodeFileNameText(chosen->text);
    }
    return info;
}

}  // namespace Korvel
