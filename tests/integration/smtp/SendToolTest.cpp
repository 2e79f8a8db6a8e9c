// The korvel command-line tool against the real Postfix and Dovecot: a Japanese
// message sent with AUTH and read back by Python's email package, a refused
// recipient reported with its status and message, and usage errors. The password
// only ever comes from the environment.
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

#include "support/MailServers.h"
#include "support/ToolRunner.h"

namespace Korvel::Test {
namespace {

class SendTool : public testing::Test {
  protected:
    void SetUp() override { ASSERT_TRUE(std::filesystem::exists(ToolPath())) << ToolPath(); }
};

TEST_F(SendTool, HelpAndUsageErrors) {
    const ToolRun help = RunTool("--help");
    EXPECT_EQ(help.exitStatus, 0);
    EXPECT_NE(help.output.find("send"), std::string::npos);
    const ToolRun sendHelp = RunTool("send --help");
    EXPECT_EQ(sendHelp.exitStatus, 0);
    EXPECT_NE(sendHelp.output.find("KORVEL_PASSWORD"), std::string::npos);

    EXPECT_EQ(RunTool("").exitStatus, 2);
    EXPECT_EQ(RunTool("frobnicate").exitStatus, 2);
    EXPECT_EQ(RunTool("send --server 127.0.0.1 --to a@example.test").exitStatus, 2) << "no --from";
    EXPECT_EQ(RunTool("send --server h --from a@x --to b@x --port 70000").exitStatus, 2);
    const ToolRun password = RunTool("send --server h --from a@x --to b@x --password secret");
    EXPECT_EQ(password.exitStatus, 2) << "a password is never taken from the command line";
    EXPECT_NE(password.All().find("unknown option --password"), std::string::npos);
}

TEST_F(SendTool, SendsAJapaneseMessageWithAuth) {
    KORVEL_REQUIRE_MAIL_SERVERS();
    const MailUser& taro = MailServers::User(0);
    const MailUser& hanako = MailServers::User(1);
    const MaildirSnapshot before = SnapshotMaildir(hanako.maildir);
    const std::string token = "korvel-tool-" + std::to_string(::getpid());
    const ToolRun run = RunTool(
        "send --server " + MailServers::SmtpHost() + " --port " +
            std::to_string(MailServers::SmtpSubmitPort()) + " --auth cram-md5 --user " + taro.name +
            " --from " + taro.address + " --from-name '山田太郎' --to " + hanako.address +
            " --subject '会議の件' --body '明日の会議は十時からです。' --header 'X-Korvel-Test: " +
            token + "' --date --message-id",
        "KORVEL_PASSWORD='" + taro.password + "'");
    ASSERT_EQ(run.exitStatus, 0) << run.All();
    const auto message = WaitForNewMessageContaining(hanako.maildir, before, token);
    ASSERT_TRUE(message);
    EXPECT_EQ(MailParse(*message, "subject").value_or(""), "会議の件");
    EXPECT_EQ(MailParse(*message, "from.name").value_or(""), "山田太郎");
    EXPECT_EQ(MailParse(*message, "text.0").value_or(""), "明日の会議は十時からです。\n");
}

TEST_F(SendTool, SendsTextOfEveryScriptWithNothingLost) {
    KORVEL_REQUIRE_MAIL_SERVERS();
    const MailUser& hanako = MailServers::User(1);
    struct Case {
        const char* option;
        std::string subject;  // as Python's email reads it back
        std::string name;
        std::string body;
    };
    const Case cases[] = {
        // Base64 carries the text exactly; the 7bit ISO-2022-JP body ends its line.
        {"", "Café déjà vu 😀 会議", "Renée", "Grüße"},
        {"--charset utf8", "Café déjà vu 😀 会議", "Renée", "Grüße"},
        // Only the explicit choice of ISO-2022-JP loses what JIS X 0208 lacks.
        {"--charset jis", "Caf? d?j? vu ? 会議", "Ren?e", "Gr??e\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.option);
        const MaildirSnapshot before = SnapshotMaildir(hanako.maildir);
        const std::string token =
            "korvel-tool-world-" + std::to_string(::getpid()) + "-" + std::to_string(&c - cases);
        const ToolRun run = RunTool(
            "send --server " + MailServers::SmtpHost() + " --port " +
            std::to_string(MailServers::SmtpPort()) + " --from " + MailServers::User(0).address +
            " --to " + hanako.address + " --subject 'Café déjà vu 😀 会議' --from-name 'Renée'" +
            " --body 'Grüße' --header 'X-Korvel-Test: " + token + "' " + c.option);
        ASSERT_EQ(run.exitStatus, 0) << run.All();
        const auto message = WaitForNewMessageContaining(hanako.maildir, before, token);
        ASSERT_TRUE(message);
        EXPECT_EQ(MailParse(*message, "subject").value_or(""), c.subject);
        EXPECT_EQ(MailParse(*message, "from.name").value_or(""), c.name);
        EXPECT_EQ(MailParse(*message, "text.0").value_or(""), c.body);
    }
    EXPECT_EQ(RunTool("send --server h --from a@x --to b@x --charset latin1").exitStatus, 2);
}

TEST_F(SendTool, SendsOverTlsAndRefusesAnUntrustedCertificate) {
    KORVEL_REQUIRE_MAIL_SERVERS();
    const MailUser& taro = MailServers::User(0);
    const MailUser& jiro = MailServers::User(2);
    const TlsServers& tls = MailServers::Tls();
    const MaildirSnapshot before = SnapshotMaildir(jiro.maildir);
    const std::string token = "korvel-tool-tls-" + std::to_string(::getpid());
    const std::string common = "send --server " + MailServers::SmtpHost() +
                               " --auth plain --user " + taro.name + " --from " + taro.address +
                               " --to " + jiro.address +
                               " --body 'over TLS' --header 'X-Korvel-Test: " + token + "'";
    const std::string password = "KORVEL_PASSWORD='" + taro.password + "'";

    for (const std::string& mode :
         {"--tls implicit --port " + std::to_string(tls.smtpsPort),
          "--tls starttls --port " + std::to_string(MailServers::SmtpPort())}) {
        const ToolRun run =
            RunTool(common + " " + mode + " --cafile '" + tls.caFile + "'", password);
        EXPECT_EQ(run.exitStatus, 0) << mode << ": " << run.All();
    }
    const auto delivered = WaitForNewMessages(jiro.maildir, before, 2);
    ASSERT_TRUE(delivered);
    for (const std::string& message : *delivered) {
        EXPECT_NE(message.find("with ESMTPSA"), std::string::npos);
    }

    const std::string expired = " --tls implicit --port " + std::to_string(tls.smtpsExpiredPort);
    const ToolRun untrusted = RunTool(common + expired + " --cafile '" + tls.caFile + "'",
                                      password + " LC_ALL=ja_JP.UTF-8");
    EXPECT_EQ(untrusted.exitStatus, 602 % 256);
    EXPECT_NE(untrusted.All().find("korvel: status 602: ME602 サーバーの証明書を信頼できません。"),
              std::string::npos)
        << untrusted.All();
    EXPECT_EQ(RunTool(common + expired + " --insecure", password).exitStatus, 0);
    EXPECT_EQ(RunTool(common + " --tls sometimes").exitStatus, 2);
}

TEST_F(SendTool, RefusedRecipientGivesItsStatusAndMessage) {
    KORVEL_REQUIRE_MAIL_SERVERS();
    const ToolRun run =
        RunTool("send --server " + MailServers::SmtpHost() + " --port " +
                    std::to_string(MailServers::SmtpPort()) + " --from " +
                    MailServers::User(0).address + " --to nobody-here@example.test --body x",
                "LC_ALL=ja_JP.UTF-8");
    EXPECT_EQ(run.exitStatus, 176);
    // The status with its own text, then the message the library showed for it.
    EXPECT_NE(
        run.errors.find("korvel: status 176: ME176 送付先（From, Cc, Bcc)の指定に誤りがあります。\n"
                        "korvel: ME181 宛先（nobody-here@example.test）は、存在しません。\n"),
        std::string::npos)
        << run.All();
}

}  // namespace
}  // namespace Korvel::Test
