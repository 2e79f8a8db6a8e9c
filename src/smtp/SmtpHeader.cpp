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

/// The header encoder under the engine's kana option, with its work buffer.
CString EncodeValue(SmtpCore& core, const char* text, const char* tag) {
    return EncodeHeader(text, tag, static_cast<HankakuKanaConversionValues>(core.m_CharConvOpt),
                        core.m_szWorkBuf);
}

}  // namespace

CString SmtpCore::MakeHeaderToAdd() {
    LineListBuilder lines;
    if (m_bIncludeMessageId != 0) {
        lines.AddLine(FormatMessageIdLine(Platform::LocalTimeNow(), Platform::GetTickCount(),
                                          Platform::HostName(), BytesOf(m_DomainAddress)));
    }
    if (m_bIncludeDate != 0) {
        lines.AddLine(FormatDateLine(Platform::LocalTimeNow(), Platform::TimeZoneBias()));
    }

    // To, Cc and Subject: the value as it stands, or encoded when it is Japanese.
    auto addField = [&](const char* tag, const CString& value) {
        if (value.IsEmpty()) {
            return;
        }
        lines.Append(tag);
        if (HoldsJapanese(BytesOf(value))) {
            lines.Append(BytesOf(EncodeValue(*this, value, tag)));
            m_bMime = 1;
        } else {
            lines.Append(BytesOf(value));
        }
        lines.EndLine();
    };
    addField("To: ", m_To);
    addField("Cc: ", m_Cc);
    addField("Subject: ", m_Subject);

    if (!m_FromName.IsEmpty()) {
        const std::string address = " <" + std::string(BytesOf(m_From)) + ">";
        if (HoldsJapanese(BytesOf(m_FromName))) {
            lines.Append("From: ");
            lines.Append(BytesOf(EncodeValue(*this, m_FromName, "From: ")));
            lines.EndLine();
            lines.AddLine(address);
            m_bMime = 1;
        } else {
            lines.AddLine("From: " + DisplayNamePhrase(BytesOf(m_FromName)) + address);
        }
    }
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
            const std::string text(line.value.substr(textStart));
            lines.Append(indent);
            if (HoldsJapanese(text)) {
                lines.Append(BytesOf(EncodeValue(*this, text.c_str(), indent.c_str())));
                m_bMime = 1;
            } else {
                lines.Append(text);
            }
            lines.EndLine();
            continue;
        }
        const std::string tag = std::string(line.name) + ": ";
        lines.Append(tag);
        if (HoldsJapanese(line.value)) {
            const std::string value(line.value);
            lines.Append(BytesOf(EncodeValue(*this, value.c_str(), tag.c_str())));
            m_bMime = 1;
        } else {
            lines.Append(line.value);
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
