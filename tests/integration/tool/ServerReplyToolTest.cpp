// The server's own words below the tool's status line: a refusal from the real
// Postfix and Dovecot is printed as the server gave it, so that the user sees why.
#include <gtest/gtest.h>

#include <string>

#include "support/MailServers.h"
#include "support/Maildrop.h"
#include "support/ToolRunner.h"

namespace Korvel::Test {
namespace {

TEST(ServerReplyTool, ARefusalIsPrintedBelowTheStatusLine) {
    KORVEL_REQUIRE_MAIL_SERVERS();
    const MailUser& user = MaildropUser("pop3cancel");
    const std::string password = "KORVEL_PASSWORD=" + ShellQuote(user.password);
    struct Case {
        const char* name;
        std::string arguments;
        std::string environment;
        std::string said;
    };
    const Case cases[] = {
        {"send without --auth where AUTH is required",
         "send --server " + MailServers::SmtpHost() + " --port " +
             std::to_string(MailServers::SmtpSubmitPort()) + " --from " +
             MailServers::User(0).address + " --to " + user.address + " --body x",
         "", "korvel: the server said: 530 "},
        {"imap create with the hierarchy separator Dovecot refuses",
         "imap create " + ShellQuote("仕事/報告") + " --server " + MailServers::ImapHost() +
             " --port " + std::to_string(MailServers::ImapPort()) + " --user " + user.name,
         password, "korvel: the server said: NO "},
        {"pop3 retrieve of a message that does not exist",
         "pop3 retrieve 999 --auth user --server " + MailServers::Pop3Host() + " --port " +
             std::to_string(MailServers::Pop3Port()) + " --user " + user.name,
         password, "korvel: the server said: -ERR "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ToolRun run = RunTool(c.arguments, c.environment);
        EXPECT_NE(run.exitStatus, 0);
        const size_t status = run.errors.find("korvel: status ");
        const size_t said = run.errors.find(c.said);
        ASSERT_NE(said, std::string::npos) << run.errors;
        EXPECT_LT(status, said) << "below the status line: " << run.errors;
    }
}

}  // namespace
}  // namespace Korvel::Test
