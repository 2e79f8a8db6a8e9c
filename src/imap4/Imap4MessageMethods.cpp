// The message methods of the Imap4 component: host strings converted to engine
// text, the engine's status returned unchanged, Result copied back where a method
// says so. A disposed component refuses with 2009 and sends nothing.
#include <korvel/Imap4.h>

#include <initializer_list>

#include "foundation/HostString.h"
#include "foundation/StatusMessages.h"
#include "imap4/Imap4Core.h"
#include "imap4/Imap4Status.h"

namespace Korvel {
namespace {

CString ToEngine(std::string_view text) {
    CString converted;
    HostString::ToCString(std::string(text), converted);
    return converted;
}

/// 0, or `status` when one of the texts holds a NUL byte: the conversion to engine
/// text would cut it there, so the command would not say what the host wrote.
int16_t RefuseNul(int16_t status, std::initializer_list<std::string_view> texts) {
    for (std::string_view text : texts) {
        if (text.find('\0') != std::string_view::npos) {
            return status;
        }
    }
    return 0;
}

}  // namespace

/// Returns `status` (shown) when a text holds a NUL byte.
#define KORVEL_IMAP4_REFUSE_NUL(status, ...)                                               \
    do {                                                                                   \
        if (const int16_t refused = RefuseNul(status, {__VA_ARGS__}); refused != 0) {      \
            StatusMessages::ShowImapMessage(m_ShowErrorMessage, refused, std::nullopt, 0); \
            return refused;                                                                \
        }                                                                                  \
    } while (false)

#define KORVEL_IMAP4_MESSAGE_ENGINE_OR_REFUSE()                                           \
    do {                                                                                  \
        if (Core() == nullptr) {                                                          \
            StatusMessages::ShowImapMessage(m_ShowErrorMessage, Imap4Status::kSendFailed, \
                                            std::nullopt, 0);                             \
            return Imap4Status::kSendFailed;                                              \
        }                                                                                 \
    } while (false)

int16_t Imap4::ListMail(int32_t& NumOfMails, OptionalList& MailList, OptionalNumbers& FlagList) {
    KORVEL_IMAP4_MESSAGE_ENGINE_OR_REFUSE();
    return Core()->ListMail(NumOfMails, MailList, FlagList);
}

int16_t Imap4::ListMail(OptionalList& MailList, OptionalNumbers& FlagList) {
    int32_t count = 0;
    return ListMail(count, MailList, FlagList);
}

int16_t Imap4::FetchMail(std::string_view MsgNumSet, std::string_view Attr) {
    KORVEL_IMAP4_MESSAGE_ENGINE_OR_REFUSE();
    KORVEL_IMAP4_REFUSE_NUL(Imap4Status::kBadMessageId, MsgNumSet);
    KORVEL_IMAP4_REFUSE_NUL(Imap4Status::kUnsafeArgument, Attr);
    const int16_t status = Core()->FetchMail(ToEngine(MsgNumSet), ToEngine(Attr));
    if (status == 0) {
        CopyResultBack();
    }
    return status;
}

int16_t Imap4::FetchMail(int32_t msgNum, std::shared_ptr<Mail>& m) {
    KORVEL_IMAP4_MESSAGE_ENGINE_OR_REFUSE();
    return Core()->FetchMail(msgNum, m);
}

int16_t Imap4::FetchMailHeader(int32_t nMailNo, OptionalString& Header) {
    KORVEL_IMAP4_MESSAGE_ENGINE_OR_REFUSE();
    return Core()->FetchMailHeader(nMailNo, Header);
}

int16_t Imap4::FetchMailBody(int32_t nMailNo, OptionalString& Body) {
    KORVEL_IMAP4_MESSAGE_ENGINE_OR_REFUSE();
    return Core()->FetchMailBody(nMailNo, Body);
}

int16_t Imap4::Search(std::string_view Criteria, OptionalNumbers& Results, int32_t& NumOfResults) {
    KORVEL_IMAP4_MESSAGE_ENGINE_OR_REFUSE();
    KORVEL_IMAP4_REFUSE_NUL(Imap4Status::kUnsafeArgument, Criteria);
    return Core()->Search(ToEngine(Criteria), Results, NumOfResults);
}

int16_t Imap4::Search(std::string_view Criteria, OptionalNumbers& Results) {
    int32_t count = 0;
    return Search(Criteria, Results, count);
}

int16_t Imap4::Store(std::string_view MailNumSet, std::string_view Command) {
    KORVEL_IMAP4_MESSAGE_ENGINE_OR_REFUSE();
    KORVEL_IMAP4_REFUSE_NUL(Imap4Status::kBadMessageId, MailNumSet);
    KORVEL_IMAP4_REFUSE_NUL(Imap4Status::kUnsafeArgument, Command);
    return Core()->Store(ToEngine(MailNumSet), ToEngine(Command));
}

int16_t Imap4::DeleteMail(std::string_view MailNumSet) {
    KORVEL_IMAP4_MESSAGE_ENGINE_OR_REFUSE();
    KORVEL_IMAP4_REFUSE_NUL(Imap4Status::kBadMessageId, MailNumSet);
    return Core()->DeleteMail(ToEngine(MailNumSet));
}

int16_t Imap4::Copy(std::string_view MsgSetNo, std::string_view TargetMailBox) {
    KORVEL_IMAP4_MESSAGE_ENGINE_OR_REFUSE();
    KORVEL_IMAP4_REFUSE_NUL(Imap4Status::kBadMessageId, MsgSetNo);
    KORVEL_IMAP4_REFUSE_NUL(Imap4Status::kUnsafeArgument, TargetMailBox);
    return Core()->Copy(ToEngine(MsgSetNo), ToEngine(TargetMailBox));
}

int16_t Imap4::AppendToMailBox(std::string_view MailBoxName, std::string_view Flags,
                               std::string_view DateTime, std::string_view MailText) {
    KORVEL_IMAP4_MESSAGE_ENGINE_OR_REFUSE();
    KORVEL_IMAP4_REFUSE_NUL(Imap4Status::kUnsafeArgument, MailBoxName, Flags, DateTime);
    return Core()->AppendToMailBox(ToEngine(MailBoxName), ToEngine(Flags), ToEngine(DateTime),
                                   ToEngine(MailText));
}

int16_t Imap4::FetchMailStructure(int32_t nMailNo, int32_t& nCount, OptionalList& ContType,
                                  OptionalList& Names, OptionalList& Encoding, OptionalList& Size) {
    KORVEL_IMAP4_MESSAGE_ENGINE_OR_REFUSE();
    return Core()->FetchMailStructure(nMailNo, nCount, ContType, Names, Encoding, Size);
}

int16_t Imap4::FetchMailStructure(int32_t nMailNo, OptionalList& ContType, OptionalList& Names,
                                  OptionalList& Encoding, OptionalList& Size) {
    int32_t count = 0;
    return FetchMailStructure(nMailNo, count, ContType, Names, Encoding, Size);
}

int16_t Imap4::FetchMailAttachment(int32_t MailNo, int32_t PartNo) {
    KORVEL_IMAP4_MESSAGE_ENGINE_OR_REFUSE();
    const int16_t status = Core()->FetchMailAttachment(MailNo, PartNo);
    if (status == 0) {
        CopyResultBack();
    }
    return status;
}

int16_t Imap4::MergePartialMails(int32_t lMailNo) {
    KORVEL_IMAP4_MESSAGE_ENGINE_OR_REFUSE();
    return Core()->MergePartialMails(lMailNo);
}

}  // namespace Korvel
