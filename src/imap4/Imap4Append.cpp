// APPEND (RFC 3501 section 6.3.11): a message text added to a mailbox with
// optional flags and date. A text whose every character JIS X 0208 holds goes
// out in Shift-JIS, as Japanese text always has; any other text goes out as the
// host gave it (UTF-8), so that no character is lost. The text goes out only
// after the server's "+" continuation; a completion that comes instead (NO
// [TRYCREATE], a quota, a bad name) ends the command with the text unsent, so it
// is never read as commands.
//
// Statuses: 2017 an empty text (nothing sent); 2011 flags or a date holding CR,
// LF, NUL or ending in a literal marker, or a mailbox name holding CR, LF or NUL
// (nothing sent); 2009-2014 transport and completion.
#include <string>

#include "imap4/Imap4Core.h"
#include "imap4/Imap4MessageArgs.h"
#include "imap4/Imap4Status.h"

namespace Korvel {

int16_t Imap4Core::AppendToMailBox(const CString& MailBoxName, const CString& Flags,
                                   const CString& DateTime, const CString& MailText) {
    if (MailText.IsEmpty()) {
        Err(Imap4Status::kEmptyBody);
        return Imap4Status::kEmptyBody;
    }
    int16_t refused = CheckCommandValue(View(Flags));
    if (refused == 0) {
        refused = CheckCommandValue(View(DateTime));
    }
    if (refused == 0 && Imap4Command::HoldsLineBreak(View(MailBoxName))) {
        refused = Imap4Status::kUnsafeArgument;
    }
    if (refused != 0) {
        Err(refused);
        return refused;
    }
    m_session.ForgetAssignedUids();
    std::string mailbox;
    EncodeUTF7(MailBoxName, mailbox);
    Imap4Command command("APPEND");
    command.AString(mailbox);
    if (!Flags.IsEmpty()) {
        command.Text(" ").Text(View(Flags));
    }
    if (!DateTime.IsEmpty()) {
        command.Text(" ").Text(View(DateTime));
    }
    command.Literal(OutgoingText(View(MailText)));
    return RunCommand(kModeAppend, command);
}

}  // namespace Korvel
