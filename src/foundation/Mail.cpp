// Mail: the properties of one message.
#include <korvel/Mail.h>

#include <utility>

namespace Korvel {

Mail::Mail()
    : m_To(StringList{}),
      m_Cc(StringList{}),
      m_Attachments(AttachmentList{}),
      m_Bcc(StringList{}) {}

const std::optional<std::string>& Mail::Header() const {
    return m_Header;
}
void Mail::SetHeader(std::optional<std::string> value) {
    m_Header = std::move(value);
}

const std::optional<std::string>& Mail::Body() const {
    return m_Body;
}
void Mail::SetBody(std::optional<std::string> value) {
    m_Body = std::move(value);
}

const std::optional<std::string>& Mail::From() const {
    return m_From;
}
void Mail::SetFrom(std::optional<std::string> value) {
    m_From = std::move(value);
}

std::optional<Mail::StringList>& Mail::To() {
    return m_To;
}
const std::optional<Mail::StringList>& Mail::To() const {
    return m_To;
}
void Mail::SetTo(std::optional<StringList> value) {
    m_To = std::move(value);
}

std::optional<Mail::StringList>& Mail::Cc() {
    return m_Cc;
}
const std::optional<Mail::StringList>& Mail::Cc() const {
    return m_Cc;
}
void Mail::SetCc(std::optional<StringList> value) {
    m_Cc = std::move(value);
}

const std::optional<std::string>& Mail::Subject() const {
    return m_Subject;
}
void Mail::SetSubject(std::optional<std::string> value) {
    m_Subject = std::move(value);
}

std::optional<Mail::AttachmentList>& Mail::Attachments() {
    return m_Attachments;
}
const std::optional<Mail::AttachmentList>& Mail::Attachments() const {
    return m_Attachments;
}
void Mail::SetAttachments(std::optional<AttachmentList> value) {
    m_Attachments = std::move(value);
}

BodyContentTypeValues Mail::BodyContentType() const {
    return m_BodyContentType;
}
void Mail::SetBodyContentType(BodyContentTypeValues value) {
    m_BodyContentType = value;
}

std::optional<Mail::StringList>& Mail::Bcc() {
    return m_Bcc;
}
const std::optional<Mail::StringList>& Mail::Bcc() const {
    return m_Bcc;
}
void Mail::SetBcc(std::optional<StringList> value) {
    m_Bcc = std::move(value);
}

std::optional<std::string> Mail::GetHeaderItem(std::string_view /*itemName*/) const {
    return std::nullopt;
}

const std::optional<OutgoingCharsetValues>& Mail::OutgoingCharset() const {
    return m_OutgoingCharset;
}
void Mail::SetOutgoingCharset(std::optional<OutgoingCharsetValues> value) {
    m_OutgoingCharset = value;
}

}  // namespace Korvel
