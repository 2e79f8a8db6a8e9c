// The korvel tool's sign-in options against the real servers: --auth with the SASL
// mechanisms for pop3, imap and send, the access token from KORVEL_TOKEN or from
// --token-command (never from the command line), --clear-auth, and the refusals.
#include <gtest/gtest.h>

#include <unistd.h>
#include <filesystem>
#include <fstream>
#include <string>

#include "support/MailServers.h"
#include "support/SaslCases.h"
#include "support/ToolRunner.h"

namespace Korvel::Test {
namespace {

struct ToolSignInCase {
    const char* label;
    const char* command;  // "pop3 stat", "imap select" or "send"
    std::string words;    // --auth and the rest
    bool tls;
    std::string environment;  // besides nothing: the secret given to the tool
    int exitStatus;
};

class SignInTool : public testing::Test {
  protected:
    void SetUp() override { KORVEL_REQUIRE_MAIL_SERVERS(); }

    static std::string Password() {
        return "KORVEL_PASSWORD=" + ShellQuote(MailServers::User(0).password);
    }

    static ToolRun Run(const ToolSignInCase& c) {
        const std::string command(c.command);
        const bool pop3 = command.starts_with("pop3");
        const bool send = command == "send";
        const TlsServers& tls = MailServers::Tls();
        const std::uint16_t port = send   ? (c.tls ? tls.smtpsPort : MailServers::SmtpPort())
                                   : pop3 ? (c.tls ? tls.pop3sPort : MailServers::Pop3Port())
                                          : (c.tls ? tls.imapsPort : MailServers::ImapPort());
        std::string words = command + " " + c.words + " --server " + MailServers::ImapHost() +
                            " --port " + std::to_string(port) + " --user " +
                            MailServers::User(0).name;
        if (c.tls) {
            words += " --tls implicit --cafile " + ShellQuote(tls.caFile);
        }
        if (send) {
            words += " --from " + MailServers::User(0).address + " --to " +
                     MailServers::User(1).address + " --subject sign-in --body hello";
        }
        return RunTool(words, c.environment);
    }
};

TEST_F(SignInTool, EachMechanismAndWhereItsSecretComesFrom) {
    const std::string token = OAuthToken();
    const std::filesystem::path tokenFile =
        std::filesystem::temp_directory_path() / ("korvel-token-" + std::to_string(::getpid()));
    std::ofstream(tokenFile) << token << "\n";
    const std::string helper = " --token-command " + ShellQuote("cat " + tokenFile.string());
    const std::string rightToken = "KORVEL_TOKEN=" + ShellQuote(token);
    const ToolSignInCase cases[] = {
        {"imap plain", "imap select", "--auth plain", true, Password(), 0},
        {"imap plain in the clear", "imap select", "--auth plain", false, Password(), 2112 % 256},
        {"imap plain in the clear allowed", "imap select", "--auth plain --clear-auth", false,
         Password(), 0},
        {"imap scram-sha-256", "imap select", "--auth scram-sha-256", false, Password(), 0},
        {"imap xoauth2 from KORVEL_TOKEN", "imap select", "--auth xoauth2", true, rightToken, 0},
        {"imap oauthbearer from the helper", "imap select", "--auth oauthbearer" + helper, true, "",
         0},
        {"imap oauthbearer with a wrong token", "imap select", "--auth oauthbearer", true,
         "KORVEL_TOKEN=not-a-token", 2114 % 256},
        {"imap auto", "imap select", "--auth auto", true, Password(), 0},
        {"pop3 scram-sha-1", "pop3 stat", "--auth scram-sha-1", false, Password(), 0},
        {"pop3 oauthbearer from the helper", "pop3 stat", "--auth oauthbearer" + helper, true, "",
         0},
        {"send xoauth2", "send", "--auth xoauth2", true, rightToken, 0},
        {"send scram-sha-256", "send", "--auth scram-sha-256", false, Password(), 0},
        {"no token at all", "imap select", "--auth xoauth2", true, "", 2},
        {"a helper that fails", "imap select", "--auth xoauth2 --token-command false", true, "", 2},
        {"an unknown mechanism", "pop3 stat", "--auth gssapi", false, Password(), 2},
    };
    for (const ToolSignInCase& c : cases) {
        SCOPED_TRACE(c.label);
        const ToolRun run = Run(c);
        EXPECT_EQ(run.exitStatus, c.exitStatus) << run.All();
        EXPECT_EQ(run.All().find(token), std::string::npos) << "the token is never printed";
    }
    std::filesystem::remove(tokenFile);
}

TEST(SignInToolUsage, ATokenIsNeverTakenFromTheCommandLine) {
    const ToolRun run = RunTool("imap select --server h --user u --auth xoauth2 --token t");
    EXPECT_EQ(run.exitStatus, 2);
    EXPECT_NE(run.All().find("unknown option --token"), std::string::npos) << run.All();
}

}  // namespace
}  // namespace Korvel::Test
