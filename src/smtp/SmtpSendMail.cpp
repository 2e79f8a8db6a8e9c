// Smtp.SendMail and Smtp.SendMails: send Mail records through the ordinary
// properties and methods of the component, then put the message properties back.
// A batch lets the engine send the next record's envelope behind a record's ".".
#include <korvel/Smtp.h>

#include <new>

#include <string>
#include <vector>

#include "smtp/SmtpCore.h"
#include "smtp/SmtpStatus.h"

namespace Korvel {

namespace {

/// The message properties SendMail sets and restores.
struct MessageProperties {
    Smtp::OptionalString from;
    Smtp::OptionalList to;
    Smtp::OptionalList bcc;
    Smtp::OptionalList cc;
    Smtp::OptionalString subject;
    Smtp::OptionalString docInput;
    DocInTypeValues docInType = tkDocInProperty;
    BodyContentTypeValues bodyContentType = tkPlain;
    OutgoingCharsetValues outgoingCharset = tkCharsetAuto;
};

/// A record's list, or the empty list for an absent one.
std::vector<std::string> ListOrEmpty(const std::optional<std::vector<std::string>>& list) {
    return list.value_or(std::vector<std::string>{});
}

/// True when `mail` has an attachment entry SendMail would add as a part.
bool HasFileParts(const Mail& mail) {
    const auto& attachments = mail.Attachments();
    if (!attachments) {
        return false;
    }
    for (const std::shared_ptr<Attachment>& entry : *attachments) {
        if (entry && entry->FileName()) {
            return true;
        }
    }
    return false;
}

/// True when a status of one record leaves nothing more to send on the session.
bool EndsTheBatch(int16_t status, const SmtpCore& core) {
    return status == SmtpStatus::kReceiveFailed || status == SmtpStatus::kSendFailed ||
           status == SmtpStatus::kNotConnected || status == SmtpStatus::kCancelled ||
           !core.IsConnected();
}

/// Clears the engine's next-message callback, which refers to the locals of
/// SendMails, however the message it was set for ends.
class NextMessageHook {
  public:
    explicit NextMessageHook(SmtpCore& core) : m_core(core) {}
    NextMessageHook(const NextMessageHook&) = delete;
    NextMessageHook& operator=(const NextMessageHook&) = delete;
    ~NextMessageHook() { m_core.m_NextMessage = nullptr; }

  private:
    SmtpCore& m_core;
};

}  // namespace

/// Sets and restores the message properties that sending a record changes.
class Smtp::RecordProperties {
  public:
    explicit RecordProperties(Smtp& smtp)
        : m_smtp(smtp),
          m_saved{smtp.m_From,           smtp.m_To,       smtp.m_Bcc,       smtp.m_Cc,
                  smtp.m_Subject,        smtp.m_DocInput, smtp.m_DocInType, smtp.m_BodyContentType,
                  smtp.m_OutgoingCharset} {}
    RecordProperties(const RecordProperties&) = delete;
    RecordProperties& operator=(const RecordProperties&) = delete;
    ~RecordProperties() {
        // Out of memory (a setter's only exception) leaves the record's values:
        // the call reports 200 either way.
        try {
            m_smtp.SetFrom(m_saved.from);
            m_smtp.SetTo(m_saved.to);
            m_smtp.SetBcc(m_saved.bcc);
            m_smtp.SetCc(m_saved.cc);
            m_smtp.SetSubject(m_saved.subject);
            m_smtp.SetBodyContentType(m_saved.bodyContentType);
            m_smtp.SetDocInType(m_saved.docInType);
            m_smtp.SetDocInput(m_saved.docInput);
            m_smtp.SetOutgoingCharset(m_saved.outgoingCharset);
        } catch (const std::bad_alloc&) {
            return;
        }
    }

    /// Values the record lacks count as empty, so that an earlier message's
    /// recipients, subject or body are never sent again; an absent From keeps the
    /// sender already set.
    void Apply(const Mail& mail) {
        m_smtp.SetFrom(mail.From());
        m_smtp.SetTo(ListOrEmpty(mail.To()));
        m_smtp.SetBcc(ListOrEmpty(mail.Bcc()));
        m_smtp.SetCc(ListOrEmpty(mail.Cc()));
        m_smtp.SetSubject(mail.Subject().value_or(std::string()));
        m_smtp.SetBodyContentType(mail.BodyContentType());
        m_smtp.SetDocInType(tkDocInProperty);
        m_smtp.SetDocInput(mail.Body().value_or(std::string()));
        m_smtp.SetOutgoingCharset(mail.OutgoingCharset().value_or(m_saved.outgoingCharset));
    }

  private:
    Smtp& m_smtp;
    const MessageProperties m_saved;
};

int16_t Smtp::AddRecordParts(const Mail& mail) {
    const auto& attachments = mail.Attachments();
    if (!attachments) {
        return 0;
    }
    int16_t partNumber = 0;
    // The record's own charset; an entry may choose another for its part.
    const OutgoingCharsetValues messageCharset = m_OutgoingCharset;
    for (const std::shared_ptr<Attachment>& entry : *attachments) {
        if (!entry || !entry->FileName()) {
            continue;
        }
        SetDocInType(tkDocInFileName);
        SetDocInFileName(entry->FileName());
        SetOutgoingCharset(entry->OutgoingCharset().value_or(messageCharset));
        // An entry without a content type takes the type of its extension, not
        // the type of the entry before it.
        const int16_t status =
            SendMultiMessage(partNumber, entry->ContentType().value_or(std::string()),
                             entry->ContentTransferEncoding());
        SetOutgoingCharset(messageCharset);
        if (status != 0) {
            return status;
        }
    }
    SetDocInType(tkDocInProperty);
    return 0;
}

void Smtp::CancelRecordParts() {
    // Parts go only while connected; when not, the failure has been shown once
    // already and the parts stay, as CancelAllMessage would leave them.
    if (SmtpCore* core = Core(); core != nullptr && core->IsConnected()) {
        core->CancelAllMessage();
    }
}

int16_t Smtp::SendRecord(const Mail& mail) {
    int16_t status = AddRecordParts(mail);
    if (status == 0) {
        status = SendMessage();
    }
    CancelRecordParts();
    return status;
}

int16_t Smtp::SendMail(const std::shared_ptr<Mail>& mailObject) try {
    SmtpCore* core = Core();
    if (core == nullptr) {
        return RefuseWithoutEngine();
    }
    if (!mailObject) {
        core->ErrorMessage(SmtpStatus::kBadParameter, 0);
        return SmtpStatus::kBadParameter;
    }
    RecordProperties properties(*this);
    properties.Apply(*mailObject);
    return SendRecord(*mailObject);
} catch (const std::bad_alloc&) {
    return SmtpAfterNoMemory(Core());
}

int16_t Smtp::SendMails(const std::vector<std::shared_ptr<Mail>>& mailObjects,
                        std::optional<std::vector<int16_t>>& statuses) try {
    SmtpCore* core = Core();
    if (core == nullptr) {
        return RefuseWithoutEngine();
    }
    statuses.emplace();
    statuses->reserve(mailObjects.size());
    RecordProperties properties(*this);
    int16_t first = 0;
    // The record whose properties are in place already, put there while the one
    // before it was finishing.
    size_t applied = mailObjects.size();
    for (size_t index = 0; index < mailObjects.size(); ++index) {
        const std::shared_ptr<Mail>& mail = mailObjects[index];
        int16_t status = 0;
        if (!mail) {
            core->ErrorMessage(SmtpStatus::kBadParameter, 0);
            status = SmtpStatus::kBadParameter;
        } else {
            if (applied != index) {
                properties.Apply(*mail);
            }
            const size_t next = index + 1;
            const NextMessageHook hook(*core);
            if (next < mailObjects.size() && mailObjects[next] &&
                !HasFileParts(*mailObjects[next])) {
                core->m_NextMessage = [&, next] {
                    properties.Apply(*mailObjects[next]);
                    applied = next;
                    return true;
                };
            }
            status = SendRecord(*mail);
        }
        statuses->push_back(status);
        first = first != 0 ? first : status;
        if (EndsTheBatch(status, *core)) {
            break;
        }
    }
    return first;
} catch (const std::bad_alloc&) {
    return SmtpAfterNoMemory(Core());
}

}  // namespace Korvel
