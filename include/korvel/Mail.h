// Mail: one message carried between the host and the components.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <korvel/Attachment.h>
#include <korvel/Export.h>
#include <korvel/SmtpValues.h>
#include <korvel/Values.h>

namespace Korvel {

/// A plain property holder for one message. The host fills one for Smtp.SendMail;
/// Pop3.RetrieveMail and Imap4.FetchMail create and fill a new one. It does no
/// protocol work, no conversion and no validation. Strings are UTF-8; std::nullopt
/// is an absent value (no string or no list at all), which the components treat
/// differently from an empty one. Hosts and components hold it through
/// std::shared_ptr<Mail>.
///
/// The list getters return the stored list itself: a host that changes the
/// returned list changes the record. Setters store what they are given, an absent
/// list too.
class KORVEL_API Mail {
  public:
    using StringList = std::vector<std::string>;
    /// Attachments in order; an entry may be null.
    using AttachmentList = std::vector<std::shared_ptr<Attachment>>;

    /// Absent Header, Body, From and Subject; empty (not absent) To, Cc, Bcc and
    /// Attachments; BodyContentType tkPlain.
    Mail();

    /// The raw header text of a received message.
    const std::optional<std::string>& Header() const;
    void SetHeader(std::optional<std::string> value);

    /// The body text.
    const std::optional<std::string>& Body() const;
    void SetBody(std::optional<std::string> value);

    /// The From value.
    const std::optional<std::string>& From() const;
    void SetFrom(std::optional<std::string> value);

    /// The To addresses, one per item.
    std::optional<StringList>& To();
    const std::optional<StringList>& To() const;
    void SetTo(std::optional<StringList> value);

    /// The Cc addresses, one per item.
    std::optional<StringList>& Cc();
    const std::optional<StringList>& Cc() const;
    void SetCc(std::optional<StringList> value);

    /// The subject.
    const std::optional<std::string>& Subject() const;
    void SetSubject(std::optional<std::string> value);

    /// The message's attachments in order.
    std::optional<AttachmentList>& Attachments();
    const std::optional<AttachmentList>& Attachments() const;
    void SetAttachments(std::optional<AttachmentList> value);

    /// The body as plain text (tkPlain, the default) or HTML (tkHtml).
    BodyContentTypeValues BodyContentType() const;
    void SetBodyContentType(BodyContentTypeValues value);

    /// The Bcc addresses, one per item.
    std::optional<StringList>& Bcc();
    const std::optional<StringList>& Bcc() const;
    void SetBcc(std::optional<StringList> value);

    /// The charset Smtp.SendMail sends this record's texts in (Subject, names,
    /// body, file names; see Smtp::OutgoingCharset). Default: absent, which leaves
    /// the component's choice. Receiving components leave it absent.
    const std::optional<OutgoingCharsetValues>& OutgoingCharset() const;
    void SetOutgoingCharset(std::optional<OutgoingCharsetValues> value);
    /// Absent for every item name: the record offers no lookup of single header
    /// fields (read Header instead), even when Header holds the field.
    std::optional<std::string> GetHeaderItem(std::string_view itemName) const;

    /// Explicit disposal. The record holds nothing to release, so this changes
    /// nothing: the properties stay readable and writable.
    void Dispose() {}

  private:
    std::optional<std::string> m_Header;
    std::optional<std::string> m_Body;
    std::optional<std::string> m_From;
    std::optional<StringList> m_To;
    std::optional<StringList> m_Cc;
    std::optional<std::string> m_Subject;
    std::optional<AttachmentList> m_Attachments;
    BodyContentTypeValues m_BodyContentType = tkPlain;
    std::optional<StringList> m_Bcc;
    std::optional<OutgoingCharsetValues> m_OutgoingCharset;
};

}  // namespace Korvel
