// The Imap4 component's UID, CONDSTORE, MOVE, IDLE, ranged-list, extended STATUS
// and attributed LIST members: settings mirrored into the engine, methods
// forwarded (and settled: a lost connection dropped, a cancellation 2201), the
// engine's session state read back. A disposed component refuses
// with 2009 and sends nothing; its read-only values read 0 / absent.
#include <algorithm>

#include <korvel/Imap4.h>

#include "codec/Unicode.h"
#include "foundation/PropertyMirror.h"
#include "foundation/StatusMessages.h"
#include "imap4/Imap4Core.h"
#include "imap4/Imap4HostValues.h"
#include "imap4/Imap4Status.h"

namespace Korvel {
namespace {

using AssignedUids = std::optional<Imap4SessionState::AssignedUids>;

const AssignedUids& NoUids() {
    static const AssignedUids none;
    return none;
}

}  // namespace

// ---- Properties --------------------------------------------------------------------

void Imap4::SetUseUid(bool value) {
    m_bUseUid = value;
    PropertyMirror::Value(Core(), &Imap4Core::m_bUseUid, value ? 1 : 0);
}

void Imap4::SetCondStore(bool value) {
    m_bCondStore = value;
    PropertyMirror::Value(Core(), &Imap4Core::m_bCondStore, value ? 1 : 0);
}

void Imap4::SetIdleRenewInterval(int32_t value) {
    m_lIdleRenewInterval = std::max(value, 1);
    PropertyMirror::Value(Core(), &Imap4Core::m_lIdleRenewInterval, m_lIdleRenewInterval);
}

void Imap4::SetPollInterval(int32_t value) {
    m_lPollInterval = std::max(value, 1);
    PropertyMirror::Value(Core(), &Imap4Core::m_lPollInterval, m_lPollInterval);
}

int64_t Imap4::UidValidity() const {
    return Core() != nullptr ? Core()->m_session.UidValidity().value_or(0) : 0;
}

int64_t Imap4::UidNext() const {
    return Core() != nullptr ? Core()->m_session.UidNext().value_or(0) : 0;
}

int64_t Imap4::HighestModSeq() const {
    if (Core() == nullptr) {
        return 0;
    }
    const uint64_t modseq = Core()->m_session.HighestModSeq().value_or(0);
    return static_cast<int64_t>(std::min<uint64_t>(modseq, INT64_MAX));
}

int64_t Imap4::CopyUidValidity() const {
    const AssignedUids& uids = Core() != nullptr ? Core()->m_session.CopyUids() : NoUids();
    return uids ? uids->uidValidity : 0;
}

Imap4::OptionalString Imap4::CopySourceUids() const {
    const AssignedUids& uids = Core() != nullptr ? Core()->m_session.CopyUids() : NoUids();
    return uids ? OptionalString(uids->source) : std::nullopt;
}

Imap4::OptionalString Imap4::CopyTargetUids() const {
    const AssignedUids& uids = Core() != nullptr ? Core()->m_session.CopyUids() : NoUids();
    return uids ? OptionalString(uids->target) : std::nullopt;
}

int64_t Imap4::AppendUidValidity() const {
    const AssignedUids& uids = Core() != nullptr ? Core()->m_session.AppendUids() : NoUids();
    return uids ? uids->uidValidity : 0;
}

Imap4::OptionalString Imap4::AppendedUids() const {
    const AssignedUids& uids = Core() != nullptr ? Core()->m_session.AppendUids() : NoUids();
    return uids ? OptionalString(uids->target) : std::nullopt;
}

// ---- Methods -----------------------------------------------------------------------

int16_t Imap4::ListMail(std::string_view MsgSet, int32_t& NumOfMails, OptionalList& MailList,
                        OptionalNumbers& FlagList) {
    KORVEL_IMAP4_ENGINE_OR_REFUSE();
    KORVEL_IMAP4_REFUSE_ZERO_BYTES(Imap4Status::kBadMessageId, MsgSet);
    return Settle(Core()->ListMailIn(MsgSet, false, NumOfMails, MailList, FlagList));
}

int16_t Imap4::ListNewestMails(int32_t Count, int32_t& NumOfMails, OptionalList& MailList,
                               OptionalNumbers& FlagList) {
    KORVEL_IMAP4_ENGINE_OR_REFUSE();
    return Settle(Core()->ListNewestMails(Count, NumOfMails, MailList, FlagList));
}

int16_t Imap4::Move(std::string_view MsgSetNo, std::string_view TargetMailBox) {
    KORVEL_IMAP4_ENGINE_OR_REFUSE();
    KORVEL_IMAP4_REFUSE_ZERO_BYTES(Imap4Status::kBadMessageId, MsgSetNo);
    KORVEL_IMAP4_REFUSE_ZERO_BYTES(Imap4Status::kUnsafeArgument, TargetMailBox);
    return Settle(Core()->Move(EngineText(MsgSetNo), EngineText(TargetMailBox)));
}

int16_t Imap4::FetchChangedSince(int64_t ModSeq, OptionalNumbers& Numbers, OptionalNumbers& Flags,
                                 int32_t& Count) {
    KORVEL_IMAP4_ENGINE_OR_REFUSE();
    std::vector<int32_t> numbers;
    std::vector<int32_t> flags;
    const int16_t status = Settle(Core()->FetchChangedSince(ModSeq, numbers, flags));
    if (status == 0) {
        Count = static_cast<int32_t>(numbers.size());
        Numbers = std::move(numbers);
        Flags = std::move(flags);
    }
    return status;
}

int16_t Imap4::Idle(int32_t TimeOut, OptionalList& Changes) {
    KORVEL_IMAP4_ENGINE_OR_REFUSE();
    std::vector<std::string> changes;
    const int16_t status = Settle(Core()->Idle(TimeOut, changes));
    if (status == 0) {
        std::vector<std::string> host;
        host.reserve(changes.size());
        for (const std::string& change : changes) {
            host.push_back(Unicode::Sanitized(change));  // server text, any bytes
        }
        Changes = std::move(host);
    }
    return status;
}

void Imap4::StopIdle() {
    if (Core() != nullptr) {
        Core()->m_idleStop.store(true);
    }
}

int16_t Imap4::Status(std::string_view MailBoxName, int32_t& NumOfMsg, int32_t& NumOfRecent,
                      int32_t& NumOfUnseen, int64_t& UidNext, int64_t& UidValidity) {
    KORVEL_IMAP4_ENGINE_OR_REFUSE();
    KORVEL_IMAP4_REFUSE_ZERO_BYTES(Imap4Status::kUnsafeArgument, MailBoxName);
    const int16_t status = Settle(Core()->StatusItems(
        EngineText(MailBoxName), NumOfMsg, NumOfRecent, NumOfUnseen, UidNext, UidValidity));
    if (status == 0 && m_bSyncStatusResults) {
        CopyCountsBack();
    }
    return status;
}

int16_t Imap4::ListMailBoxAttributes(const OptionalString& MailBox, const OptionalString& SearchArg,
                                     OptionalList& Names, OptionalList& Attributes,
                                     int32_t& Count) {
    KORVEL_IMAP4_ENGINE_OR_REFUSE();
    KORVEL_IMAP4_REFUSE_ZERO_BYTES(Imap4Status::kUnsafeArgument, MailBox, SearchArg);
    std::vector<std::string> names;
    std::vector<std::string> attributes;
    const int16_t status = Settle(Core()->ListMailBoxAttributes(
        EngineText(MailBox), EngineText(SearchArg), names, attributes));
    if (status == 0) {
        Count = static_cast<int32_t>(names.size());
        Names = std::move(names);
        Attributes = std::move(attributes);
    }
    return status;
}

}  // namespace Korvel
