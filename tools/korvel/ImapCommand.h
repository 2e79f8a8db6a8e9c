// "korvel imap": manages mailboxes and messages on an IMAP server with the Imap4
// component.
#pragma once

#include <string>
#include <vector>

namespace KorvelTool {

/// The help text of "korvel imap".
extern const char* const kImapHelp;

/// Runs "korvel imap SUBCOMMAND ..." with the arguments after "imap". Returns the
/// exit status: 0; 2 a usage error; otherwise the library's status modulo 256 (the
/// full number and its message are printed on standard error).
int RunImap(const std::vector<std::string>& args);

}  // namespace KorvelTool
