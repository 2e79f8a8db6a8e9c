// What the korvel tool says when something fails, run as a process against the
// real Postfix and Dovecot: every status with its text, in the language of the
// locale; a message of another number below the status line; what a socket error
// means; --insecure refused without --tls; and help texts that agree with what the
// tool prints.
#include <gtest/gtest.h>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <filesystem>
#include <regex>
#include <string>

#include "support/MailServers.h"
#include "support/ToolRunner.h"

namespace Korvel::Test {
namespace {

/// The environment of a run in the locale `locale`, the three variables set so
/// that the test's own environment plays no part.
std::string Locale(const std::string& allValue, const std::string& messagesValue,
                   const std::string& langValue) {
    return "LC_ALL=" + ShellQuote(allValue) + " LC_MESSAGES=" + ShellQuote(messagesValue) +
           " LANG=" + ShellQuote(langValue);
}

/// A loopback port below 32768 (the tool's --port takes 1-32767) that nothing
/// listens on: the first one the test can bind, closed again.
uint16_t ClosedPort() {
    for (uint16_t port = 31000; port < 32767; ++port) {
        const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        address.sin_port = htons(port);
        const bool bound = ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0;
        ::close(fd);
        if (bound) {
            return port;
        }
    }
    return 0;
}

class ToolReports : public testing::Test {
  protected:
    void SetUp() override {
        KORVEL_REQUIRE_MAIL_SERVERS();
        ASSERT_TRUE(std::filesystem::exists(ToolPath())) << ToolPath();
    }

    /// "pop3 WORDS" as the tool user, on the POP3 port unless `port` says otherwise.
    static std::string Pop3(const std::string& words, uint16_t port = 0) {
        return "pop3 " + words + " --server " + MailServers::Pop3Host() + " --port " +
               std::to_string(port != 0 ? port : MailServers::Pop3Port()) + " --user " +
               ToolUser().name;
    }
    static std::string Imap(const std::string& words, uint16_t port = 0) {
        return "imap " + words + " --server " + MailServers::ImapHost() + " --port " +
               std::to_string(port != 0 ? port : MailServers::ImapPort()) + " --user " +
               ToolUser().name;
    }
    static std::string Send(const std::string& words, uint16_t port = 0) {
        return "send --server " + MailServers::SmtpHost() + " --port " +
               std::to_string(port != 0 ? port : MailServers::SmtpPort()) + " --from " +
               MailServers::User(0).address + " --body x " + words;
    }
    static const MailUser& ToolUser() {
        for (size_t i = 0;; ++i) {
            if (MailServers::User(i).name == "tool") {
                return MailServers::User(i);
            }
        }
    }
    static std::string Password(const MailUser& user) {
        return "KORVEL_PASSWORD=" + ShellQuote(user.password);
    }
};

TEST_F(ToolReports, TheLocaleChoosesTheLanguageOfTheStatusText) {
    struct {
        const char* label;
        std::string locale;
        const char* expected;
    } const cases[] = {
        {"LANG ja", Locale("", "", "ja_JP.UTF-8"), "PE1141 メッセージ番号に誤りがあります。"},
        {"LANG en", Locale("", "", "en_US.UTF-8"), "PE1141 The message number is wrong."},
        {"LANG C", Locale("", "", "C"), "PE1141 The message number is wrong."},
        {"nothing set", Locale("", "", ""), "PE1141 The message number is wrong."},
        {"LC_MESSAGES before LANG", Locale("", "ja_JP.UTF-8", "en_US.UTF-8"),
         "PE1141 メッセージ番号に誤りがあります。"},
        {"LC_ALL before both", Locale("C.UTF-8", "ja_JP.UTF-8", "ja_JP.UTF-8"),
         "PE1141 The message number is wrong."},
        {"LC_ALL ja", Locale("ja_JP.eucJP", "", "C"), "PE1141 メッセージ番号に誤りがあります。"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        const ToolRun run = RunTool(Pop3("header 999"), Password(ToolUser()) + " " + c.locale);
        EXPECT_EQ(run.exitStatus, 1141 % 256) << run.All();
        EXPECT_NE(run.errors.find(std::string("korvel: status 1141: ") + c.expected),
                  std::string::npos)
            << run.errors;
    }
}

TEST_F(ToolReports, EveryFailureShowsItsStatusText) {
    const MailUser& taro = MailServers::User(0);
    struct {
        const char* label;
        std::string command;
        std::string environment;
        int exitStatus;
        const char* statusLine;
        const char* nextLine;  // the message of another number, or ""
    } const cases[] = {
        // The library shows nothing for these: the tool finds the text itself.
        {"a wrong SMTP password",
         "send --server " + MailServers::SmtpHost() + " --port " +
             std::to_string(MailServers::SmtpSubmitPort()) + " --auth login --clear-auth --user " +
             taro.name + " --from " + taro.address + " --to " + taro.address + " --body x",
         "KORVEL_PASSWORD=wrong", 194, "korvel: status 194: ME194 Not authenticated.", ""},
        // The library shows the message of another number: both are printed.
        {"a refused recipient", Send("--to nobody-here@example.test"), "", 176,
         "korvel: status 176: ME176 The recipients (To, Cc, Bcc) are wrong.",
         "korvel: ME181 The recipient (nobody-here@example.test) does not exist."},
        // The shown message is the status's own, with its number filled in.
        {"a refused connection", Pop3("stat", ClosedPort()), Password(ToolUser()), 1106 % 256,
         "korvel: status 1106: PE1106 Connecting to the host (RemoteHost) failed. (10061)", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        const ToolRun run = RunTool(c.command, c.environment + " " + Locale("", "", "C"));
        EXPECT_EQ(run.exitStatus, c.exitStatus) << run.All();
        EXPECT_NE(run.errors.find(std::string(c.statusLine) + "\n"), std::string::npos)
            << run.errors;
        if (*c.nextLine != '\0') {
            EXPECT_NE(run.errors.find(std::string(c.statusLine) + "\n" + c.nextLine + "\n"),
                      std::string::npos)
                << run.errors;
        }
    }
}

TEST_F(ToolReports, SocketErrorsAreSaidInWordsWithTheServer) {
    const uint16_t port = ClosedPort();
    const std::string where = MailServers::Pop3Host() + ":" + std::to_string(port);
    struct {
        const char* label;
        std::string command;
        std::string locale;
        int exitStatus;
        std::string said;
    } const cases[] = {
        {"pop3", Pop3("stat", port), Locale("", "", "C"), 1106 % 256,
         "korvel: 10061: connection refused, " + where},
        {"imap", Imap("select", port), Locale("", "", "C"), 2008 % 256,
         "korvel: 10061: connection refused, " + where},
        {"send", Send("--to a@example.test", port), Locale("", "", "C"), 106,
         "korvel: 10061: connection refused, " + where},
        {"in Japanese", Pop3("stat", port), Locale("", "", "ja_JP.UTF-8"), 1106 % 256,
         "korvel: 10061: 接続が拒否された, " + where},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        const ToolRun run = RunTool(c.command, Password(ToolUser()) + " " + c.locale);
        EXPECT_EQ(run.exitStatus, c.exitStatus) << run.All();
        // The number itself stays as the status text shows it.
        EXPECT_NE(run.errors.find("10061"), std::string::npos) << run.errors;
        EXPECT_NE(run.errors.find(c.said + "\n"), std::string::npos) << run.errors;
    }
    // A failure that is not a socket's says nothing of sockets.
    const ToolRun refused = RunTool(Pop3("header 999"), Password(ToolUser()));
    EXPECT_EQ(refused.errors.find("connection"), std::string::npos) << refused.errors;
}

TEST_F(ToolReports, InsecureWithoutTlsIsAUsageError) {
    const struct {
        const char* label;
        std::string command;
        int exitStatus;
    } cases[] = {
        {"send", Send("--to a@example.test --insecure"), 2},
        {"pop3", Pop3("stat --insecure"), 2},
        {"imap", Imap("select --insecure"), 2},
        {"pop3 with --tls", Pop3("stat --insecure --tls starttls"), 0},
        {"imap with --tls", Imap("select --insecure --tls starttls"), 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        const ToolRun run = RunTool(c.command, Password(ToolUser()));
        EXPECT_EQ(run.exitStatus, c.exitStatus) << run.All();
        EXPECT_EQ(run.errors.find("--insecure needs --tls") != std::string::npos, c.exitStatus == 2)
            << run.errors;
    }
}

TEST_F(ToolReports, HelpTextsAgreeWithWhatTheToolPrints) {
    // Every status line an example shows pairs a number with its own text.
    const std::regex statusLine(R"(status (\d+): [A-Z]+?0*(\d+) )");
    for (const char* words : {"send --help", "pop3 --help", "imap --help", "--help"}) {
        SCOPED_TRACE(words);
        const std::string help = RunTool(words).output;
        for (auto it = std::sregex_iterator(help.begin(), help.end(), statusLine);
             it != std::sregex_iterator(); ++it) {
            const int status = std::stoi((*it)[1]);
            EXPECT_EQ(status % 1000, std::stoi((*it)[2]) % 1000) << it->str();
        }
    }
    // The partial marks the help names are the ones ListMail gives.
    const std::string pop3Help = RunTool("pop3 --help").output;
    EXPECT_NE(pop3Help.find("\"P\" when every"), std::string::npos) << pop3Help;
    EXPECT_NE(pop3Help.find("\"p\" while some"), std::string::npos) << pop3Help;
}

}  // namespace
}  // namespace Korvel::Test
