// Header composition of the SMTP engine (RFC 5322 header fields; RFC 2047 encoded
// words in ISO-2022-JP, RFC 1468): the standard lines, the host's extra lines and
// the envelope recipients.
#include <string>

#include "codec/SjisChecks.h"
#include "codec/SmtpEncoders.h"
#include "platform/Clock.h"
#include "smtp/SmtpCore.h"
#include "smtp/SmtpHeaderFields.h"
#include "smtp/SmtpLineList.h"

namespace Korvel {

namespace {

bool HoldsJapanese(std::string_view text) {
    return IsKanjiString_SJIS(text.data(), static_cast<long>(text.size())) != 0;
}

}  // namespace

void SmtpCore::AppendHeaderValue(LineListBuilder& lines, std::string_view value, const char* tag) {
    if (!HoldsJapanese(value)) {
        lines.Append(value);
        return;
    }
    // The encoder reads a zero-terminated text, with the engine's work buffer.
    const std::string text(value);
    lines.Append(BytesOf(EncodeHeader(
        text.c_str(), tag, static_cast<HankakuKanaConversionValues>(m_CharConvOpt), m_szWorkBuf)));
    m_bMime = 1;
}

void SmtpCore::AddFromLines(LineListBuilder& lines) {
    if (m_FromName.IsEmpty()) {
        return;
    }
    const std::string address = " <" + std::string(BytesOf(m_From)) + ">";
    if (HoldsJapanese(BytesOf(m_FromName))) {
        lines.Append("From: ");
        AppendHeaderValue(lines, BytesOf(m_FromName), "From: ");
        lines.EndLine();
        lines.AddLine(address);
    } else {
        lines.AddLine("From: " + DisplayNamePhrase(BytesOf(m_FromName)) + address);
    }
}

CString SmtpCore::MakeHeaderToAdd() {
    LineListBuilder lines;
    if (m_bIncludeMessageId != 0) {
        lines.AddLine(FormatMessageIdLine(Platform::LocalTimeNow(), Platform::GetTickCount(),
                                          Platform::HostName(), BytesOf(m_DomainAddress)));
    }
    if (m_bIncludeDate != 0) {
        lines.AddLine(FormatDateLine(Platform::LocalTimeNow(), Platform::TimeZoneBias()));
    }
    // To, Cc and Subject when set.
    auto addField = [&](const char* tag, const CString& value) {
        if (!value.IsEmpty()) {
            lines.Append(tag);
            AppendHeaderValue(lines, BytesOf(value), tag);
            lines.EndLine();
        }
    };
    addField("To: ", m_To);
    addField("Cc: ", m_Cc);
    addField("Subject: ", m_Subject);
    AddFromLines(lines);
    return lines.Finish();
}

CString SmtpCore::MakeExtHeaderToAdd() {
    LineListBuilder lines;
    const std::string header(BytesOf(m_Header));
    for (const ExtraHeaderLine& line : SplitExtraHeaderLines(header)) {
        if (line.continuation) {
            // A folded line keeps its leading blanks; Japanese after them is encoded.
            const size_t textStart = line.value.find_first_not_of(" \t");
            const std::string indent(line.value.substr(0, textStart));
            lines.Append(indent);
            AppendHeaderValue(lines, line.value.substr(textStart), indent.c_str());
        } else {
            const std::string tag = std::string(line.name) + ": ";
            lines.Append(tag);
            AppendHeaderValue(lines, line.value, tag.c_str());
        }
        lines.EndLine();
    }
    return lines.Finish();
}

std::vector<std::string> SmtpCore::RecipientAddresses() const {
    std::vector<std::string> addresses;
    AppendRecipientAddresses(BytesOf(m_To), addresses);
    AppendRecipientAddresses(BytesOf(m_Cc), addresses);
    AppendRecipientAddresses(BytesOf(m_Bcc), addresses);
    return addresses;
}

CString SmtpCore::MakeRecipientList() {
    LineListBuilder lines;
    for (const std::string& address : RecipientAddresses()) {
        lines.AddLine(address);
    }
    return lines.Finish();
}

}  // namespace Korvel
