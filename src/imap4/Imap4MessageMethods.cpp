// The message methods of the Imap4 component: host strings converted to engine
// text, the engine's status returned unchanged, Result copied back where a method
// says so. A disposed component refuses with 2009 and sends nothing.
#include <korvel/Imap4.h>

#include <new>

#include "foundation/HostString.h"
#include "foundation/StatusMessages.h"
#include "imap4/Imap4Core.h"
#include "imap4/Imap4HostValues.h"
#include "imap4/Imap4Status.h"

namespace Korvel {

int16_t Imap4::ListMail(int32_t& NumOfMails, OptionalList& MailList,
                        OptionalNumbers& FlagList) try {
    KORVEL_IMAP4_ENGINE_OR_REFUSE();
    return Settle(Core()->ListMail(NumOfMails, MailList, FlagList));
} catch (const std::bad_alloc&) {
    return Imap4AfterNoMemory(Core());
}

int16_t Imap4::ListMail(OptionalList& MailList, OptionalNumbers& FlagList) try {
    int32_t count = 0;
    return ListMail(count, MailList, FlagList);
} catch (const std::bad_alloc&) {
    return Imap4AfterNoMemory(Core());
}

int16_t Imap4::FetchMail(std::string_view MsgNumSet, std::string_view Attr) try {
    KORVEL_IMAP4_ENGINE_OR_REFUSE();
    KORVEL_IMAP4_REFUSE_ZERO_BYTES(Imap4Status::kBadMessageId, MsgNumSet);
    KORVEL_IMAP4_REFUSE_ZERO_BYTES(Imap4Status::kUnsafeArgument, Attr);
    const int16_t status = Settle(Core()->FetchMail(EngineText(MsgNumSet), EngineText(Attr)));
    if (status == 0) {
        CopyResultBack();
    }
    return status;
} catch (const std::bad_alloc&) {
    return Imap4AfterNoMemory(Core());
}

int16_t Imap4::FetchMail(int32_t msgNum, std::shared_ptr<Mail>& m) try {
    KORVEL_IMAP4_ENGINE_OR_REFUSE();
    return Settle(Core()->FetchMail(msgNum, m));
} catch (const std::bad_alloc&) {
    return Imap4AfterNoMemory(Core());
}

int16_t Imap4::FetchMailHeader(int32_t nMailNo, OptionalString& Header) try {
    KORVEL_IMAP4_ENGINE_OR_REFUSE();
    return Settle(Core()->FetchMailHeader(nMailNo, Header));
} catch (const std::bad_alloc&) {
    return Imap4AfterNoMemory(Core());
}

int16_t Imap4::FetchMailBody(int32_t nMailNo, OptionalString& Body) try {
    KORVEL_IMAP4_ENGINE_OR_REFUSE();
    return Settle(Core()->FetchMailBody(nMailNo, Body));
} catch (const std::bad_alloc&) {
    return Imap4AfterNoMemory(Core());
}

int16_t Imap4::Search(std::string_view Criteria, OptionalNumbers& Results,
                      int32_t& NumOfResults) try {
    KORVEL_IMAP4_ENGINE_OR_REFUSE();
    KORVEL_IMAP4_REFUSE_ZERO_BYTES(Imap4Status::kUnsafeArgument, Criteria);
    return Settle(Core()->Search(EngineText(Criteria), Results, NumOfResults));
} catch (const std::bad_alloc&) {
    return Imap4AfterNoMemory(Core());
}

int16_t Imap4::Search(std::string_view Criteria, OptionalNumbers& Results) try {
    int32_t count = 0;
    return Search(Criteria, Results, count);
} catch (const std::bad_alloc&) {
    return Imap4AfterNoMemory(Core());
}

int16_t Imap4::Store(std::string_view MailNumSet, std::string_view Command) try {
    KORVEL_IMAP4_ENGINE_OR_REFUSE();
    KORVEL_IMAP4_REFUSE_ZERO_BYTES(Imap4Status::kBadMessageId, MailNumSet);
    KORVEL_IMAP4_REFUSE_ZERO_BYTES(Imap4Status::kUnsafeArgument, Command);
    return Settle(Core()->Store(EngineText(MailNumSet), EngineText(Command)));
} catch (const std::bad_alloc&) {
    return Imap4AfterNoMemory(Core());
}

int16_t Imap4::DeleteMail(std::string_view MailNumSet) try {
    KORVEL_IMAP4_ENGINE_OR_REFUSE();
    KORVEL_IMAP4_REFUSE_ZERO_BYTES(Imap4Status::kBadMessageId, MailNumSet);
    return Settle(Core()->DeleteMail(EngineText(MailNumSet)));
} catch (const std::bad_alloc&) {
    return Imap4AfterNoMemory(Core());
}

int16_t Imap4::Copy(std::string_view MsgSetNo, std::string_view TargetMailBox) try {
    KORVEL_IMAP4_ENGINE_OR_REFUSE();
    KORVEL_IMAP4_REFUSE_ZERO_BYTES(Imap4Status::kBadMessageId, MsgSetNo);
    KORVEL_IMAP4_REFUSE_ZERO_BYTES(Imap4Status::kUnsafeArgument, TargetMailBox);
    return Settle(Core()->Copy(EngineText(MsgSetNo), EngineText(TargetMailBox)));
} catch (const std::bad_alloc&) {
    return Imap4AfterNoMemory(Core());
}

int16_t Imap4::AppendToMailBox(std::string_view MailBoxName, std::string_view Flags,
                               std::string_view DateTime, std::string_view MailText) try {
    KORVEL_IMAP4_ENGINE_OR_REFUSE();
    KORVEL_IMAP4_REFUSE_ZERO_BYTES(Imap4Status::kUnsafeArgument, MailBoxName, Flags, DateTime);
    // The message is data, not host text (one in Latin-1 or KOI8-R is no UTF-8).
    return Settle(Core()->AppendToMailBox(EngineText(MailBoxName), EngineText(Flags),
                                          EngineText(DateTime), HostData(MailText)));
} catch (const std::bad_alloc&) {
    return Imap4AfterNoMemory(Core());
}

int16_t Imap4::FetchMailStructure(int32_t nMailNo, int32_t& nCount, OptionalList& ContType,
                                  OptionalList& Names, OptionalList& Encoding,
                                  OptionalList& Size) try {
    KORVEL_IMAP4_ENGINE_OR_REFUSE();
    return Settle(Core()->FetchMailStructure(nMailNo, nCount, ContType, Names, Encoding, Size));
} catch (const std::bad_alloc&) {
    return Imap4AfterNoMemory(Core());
}

int16_t Imap4::FetchMailStructure(int32_t nMailNo, OptionalList& ContType, OptionalList& Names,
                                  OptionalList& Encoding, OptionalList& Size) try {
    int32_t count = 0;
    return FetchMailStructure(nMailNo, count, ContType, Names, Encoding, Size);
} catch (const std::bad_alloc&) {
    return Imap4AfterNoMemory(Core());
}

int16_t Imap4::FetchMailAttachment(int32_t MailNo, int32_t PartNo) try {
    KORVEL_IMAP4_ENGINE_OR_REFUSE();
    const int16_t status = Settle(Core()->FetchMailAttachment(MailNo, PartNo));
    if (status == 0) {
        CopyResultBack();
    }
    return status;
} catch (const std::bad_alloc&) {
    return Imap4AfterNoMemory(Core());
}

int16_t Imap4::MergePartialMails(int32_t lMailNo) try {
    KORVEL_IMAP4_ENGINE_OR_REFUSE();
    return Settle(Core()->MergePartialMails(lMailNo));
} catch (const std::bad_alloc&) {
    return Imap4AfterNoMemory(Core());
}

}  // namespace Korvel
