// "korvel pop3": reads a POP3 maildrop with the Pop3 component.
#pragma once

#include <string>
#include <vector>

namespace KorvelTool {

/// The help text of "korvel pop3".
extern const char* const kPop3Help;

/// Runs "korvel pop3 SUBCOMMAND ..." with the arguments after "pop3". Returns the
/// exit status: 0; 2 a usage error; otherwise the library's status modulo 256 (the
/// full number and its message are printed on standard error).
int RunPop3(const std::vector<std::string>& args);

}  // namespace KorvelTool
