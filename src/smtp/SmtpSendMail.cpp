// Smtp.SendMail: sends one Mail record through the ordinary properties and
// methods of the component, then puts the message properties back.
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
};

/// A record's list, or the empty list for an absent one.
std::vector<std::string> ListOrEmpty(const std::optional<std::vector<std::string>>& list) {
    return list.value_or(std::vector<std::string>{});
}

}  // namespace

int16_t Smtp::SendMail(const std::shared_ptr<Mail>& mailObject) try {
    SmtpCore* core = Core();
    if (core == nullptr) {
        return RefuseWithoutEngine();
    }
    if (!mailObject) {
        core->ErrorMessage(SmtpStatus::kBadParameter, 0);
        return SmtpStatus::kBadParameter;
    }
    const Mail& mail = *mailObject;
    const MessageProperties saved{m_From,    m_To,       m_Bcc,       m_Cc,
                                  m_Subject, m_DocInput, m_DocInType, m_BodyContentType};
    // Parts go only while connected; when not, the failure has been shown once
    // already and the parts stay, as CancelAllMessage would leave them.
    auto cancelParts = [core] {
        if (core->IsConnected()) {
            core->CancelAllMessage();
        }
    };

    // Values the record lacks count as empty, so that an earlier message's
    // recipients, subject or body are never sent again; an absent From keeps the
    // sender already set.
    SetFrom(mail.From());
    SetTo(ListOrEmpty(mail.To()));
    SetBcc(ListOrEmpty(mail.Bcc()));
    SetCc(ListOrEmpty(mail.Cc()));
    SetSubject(mail.Subject().value_or(std::string()));
    SetBodyContentType(mail.BodyContentType());
    SetDocInType(tkDocInProperty);
    SetDocInput(mail.Body().value_or(std::string()));

    int16_t status = 0;
    if (const auto& attachments = mail.Attachments()) {
        int16_t partNumber = 0;
        for (const std::shared_ptr<Attachment>& entry : *attachments) {
            if (!entry || !entry->FileName()) {
                continue;
            }
            SetDocInType(tkDocInFileName);
            SetDocInFileName(entry->FileName());
            // An entry without a content type takes the type of its extension, not
            // the type of the entry before it.
            status = SendMultiMessage(partNumber, entry->ContentType().value_or(std::string()),
                                      entry->ContentTransferEncoding());
            if (status != 0) {
                cancelParts();
                break;
            }
        }
    }
    if (status == 0) {
        SetDocInType(tkDocInProperty);
        status = SendMessage();
        cancelParts();
    }

    SetFrom(saved.from);
    SetTo(saved.to);
    SetBcc(saved.bcc);
    SetCc(saved.cc);
    SetSubject(saved.subject);
    SetBodyContentType(saved.bodyContentType);
    SetDocInType(saved.docInType);
    SetDocInput(saved.docInput);
    return status;
} catch (const std::bad_alloc&) {
    return SmtpAfterNoMemory(Core());
}

}  // namespace Korvel
