// korvel: the command-line front end of the Korvel mail library.
//
//   korvel send ...     send one message (korvel send --help)
//   korvel pop3 ...     read a POP3 maildrop (korvel pop3 --help)
//   korvel imap ...     mailboxes and messages on an IMAP server (korvel imap --help)
//   korvel --help       this overview
//   korvel --version    the version (the project version, the library's too)
#include <iostream>
#include <string>
#include <vector>

#include <korvel/Platform.h>
#include <korvel/Version.h>

#include "Common.h"
#include "ImapCommand.h"
#include "Pop3Command.h"
#include "SendCommand.h"

namespace {

constexpr const char* kHelp = R"(Usage: korvel COMMAND [options]

Commands:
  send      send one message through an SMTP server (korvel send --help)
  pop3      list, retrieve and delete messages on a POP3 server (korvel pop3 --help)
  imap      manage mailboxes and messages on an IMAP server (korvel imap --help)

Options:
  --help     show this text
  --version  show the version

Example:
  KORVEL_PASSWORD=secret korvel send --server mail.example.jp --port 587 \
      --auth login --user taro --from taro@example.jp --from-name "山田太郎" \
      --to hanako@example.jp --subject "会議の件" --body "明日は十時からです。"
)";

}  // namespace

int main(int argc, char** argv) {
    const std::vector<std::string> args(argv + 1, argv + argc);
    Korvel::SetMessageLanguage(KorvelTool::LanguageOfLocale());
    if (args.empty() || args[0] == "--help" || args[0] == "-h" || args[0] == "help") {
        std::cout << kHelp;
        return args.empty() ? 2 : 0;
    }
    if (args[0] == "--version" || args[0] == "-V") {
        std::cout << "korvel " KORVEL_VERSION_STRING "\n";
        return 0;
    }
    if (args[0] == "send") {
        return KorvelTool::RunSend({args.begin() + 1, args.end()});
    }
    if (args[0] == "pop3") {
        return KorvelTool::RunPop3({args.begin() + 1, args.end()});
    }
    if (args[0] == "imap") {
        return KorvelTool::RunImap({args.begin() + 1, args.end()});
    }
    std::cerr << "korvel: unknown command \"" << args[0] << "\" (korvel --help lists them)\n";
    return 2;
}
