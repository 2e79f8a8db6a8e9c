// Flags and copies (RFC 3501 sections 6.4.6 and 6.4.7): STORE with the host's
// command text, the \Deleted flag of DeleteMail (the messages go with Expunge),
// and COPY to a mailbox named in modified UTF-7. Their untagged responses are
// ignored.
//
// A set with "*" names no message in a selected mailbox that is empty (EXISTS 0):
// the operation then succeeds without sending anything (servers refuse the set).
//
// Statuses: 2021 a sequence set, 2011 a store command or mailbox name holding CR,
// LF, NUL or ending in a literal marker (nothing sent); 2009-2014 transport and
// completion.
#include <string>

#include "imap4/Imap4Core.h"
#include "imap4/Imap4MessageArgs.h"
#include "imap4/Imap4Status.h"

namespace Korvel {

int16_t Imap4Core::Store(const CString& MailNumSet, const CString& Command) {
    int16_t refused = CheckSequenceSet(View(MailNumSet));
    if (refused == 0) {
        refused = CheckCommandValue(View(Command));
    }
    if (refused != 0) {
        Err(refused);
        return refused;
    }
    if (NamesNoMessage(View(MailNumSet))) {
        return 0;
    }
    Imap4Command command(MessageVerb("STORE"));
    command.Text(View(MailNumSet)).Text(" ").Text(View(Command));
    return RunCommand(kModeStore, command);
}

int16_t Imap4Core::DeleteMail(const CString& MailNumSet) {
    if (const int16_t refused = CheckSequenceSet(View(MailNumSet)); refused != 0) {
        Err(refused);
        return refused;
    }
    if (NamesNoMessage(View(MailNumSet))) {
        return 0;
    }
    Imap4Command command(MessageVerb("STORE"));
    command.Text(View(MailNumSet)).Text(" +FLAGS (\\Deleted)");
    return RunCommand(kModeDeleteMail, command);
}

int16_t Imap4Core::Copy(const CString& MsgSetNo, const CString& TargetMailBox) {
    int16_t refused = CheckSequenceSet(View(MsgSetNo));
    if (refused == 0 && Imap4Command::HoldsLineBreak(View(TargetMailBox))) {
        refused = Imap4Status::kUnsafeArgument;
    }
    if (refused != 0) {
        Err(refused);
        return refused;
    }
    if (NamesNoMessage(View(MsgSetNo))) {
        return 0;
    }
    m_session.ForgetAssignedUids();
    std::string target;
    EncodeUTF7(TargetMailBox, target);
    Imap4Command command(MessageVerb("COPY"));
    command.Text(View(MsgSetNo)).AString(target);
    return RunCommand(kModeCopy, command);
}

}  // namespace Korvel
