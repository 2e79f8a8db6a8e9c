// "korvel send": one message through an SMTP server with the Smtp component.
#pragma once

#include <string>
#include <vector>

namespace KorvelTool {

/// The help text of "korvel send".
extern const char* const kSendHelp;

/// Runs "korvel send" with the arguments after the command name. Returns the exit
/// status: 0 sent; 2 a usage error; otherwise the library's status modulo 256
/// (every status is also printed in full on standard error, with its message).
int RunSend(const std::vector<std::string>& args);

}  // namespace KorvelTool
