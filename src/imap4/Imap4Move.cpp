// Moving messages to another mailbox: "MOVE" (RFC 6851) where the server offers
// it; otherwise, with UIDPLUS (RFC 4315), a copy and the removal of exactly the
// copied messages: "UID COPY", "UID STORE +FLAGS.SILENT (\Deleted)" and "UID
// EXPUNGE" of the same UIDs. A plain EXPUNGE would also remove every other
// message flagged \Deleted, so without either capability nothing is sent and the
// status is 2031. By sequence number (UseUid off) the fallback first learns the
// messages' UIDs with "FETCH set (UID)": between the commands another client may
// expunge, which changes sequence numbers but never UIDs.
//
// The COPYUID code of the COPY or MOVE (in the completion, or in the untagged OK
// that MOVE sends first) is kept for the host (CopyUids).
//
// Statuses: 2021 an unsafe set, 2011 an unsafe mailbox name (nothing sent); 2031
// neither MOVE nor UIDPLUS; 2009-2014 transport and completion of each step.
#include <string>

#include "imap4/Imap4Core.h"
#include "imap4/Imap4FetchData.h"
#include "imap4/Imap4MessageArgs.h"
#include "imap4/Imap4Status.h"

namespace Korvel {

int16_t Imap4Core::KnowCapabilities() {
    if (m_session.KnowsCapabilities()) {
        return 0;
    }
    return RunCommand(kModeNone, Imap4Command("CAPABILITY"));
}

int16_t Imap4Core::TakeFetchedUid(const Imap4Response& response) {
    if (const std::optional<FetchData> data = ReadFetchData(response)) {
        if (const std::optional<uint32_t> uid = data->Uid()) {
            m_lookupUids.push_back(*uid);
        }
    }
    return 0;
}

int16_t Imap4Core::Move(const CString& MsgSet, const CString& TargetMailBox) {
    int16_t refused = CheckSequenceSet(View(MsgSet));
    if (refused == 0 && Imap4Command::HoldsLineBreak(View(TargetMailBox))) {
        refused = Imap4Status::kUnsafeArgument;
    }
    if (refused != 0) {
        Err(refused);
        return refused;
    }
    m_session.ForgetAssignedUids();
    if (NamesNoMessage(View(MsgSet))) {
        return 0;
    }
    if (const int16_t asked = KnowCapabilities(); asked != 0) {
        return asked;
    }
    std::string target;
    EncodeUTF7(TargetMailBox, target);
    if (m_session.HasCapability("MOVE")) {
        Imap4Command command(MessageVerb("MOVE"));
        command.Text(View(MsgSet)).AString(target);
        return RunCommand(kModeCopy, command);
    }
    if (!m_session.HasCapability("UIDPLUS")) {
        Err(Imap4Status::kNotOffered);
        return Imap4Status::kNotOffered;
    }
    std::string uids(View(MsgSet));
    if (m_bUseUid == 0) {
        m_lookupUids.clear();
        Imap4Command lookup("FETCH ");
        lookup.Text(uids).Text(" (UID)");
        const int16_t status = RunCommand(kModeUidLookup, lookup);
        uids = SequenceSetOf(std::move(m_lookupUids));
        m_lookupUids.clear();
        if (status != 0) {
            return status;
        }
        if (uids.empty()) {
            return 0;  // the messages are gone: nothing to move
        }
    }
    Imap4Command copy("UID COPY ");
    copy.Text(uids).AString(target);
    int16_t status = RunCommand(kModeCopy, copy);
    if (status == 0) {
        status = RunCommand(kModeDeleteMail,
                            Imap4Command("UID STORE " + uids + " +FLAGS.SILENT (\\Deleted)"));
    }
    if (status == 0) {
        status = RunCommand(kModeExpunge, Imap4Command("UID EXPUNGE " + uids));
    }
    return status;
}

}  // namespace Korvel
