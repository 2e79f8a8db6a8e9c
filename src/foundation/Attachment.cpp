// Attachment: the properties of one attachment.
#include <korvel/Attachment.h>

#include <utility>

namespace Korvel {

const std::optional<std::string>& Attachment::FileName() const {
    return m_FileName;
}
void Attachment::SetFileName(std::optional<std::string> value) {
    m_FileName = std::move(value);
}

const std::optional<std::string>& Attachment::ContentType() const {
    return m_ContentType;
}
void Attachment::SetContentType(std::optional<std::string> value) {
    m_ContentType = std::move(value);
}

const std::optional<std::string>& Attachment::ContentTransferEncoding() const {
    return m_ContentTransferEncoding;
}
void Attachment::SetContentTransferEncoding(std::optional<std::string> value) {
    m_ContentTransferEncoding = std::move(value);
}

const std::optional<std::string>& Attachment::ContentDescription() const {
    return m_ContentDescription;
}
void Attachment::SetContentDescription(std::optional<std::string> value) {
    m_ContentDescription = std::move(value);
}

const std::optional<std::string>& Attachment::ContentDisposition() const {
    return m_ContentDisposition;
}
void Attachment::SetContentDisposition(std::optional<std::string> value) {
    m_ContentDisposition = std::move(value);
}

const std::optional<OutgoingCharsetValues>& Attachment::OutgoingCharset() const {
    return m_OutgoingCharset;
}
void Attachment::SetOutgoingCharset(std::optional<OutgoingCharsetValues> value) {
    m_OutgoingCharset = value;
}

}  // namespace Korvel
