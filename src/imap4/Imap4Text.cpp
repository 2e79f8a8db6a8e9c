// The small text parsers every IMAP operation shares: mailbox counts, literal
// sizes, the n-th field of a line, trimming, and the quoted token. They work on
// views and return owned text, so a long server field is never cut or written
// past a buffer.
#include <algorithm>
#include <cctype>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "imap4/Imap4Core.h"

namespace Korvel {

namespace {

constexpr std::string_view kLineEnd = "\r\n";
/// Bytes TrimString keeps besides letters, digits and the characters beyond ASCII.
constexpr std::string_view kKeptPunctuation = ".&-/+_,";
/// Bytes TrimStringIncludeSpace keeps in addition.
constexpr std::string_view kKeptSpacing = " ()";
/// "* 23 EXISTS": the count starts at the third byte.
constexpr std::size_t kCountOffset = 2;
/// "* OK [UNSEEN 12]": the word at the seventh byte, the count at the fourteenth.
constexpr std::size_t kUnseenWordOffset = 6;
constexpr std::size_t kUnseenCountOffset = 13;
constexpr std::size_t kCountWordLength = 6;

/// atol of the text at `offset` of `line`: leading blanks, a sign, digits;
/// clamped to 32 bits; 0 when there is none or the line is shorter.
int32_t NumberAt(std::string_view line, std::size_t offset) {
    if (offset >= line.size()) {
        return 0;
    }
    const std::string text(line.substr(offset));
    const long long value = std::strtoll(text.c_str(), nullptr, 10);
    return static_cast<int32_t>(std::clamp<long long>(value, INT32_MIN, INT32_MAX));
}

void Trim(std::string& text, bool keepSpacing) {
    std::string kept;
    kept.reserve(text.size());
    for (const char byte : text) {
        // A byte of 0x80 or above belongs to a character beyond ASCII (every byte
        // of a UTF-8 sequence is): kept, so such characters stay whole.
        const auto c = static_cast<unsigned char>(byte);
        if (c >= 0x80 || std::isalnum(c) != 0 ||
            kKeptPunctuation.find(byte) != std::string_view::npos ||
            (keepSpacing && kKeptSpacing.find(byte) != std::string_view::npos)) {
            kept += byte;
        }
    }
    text = std::move(kept);
}

/// The position of field `nTh` (from 1) in `line`, or npos when the line has
/// fewer fields. A field beginning with "(" runs to the next ")" when there is
/// one; a field beginning with a double quote runs to its closing quote when
/// `quoted` is set.
std::size_t FieldStart(std::string_view line, int nTh, bool quoted) {
    std::size_t at = line.find_first_not_of(' ');
    // `at` may step past the end (two bytes past a final ")"): every test is
    // against the size, so npos and such positions both end the walk.
    for (int field = 1; at < line.size() && field < nTh; ++field) {
        std::size_t end = std::string_view::npos;
        if (line[at] == '(') {
            end = line.find(')', at);
            if (end != std::string_view::npos) {
                at = end + 2;
                continue;
            }
        }
        if (quoted && line[at] == '"') {
            for (end = at + 1; end < line.size() && line[end] != '"'; ++end) {
                if (line[end] == '\\') {
                    ++end;
                }
            }
            at = end + 2;
            continue;
        }
        end = line.find(' ', at);
        at = end == std::string_view::npos ? end : end + 1;
    }
    return at < line.size() ? at : std::string_view::npos;
}

}  // namespace

void Imap4Core::ParseMailCount(std::string_view lpLine) {
    std::string_view line = lpLine;
    if (line.ends_with(kLineEnd)) {
        line.remove_suffix(kLineEnd.size());
    }
    const std::string_view last =
        line.size() >= kCountWordLength ? line.substr(line.size() - kCountWordLength) : "";
    if (last == "EXISTS") {
        m_lNumOfMails = NumberAt(line, kCountOffset);
    } else if (last == "RECENT") {
        m_lNumOfRecents = NumberAt(line, kCountOffset);
    } else if (line.substr(std::min(line.size(), kUnseenWordOffset), kCountWordLength) ==
               "UNSEEN") {
        m_lNumOfUnseen = NumberAt(line, kUnseenCountOffset);
    }
}

int32_t Imap4Core::GetSizeFromResponse(std::string_view lpLine) {
    const std::optional<std::size_t> size = AnnouncedLiteralSize(lpLine);
    if (!size) {
        return 0;
    }
    return static_cast<int32_t>(std::min<std::size_t>(*size, INT32_MAX));
}

std::string Imap4Core::ParseNthString(std::string_view lpLine, int nTh) {
    const std::size_t at = FieldStart(lpLine, nTh, false);
    if (at == std::string_view::npos) {
        return {};
    }
    std::string field(lpLine.substr(at, lpLine.find(' ', at) - at));
    TrimString(field);
    return field;
}

std::string Imap4Core::ParseQuotedNthString(std::string_view lpLine, int nTh) {
    const std::size_t at = FieldStart(lpLine, nTh, true);
    if (at == std::string_view::npos) {
        return {};
    }
    std::string field;
    if (lpLine[at] == '"') {
        for (std::size_t i = at + 1; i < lpLine.size() && lpLine[i] != '"'; ++i) {
            if (lpLine[i] == '\\' && i + 1 < lpLine.size()) {
                ++i;
            }
            field += lpLine[i];
        }
    } else {
        field.assign(lpLine.substr(at));
    }
    TrimStringIncludeSpace(field);
    return field;
}

void Imap4Core::TrimString(std::string& text) {
    Trim(text, false);
}

void Imap4Core::TrimStringIncludeSpace(std::string& text) {
    Trim(text, true);
}

const char* Imap4Core::SkipObjects(const char* text, int n) {
    const char* at = text;
    for (int seen = 0; seen < n && *at != '\0'; ++at) {
        if (std::isspace(static_cast<unsigned char>(*at)) != 0) {
            ++seen;
        }
    }
    return at;
}

const char* Imap4Core::FindLeftPh(const char* lp) {
    const char* found = std::strchr(lp, '(');
    return found != nullptr ? found : lp + std::strlen(lp);
}

const char* Imap4Core::FindRightPh(const char* lp) {
    const char* found = std::strchr(lp, ')');
    return found != nullptr ? found : lp + std::strlen(lp);
}

std::string Imap4Core::GetToken(const char* lpSource) {
    if (lpSource == nullptr || *lpSource != '"') {
        return {};
    }
    const char* start = lpSource + 1;
    const char* end = std::strchr(start, '"');
    return end != nullptr ? std::string(start, end) : std::string(start);
}

}  // namespace Korvel
