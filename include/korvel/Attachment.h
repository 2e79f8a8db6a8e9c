// Attachment: one attachment of a Mail record.
#pragma once

#include <optional>
#include <string>

#include <korvel/Export.h>
#include <korvel/SmtpValues.h>

namespace Korvel {

/// A plain property holder for one attachment: the file to send with Smtp.SendMail,
/// or what Pop3.RetrieveMail and Imap4.FetchMail report of a received part. It
/// does no conversion and no validation. Strings are UTF-8; std::nullopt is an
/// absent value, which the components treat differently from an empty string.
/// Hosts and components hold it through std::shared_ptr<Attachment>.
class KORVEL_API Attachment {
  public:
    /// Every property absent.
    Attachment() = default;

    /// The file to send (full path), or the file name reported for a received part.
    const std::optional<std::string>& FileName() const;
    void SetFileName(std::optional<std::string> value);

    /// The content type, for example "application/octet-stream".
    const std::optional<std::string>& ContentType() const;
    void SetContentType(std::optional<std::string> value);

    /// "base64", "quoted-printable", or the encoding a received part gave.
    const std::optional<std::string>& ContentTransferEncoding() const;
    void SetContentTransferEncoding(std::optional<std::string> value);

    /// The Content-Description of a received part.
    const std::optional<std::string>& ContentDescription() const;
    void SetContentDescription(std::optional<std::string> value);

    /// The Content-Disposition of a received part.
    const std::optional<std::string>& ContentDisposition() const;
    void SetContentDisposition(std::optional<std::string> value);

    /// The charset Smtp.SendMail sends this attachment's file name and, for a text
    /// file, its text in (see Smtp::OutgoingCharset). Default: absent, which leaves
    /// the choice of the message (Mail::OutgoingCharset, else the component's).
    /// Receiving components leave it absent.
    const std::optional<OutgoingCharsetValues>& OutgoingCharset() const;
    void SetOutgoingCharset(std::optional<OutgoingCharsetValues> value);
    /// Explicit disposal. The record holds nothing to release, so this changes
    /// nothing: the properties stay readable and writable.
    void Dispose() {}

  private:
    std::optional<std::string> m_FileName;
    std::optional<std::string> m_ContentType;
    std::optional<std::string> m_ContentTransferEncoding;
    std::optional<std::string> m_ContentDescription;
    std::optional<std::string> m_ContentDisposition;
    std::optional<OutgoingCharsetValues> m_OutgoingCharset;
};

}  // namespace Korvel
