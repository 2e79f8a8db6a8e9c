// Message-text extraction for the receiving engines (RFC 5322 headers, RFC 2045/2046
// MIME bodies): CUtil::ExtractHeaderItem, ExtractMailAddress, ExtractBody and
// FindBoundary. Lines are walked in place; nothing is allocated per line.
#include <algorithm>
#include <cstring>
#include <string>
#include <string_view>

#include "codec/CUtil.h"
#include "codec/HeaderFields.h"
#include "codec/ReceivedText.h"
#include "codec/TextScan.h"
#include "codec/Unicode.h"

namespace Korvel {

namespace {

using TextScan::LogicalLineReader;
constexpr size_t npos = std::string_view::npos;

/// The decoded value (UTF-8) of the first logical line of `text` whose upper-case
/// form begins with `tag`; false when there is none.
bool FindHeaderValue(const char* text, const char* tag, std::string& value) {
    if (text == nullptr || tag == nullptr) {
        return false;
    }
    const std::string_view upperTag(tag);
    LogicalLineReader reader;
    std::string_view line;
    for (const char* p = text; *p != '\0';) {
        p += reader.Read(p, line);
        if (!TextScan::UpperStartsWith(line, upperTag)) {
            continue;
        }
        std::string copy(line);
        char* raw = CUtil::removeTagAndEOL(copy.data(), static_cast<int>(upperTag.size()));
        value = CUtil::DecodeHeaderText(raw);
        return true;
    }
    return false;
}

enum class Transfer { kNone, kBase64, kQuotedPrintable };

Transfer TransferOfCte(const CString* cte) {
    if (cte == nullptr) {
        return Transfer::kNone;
    }
    const std::string_view text(*cte);
    auto startsLower = [&](std::string_view lower) {
        if (text.size() < lower.size()) {
            return false;
        }
        for (size_t i = 0; i < lower.size(); ++i) {
            char c = text[i];
            c = (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
            if (c != lower[i]) {
                return false;
            }
        }
        return true;
    };
    if (startsLower("base")) {
        return Transfer::kBase64;
    }
    if (startsLower("quoted-printable")) {
        return Transfer::kQuotedPrintable;
    }
    return Transfer::kNone;
}

/// Decodes Base64 or quoted-printable text, or takes plain text line by line, and
/// reads it in `charset` (TextScan::BodyTextReader), appending it to `out`.
void DecodeSinglePart(std::string_view body, Transfer transfer, std::string_view charset,
                      std::string& out) {
    if (transfer == Transfer::kNone) {
        TextScan::AppendTextLines(body, charset, false, out);
        return;
    }
    std::string encoded(body);
    std::string decoded(body.size() + 4, '\0');
    const long n = transfer == Transfer::kBase64
                       ? CUtil::DecodeBase64(encoded.data(), decoded.data())
                       : CUtil::DecodeQuotedPrintable(encoded.data(), decoded.data());
    decoded.resize(static_cast<size_t>(n));
    TextScan::AppendTextLines(decoded, charset, false, out);
}

/// Decodes one MIME part body with the body decoders and reads it in `charset`,
/// or reads it line by line.
void DecodePart(std::string_view body, std::string_view lines, Transfer transfer,
                std::string_view charset, std::string& out) {
    if (transfer == Transfer::kNone) {
        TextScan::AppendTextLines(lines, charset, false, out);
        return;
    }
    std::string decoded;
    if (transfer == Transfer::kBase64) {
        Base64StreamDecoder decoder;
        decoder.Decode(body, decoded);
        decoder.Finish(decoded);
    } else {
        QuotedPrintableStreamDecoder decoder;
        decoder.Decode(body, decoded);
        decoder.Finish(decoded);
    }
    // The decoded text ends at its first zero byte, as the body decoders end it.
    decoded.resize(std::min(decoded.size(), decoded.find('\0')));
    out += TextScan::BodyText(decoded, charset);
}

/// The charset parameter of the first Content-Type line among the header lines in
/// [from, to) (the message header when `to` is npos); empty when there is none.
std::string HeaderCharset(std::string_view text, size_t from, size_t to,
                          LogicalLineReader& reader) {
    std::string_view line;
    for (size_t p = from; p < std::min(to, text.size());) {
        const size_t consumed = reader.Read(text.data() + p, line);
        if (consumed == 0 || line == "\r\n") {
            break;
        }
        p += consumed;
        if (!TextScan::UpperStartsWith(line, "CONTENT-TYPE:")) {
            continue;
        }
        return HeaderFields::ContentTypeCharset(HeaderFields::FieldValue(line));
    }
    return {};
}

/// Walks logical lines from `from` to the first one accepted by `match`; returns
/// its start and sets `next` to the position after it, or returns npos.
template <typename Match>
size_t FindLine(std::string_view text, size_t from, LogicalLineReader& reader, Match match,
                size_t& next) {
    std::string_view line;
    for (size_t p = from; p < text.size();) {
        const size_t consumed = reader.Read(text.data() + p, line);
        if (match(line)) {
            next = p + consumed;
            return p;
        }
        p += consumed;
    }
    return npos;
}

/// The transfer encoding named by the part header lines in [from, to).
Transfer PartTransfer(std::string_view text, size_t from, size_t to, LogicalLineReader& reader) {
    Transfer transfer = Transfer::kNone;
    std::string_view line;
    for (size_t p = from; p < to;) {
        p += reader.Read(text.data() + p, line);
        if (line == "\r\n") {
            break;
        }
        if (TextScan::UpperStartsWith(line, "CONTENT-TRANSFER-ENCODING:")) {
            if (TextScan::UpperContains(line, "BASE64")) {
                transfer = Transfer::kBase64;
            } else if (TextScan::UpperContains(line, "QUOTED-PRINTABLE")) {
                transfer = Transfer::kQuotedPrintable;
            }
        }
    }
    return transfer;
}

/// The length of `text` without a final POP3 terminator line "." CR LF.
size_t WithoutTerminator(std::string_view text) {
    return text.size() >= 3 && text.substr(text.size() - 3) == ".\r\n" ? text.size() - 3
                                                                       : text.size();
}

bool ExtractMultipart(std::string_view text, size_t start, std::string_view sep, bool pop3,
                      std::string& out) {
    LogicalLineReader reader;
    size_t next = 0;
    if (FindLine(
            text, start, reader,
            [&](std::string_view line) { return line.substr(0, sep.size()) == sep; },
            next) == npos) {
        return false;
    }
    size_t afterType = 0;
    const size_t typeLine = FindLine(
        text, next, reader,
        [](std::string_view line) {
            return TextScan::UpperStartsWith(line, "CONTENT-TYPE:") &&
                   (TextScan::UpperContains(line, "TEXT/PLAIN") ||
                    TextScan::UpperContains(line, "TEXT/HTML"));
        },
        afterType);
    if (typeLine == npos) {
        return false;
    }
    const size_t empty = TextScan::FindEmptyLine(text, typeLine);
    if (empty == npos) {
        return false;
    }
    const size_t bodyStart = empty + 4;
    const Transfer transfer = PartTransfer(text, typeLine, bodyStart, reader);
    const std::string charset = HeaderCharset(text, typeLine, bodyStart, reader);
    // The body ends at the CR LF before the next delimiter line; the CR LF that
    // ends the empty line counts, so an empty part is empty.
    std::string delimiter("\r\n");
    delimiter.append(sep);
    const size_t close = text.find(delimiter, bodyStart - 2);
    size_t bodyEnd = 0;
    size_t linesEnd = 0;
    if (close == npos) {
        bodyEnd = pop3 ? WithoutTerminator(text) : text.size();
        bodyEnd = bodyEnd < bodyStart ? bodyStart : bodyEnd;
        linesEnd = bodyEnd;
    } else if (close < bodyStart) {
        bodyEnd = linesEnd = bodyStart;
    } else {
        bodyEnd = close;
        linesEnd = close + 2;
    }
    std::string_view body = text.substr(bodyStart, bodyEnd - bodyStart);
    std::string_view lines = text.substr(bodyStart, linesEnd - bodyStart);
    if (!pop3) {
        DecodePart(body, lines, transfer, charset, out);
        return true;
    }
    const std::string unstuffedLines = TextScan::Unstuff(lines);
    std::string_view unstuffedBody(unstuffedLines);
    if (linesEnd > bodyEnd) {
        unstuffedBody.remove_suffix(linesEnd - bodyEnd);
    }
    DecodePart(unstuffedBody, unstuffedLines, transfer, charset, out);
    return true;
}

}  // namespace

std::string CUtil::ExtractHeaderItem(const char* pBuf, const char* pTag) {
    std::string value;
    if (!FindHeaderValue(pBuf, pTag, value)) {
        return std::string();
    }
    return value;
}

std::optional<std::vector<std::string>> CUtil::ExtractMailAddress(const char* pBuf,
                                                                  const char* pTag) {
    std::string value;
    if (!FindHeaderValue(pBuf, pTag, value)) {
        return std::nullopt;
    }
    const std::string& host = value;
    std::vector<std::string> list;
    size_t from = 0;
    for (;;) {
        const size_t comma = host.find(',', from);
        list.push_back(host.substr(from, comma == npos ? npos : comma - from));
        if (comma == npos) {
            break;
        }
        from = comma + 1;
    }
    return list;
}

CString CUtil::FindBoundary(const char* lpBuf) {
    if (lpBuf == nullptr) {
        return CString();
    }
    constexpr std::string_view kBoundary = "BOUNDARY=";
    LogicalLineReader reader;
    std::string_view line;
    for (const char* p = lpBuf; *p != '\0';) {
        p += reader.Read(p, line);
        // The value is taken from the line itself, in its own case.
        const size_t at = TextScan::UpperFind(line, kBoundary);
        if (at == npos) {
            continue;
        }
        const std::string value = TextScan::TrimToSemiColon(line.substr(at + kBoundary.size()));
        return CString(value.data(), static_cast<int>(value.size()));
    }
    return CString();
}

std::optional<std::string> CUtil::ExtractBody(const char* pBuf, const CString& sep, bool bBodyOnly,
                                              const CString* pCte) {
    if (pBuf == nullptr) {
        return std::nullopt;
    }
    const std::string_view text(pBuf);
    const bool pop3 = !bBodyOnly;
    size_t start = 0;
    if (pop3) {
        const size_t empty = TextScan::FindEmptyLine(text, 0);
        if (empty == npos) {
            return std::nullopt;
        }
        start = empty + 4;
    }
    std::string result;
    const std::string_view separator(sep, static_cast<size_t>(sep.GetLength()));
    if (separator == "--") {
        std::string_view body = text.substr(start);
        std::string unstuffed;
        if (pop3) {
            body = body.substr(0, WithoutTerminator(body));
            unstuffed = TextScan::Unstuff(body);
            body = unstuffed;
        }
        // The message header names the charset; a body alone (IMAP) names none.
        LogicalLineReader reader;
        const std::string charset = pop3 ? HeaderCharset(text, 0, start, reader) : std::string();
        DecodeSinglePart(body, TransferOfCte(pCte), charset, result);
    } else if (!ExtractMultipart(text, start, separator, pop3, result)) {
        return std::nullopt;
    }
    return result;
}

}  // namespace Korvel
