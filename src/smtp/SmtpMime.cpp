// MIME composition of the SMTP engine (RFC 2045, RFC 2046 multipart, RFC 2047 and
// RFC 2231-style names): the message's MIME header, the header of the body part,
// the inner header of a split message, the boundary, and the file name,
// extension and content type the part headers are made from.
#include <array>
#include <string>

#include "codec/CUtil.h"
#include "codec/HeaderWords.h"
#include "codec/SjisChecks.h"
#include "platform/Clock.h"
#include "platform/ContentTypes.h"
#include "smtp/SmtpCore.h"
#include "smtp/SmtpLineList.h"
#include "smtp/SmtpMimeNames.h"

namespace Korvel {

namespace {

/// Longest content type GetCTypeFromRegistry hands out, without its terminator.
constexpr size_t kMaxContentTypeLength = 127;
/// A quoted name starts after ' name="' or ' filename="' on a line of its own;
/// the longer leaves room for either.
constexpr size_t kNameParameterColumn = 11;

/// The type of the root part of a multipart/related (RFC 2387 "type").
std::string RelatedTypeParameter(const char* rootType) {
    return std::string("; type=\"") + rootType + "\"";
}

const char* BodyType(int32_t bodyContentType) {
    return bodyContentType == 1 ? "text/html" : "text/plain";
}

std::string TextContentTypeLine(int32_t bodyContentType, const char* charset) {
    return std::string("Content-Type: ") + BodyType(bodyContentType) + "; Charset=" + charset;
}

}  // namespace

const char* SmtpCore::CharsetOf(std::string_view text) {
    return CharsetFor(IsKanjiString_SJIS(text.data(), static_cast<long>(text.size())) != 0);
}

const char* SmtpCore::CharsetFor(bool kanji) {
    return kanji ? "ISO-2022-JP" : "US-ASCII";
}

CString SmtpCore::InlineImageDelimiter() const {
    CString delimiter = m_Boundary;
    if (m_sAttachCount != 0) {
        delimiter += "_html";
    }
    return delimiter;
}

CString SmtpCore::GenerateBoundary() {
    const std::string boundary = FormatBoundary(Platform::LocalTimeNow());
    return {boundary.data(), static_cast<int>(boundary.size())};
}

CString SmtpCore::MakeMimeHeaderToAdd() {
    LineListBuilder lines;
    lines.AddLine("Mime-Version: 1.0");
    if (m_sPartNum > 0) {
        const bool related = m_BodyContentType == 1 && m_sAttachCount == 0;
        const CString boundary = GenerateBoundary();
        m_Boundary = CString("--") + boundary;
        lines.AddLine(std::string("Content-Type: ") +
                      (related ? "multipart/related" : "multipart/mixed") + "; Boundary=\"" +
                      std::string(BytesOf(boundary)) + "\"" +
                      (related ? RelatedTypeParameter("text/html") : std::string()));
    } else {
        const char* charset = nullptr;
        if (BodyCharset(charset) != 0) {
            return {};
        }
        lines.AddLine(TextContentTypeLine(m_BodyContentType, charset));
    }
    lines.AddLine(std::string("Content-Transfer-Encoding: ") +
                  (m_sPartNum > 0 ? "7bit" : BodyTransferEncoding()));
    return lines.Finish();
}

CString SmtpCore::MakeMimeHeaderofTopMemo(int32_t& bEncodeFlag) {
    bEncodeFlag = 0;
    const char* charset = nullptr;
    if (BodyCharset(charset) != 0) {
        return {};
    }
    LineListBuilder lines;
    if (m_BodyContentType == 1 && m_sAttachCount > 0) {
        // The inner multipart/related of an HTML body with its images, opened in
        // the first entry, whose lines are joined with CR LF.
        const std::string outer(BytesOf(m_Boundary));
        const std::string boundary = outer.size() >= 2 ? outer.substr(2) : outer;
        lines.Append("Content-Type: multipart/related;\r\n\tBoundary=\"" + boundary + "_html\"" +
                     RelatedTypeParameter("text/html") + "\r\n\r\n" + outer + "_html\r\n");
    }
    if (std::string_view(charset) == "ISO-2022-JP") {
        bEncodeFlag = 1;
    }
    lines.Append(TextContentTypeLine(m_BodyContentType, charset));
    lines.EndLine();
    lines.AddLine(std::string("Content-Transfer-Encoding: ") + BodyTransferEncoding());
    if (!m_ContentDescription.IsEmpty()) {
        // Non-ASCII text becomes encoded words, as in the other header lines.
        AddHeaderLine(lines, "Content-Description: ", BytesOf(m_ContentDescription));
    }
    return lines.Finish();
}

CString SmtpCore::MakeMimeMultiPartMessage() {
    LineListBuilder lines;
    lines.AddLine("Mime-Version: 1.0");
    const CString boundary = GenerateBoundary();
    m_Boundary = CString("--") + boundary;
    const bool related = m_BodyContentType == 1;
    // The root is the body part: itself a multipart/related when the images of an
    // HTML body with attachments have a multipart of their own.
    const char* root = HasBody() && m_sAttachCount > 0 ? "multipart/related" : "text/html";
    lines.AddLine(std::string("Content-Type: ") +
                  (related ? "multipart/related" : "multipart/mixed") + "; Boundary=\"" +
                  std::string(BytesOf(boundary)) + "\"" +
                  (related ? RelatedTypeParameter(root) : std::string()));
    return lines.Finish();
}

int32_t SmtpCore::GetFileNameExtension(const char* fileName, CString& out) {
    const auto extension = FileNameExtension(fileName != nullptr ? fileName : "");
    if (!extension) {
        return 0;
    }
    out = extension->c_str();
    return 1;
}

int32_t SmtpCore::GetFileNameWithDQ(const char* fileName, CString& out) {
    const std::string_view path = fileName != nullptr ? fileName : "";
    const auto utf8Name = FileBaseName(path);
    if (!utf8Name) {
        return 0;
    }
    const TextCharset charset = CharsetOfText(*utf8Name);
    if (charset == TextCharset::kUtf8) {
        // UTF-8 words in quotes, as for a Japanese name (raw 8-bit text has no
        // place in a header sent without SMTPUTF8, so tkTradEncode does not apply).
        HeaderFolder folder(kNameParameterColumn);
        AddUtf8Words(folder, {}, *utf8Name);
        const std::string quoted = "\"" + folder.Text() + "\"";
        out = CString(quoted.data(), static_cast<int>(quoted.size()));
        return 1;
    }
    const std::string name = WireSourceText(*utf8Name, charset, Setting());
    if (IsKanjiString_SJIS(name.c_str(), static_cast<long>(name.size())) == 0) {
        out = QuotedString(name).c_str();
        return 1;
    }
    if (m_FileNameEncoding == 0) {
        // The unbounded converter needs 8 bytes per input byte and a terminator.
        std::string jis(name.size() * 8 + 1, '\0');
        jis.resize(static_cast<size_t>(CUtil::iConvSJIStoJIS(name.c_str(), jis.data())));
        out = QuotedString(jis).c_str();
        return 1;
    }
    // Quoted encoded words (RFC 2047 inside a quoted string, as older Japanese
    // readers expect), each sized to its line; the quotes make the "=" legal
    // (RFC 2045). The lines are folded with a zero byte and a blank.
    HeaderFolder folder(kNameParameterColumn);
    AddEncodedWords(folder, {}, name, tkKanaConv, "iso-2022-jp");
    const std::string quoted = "\"" + folder.Text() + "\"";
    out = CString(quoted.data(), static_cast<int>(quoted.size()));
    return 1;
}

std::string SmtpCore::FileNameExtendedParameter(const char* fileName, std::string_view attribute) {
    const std::string_view path = fileName != nullptr ? fileName : "";
    const auto utf8Name = FileBaseName(path);
    if (!utf8Name) {
        return {};
    }
    const TextCharset charset = CharsetOfText(*utf8Name);
    std::vector<std::string> lines;
    if (charset == TextCharset::kUtf8) {
        lines = Rfc2231Utf8ParameterLines(attribute, *utf8Name);
    } else {
        const std::string name = WireSourceText(*utf8Name, charset, Setting());
        if (m_FileNameEncoding == 0 ||
            IsKanjiString_SJIS(name.c_str(), static_cast<long>(name.size())) == 0) {
            return {};
        }
        lines = Rfc2231ParameterLines(attribute, name);
    }
    std::string text;
    for (const std::string& line : lines) {
        text += '\0';
        text += line;
    }
    return text;
}

int32_t SmtpCore::GetCTypeFromRegistry(const char* extension, CString& out) {
    if (extension == nullptr || *extension == '\0') {
        return 0;
    }
    const auto type = Platform::ContentTypeOfExtension(extension);
    if (!type || type->empty()) {
        return 0;
    }
    out = type->substr(0, kMaxContentTypeLength).c_str();
    return 1;
}

}  // namespace Korvel
