// The message methods of the Imap4 component: host strings converted to engine
// text, the engine's status returned unchanged, Result copied back where a method
// says so. A disposed component refuses with 2009 and sends nothing.
#include <korvel/Imap4.h>

#include "foundation/HostString.h"
#include "foundation/StatusMessages.h"
#include "imap4/Imap4Core.h"
#include "imap4/Imap4HostValues.h"
#include "imap4/Imap4Status.h"

namespace Korvel {

int16_t Imap4::ListMail(int32_t& NumOfMails, OptionalList& MailList, OptionalNumbers& FlagList) {
    KORVEL_IMAP4_ENGINE_OR_REFUSE();
    return Settle(Core()->ListMail(NumOfMails, MailList, FlagList));
}

int16_t Imap4::ListMail(OptionalList& MailList, OptionalNumbers& FlagList) {
    int32_t count = 0;
    return ListMail(count, MailList, FlagList);
}

int16_t Imap4::FetchMail(std::string_view MsgNumSet, std::string_view Attr) {
    KORVEL_IMAP4_ENGINE_OR_REFUSE();
    KORVEL_IMAP4_REFUSE_ZERO_BYTES(Imap4Status::kBadMessageId, MsgNumSet);
    KORVEL_IMAP4_REFUSE_ZERO_BYTES(Imap4Status::kUnsafeArgument, Attr);
    const int16_t status = Settle(Core()->FetchMail(EngineText(MsgNumSet), EngineText(Attr)));
    if (status == 0) {
        CopyResultBack();
    }
    return status;
}

int16_t Imap4::FetchMail(int32_t msgNum, std::shared_ptr<Mail>& m) {
    KORVEL_IMAP4_ENGINE_OR_REFUSE();
    return Settle(Core()->FetchMail(msgNum, m));
}

int16_t Imap4::FetchMailHeader(int32_t nMailNo, OptionalString& Header) {
    KORVEL_IMAP4_ENGINE_OR_REFUSE();
    return Settle(Core()->FetchMailHeader(nMailNo, Header));
}

int16_t Imap4::FetchMailBody(int32_t nMailNo, OptionalString& Body) {
    KORVEL_IMAP4_ENGINE_OR_REFUSE();
    return Settle(Core()->FetchMailBody(nMailNo, Body));
}

int16_t Imap4::Search(std::string_view Criteria, OptionalNumbers& Results, int32_t& NumOfResults) {
    KORVEL_IMAP4_ENGINE_OR_REFUSE();
    KORVEL_IMAP4_REFUSE_ZERO_BYTES(Imap4Status::kUnsafeArgument, Criteria);
    return Settle(Core()->Search(EngineText(Criteria), Results, NumOfResults));
}

int16_t Imap4::Search(std::string_view Criteria, OptionalNumbers& Results) {
    int32_t count = 0;
    return Search(Criteria, Results, count);
}

int16_t Imap4::Store(std::string_view MailNumSet, std::string_view Command) {
    KORVEL_IMAP4_ENGINE_OR_REFUSE();
    KORVEL_IMAP4_REFUSE_ZERO_BYTES(Imap4Status::kBadMessageId, MailNumSet);
    KORVEL_IMAP4_REFUSE_ZERO_BYTES(Imap4Status::kUnsafeArgument, Command);
    return Settle(Core()->Store(EngineText(MailNumSet), EngineText(Command)));
}

int16_t Imap4::DeleteMail(std::string_view MailNumSet) {
    KORVEL_IMAP4_ENGINE_OR_REFUSE();
    KORVEL_IMAP4_REFUSE_ZERO_BYTES(Imap4Status::kBadMessageId, MailNumSet);
    return Settle(Core()->DeleteMail(EngineText(MailNumSet)));
}

int16_t Imap4::Copy(std::string_view MsgSetNo, std::string_view TargetMailBox) {
    KORVEL_IMAP4_ENGINE_OR_REFUSE();
    KORVEL_IMAP4_REFUSE_ZERO_BYTES(Imap4Status::kBadMessageId, MsgSetNo);
    KORVEL_IMAP4_REFUSE_ZERO_BYTES(Imap4Status::kUnsafeArgument, TargetMailBox);
    return Settle(Core()->Copy(EngineText(MsgSetNo), EngineText(TargetMailBox)));
}

int16_t Imap4::AppendToMailBox(std::string_view MailBoxName, std::string_view Flags,
                               std::string_view DateTime, std::string_view MailText) {
    KORVEL_IMAP4_ENGINE_OR_REFUSE();
    KORVEL_IMAP4_REFUSE_ZERO_BYTES(Imap4Status::kUnsafeArgument, MailBoxName, Flags, DateTime);
    return Settle(Core()->AppendToMailBox(EngineText(MailBoxName), EngineText(Flags),
                                          EngineText(DateTime), EngineText(MailText)));
}

int16_t Imap4::FetchMailStructure(int32_t nMailNo, int32_t& nCount, OptionalList& ContType,
                                  OptionalList& Names, OptionalList& Encoding, OptionalList& Size) {
    KORVEL_IMAP4_ENGINE_OR_REFUSE();
    return Settle(Core()->FetchMailStructure(nMailNo, nCount, ContType, Names, Encoding, Size));
}

int16_t Imap4::FetchMailStructure(int32_t nMailNo, OptionalList& ContType, OptionalList& Names,
                                  OptionalList& Encoding, OptionalList& Size) {
    int32_t count = 0;
    return FetchMailStructure(nMailNo, count, ContType, Names, Encoding, Size);
}

int16_t Imap4::FetchMailAttachment(int32_t MailNo, int32_t PartNo) {
    KORVEL_IMAP4_ENGINE_OR_REFUSE();
    const int16_t status = Settle(Core()->FetchMailAttachment(MailNo, PartNo));
    if (status == 0) {
        CopyResultBack();
    }
    return status;
}

int16_t Imap4::MergePartialMails(int32_t lMailNo) {
    KORVEL_IMAP4_ENGINE_OR_REFUSE();
    return Settle(Core()->MergePartialMails(lMailNo));
}

}  // namespace Korvel
