// Pipelined mail transactions (RFC 2920) against the real Postfix of
// scripts/mail-servers.sh, which offers PIPELINING after EHLO: refused senders and
// recipients fail their step with the status they have without pipelining, the
// refused message never arrives, the session goes on; many messages in one
// session all arrive.
#include <korvel/Platform.h>
#include <korvel/Smtp.h>

#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "support/MailServers.h"

namespace Korvel::Test {
namespace {

using std::chrono::milliseconds;

class PipelinedDelivery : public testing::Test {
  protected:
    void SetUp() override {
        KORVEL_REQUIRE_MAIL_SERVERS();
        SetMessageBoxHandler([this](const std::string& text, int32_t) { shown.push_back(text); });
        smtp.SetRemoteHost(MailServers::SmtpHost());
        // The submission port with AUTH: EHLO, and PIPELINING in its reply.
        smtp.SetRemotePort(static_cast<int16_t>(MailServers::SmtpSubmitPort()));
        smtp.SetSmtpAuthType(tkSmtpAuthPlain);
        smtp.SetUserID(Sender().name);
        smtp.SetPassword(Sender().password);
        // PLAIN over this connection without TLS must be allowed.
        smtp.SetAllowClearTextAuth(true);
        smtp.SetReceiveTimeOut(10000);
        smtp.SetSendTimeOut(10000);
        smtp.SetDomainAddress("client.example.test");
        smtp.SetFrom(Sender().address);
        smtp.SetTo(std::vector<std::string>{Recipient().address});
        smtp.SetDocInput("pipelined\r\n");
        before = SnapshotMaildir(Recipient().maildir);
    }
    void TearDown() override { SetMessageBoxHandler({}); }

    static const MailUser& Sender() { return MailServers::User(0); }
    static const MailUser& Recipient() { return MailServers::User(1); }

    /// Marks the next message with a token no other message of the run holds.
    std::string Mark() {
        static std::atomic<int> counter{0};
        const std::string token =
            "korvel-pipelined-" + std::to_string(::getpid()) + "-" + std::to_string(counter++);
        smtp.SetHeader("X-Korvel-Test: " + token);
        return token;
    }

    std::vector<std::string> ShownNumbers() const {
        std::vector<std::string> numbers;
        for (const std::string& text : shown) {
            numbers.push_back(text.substr(0, text.find(' ')));
        }
        return numbers;
    }

    Smtp smtp;
    std::vector<std::string> shown;
    MaildirSnapshot before;
};

struct RefusedCase {
    const char* label;
    std::string from;
    std::vector<std::string> to;
    int16_t status;
    std::vector<std::string> shown;
};

class PipelinedRefusal : public PipelinedDelivery,
                         public testing::WithParamInterface<RefusedCase> {};

TEST_P(PipelinedRefusal, FailsItsStepDeliversNothingAndKeepsTheSession) {
    const RefusedCase& c = GetParam();
    ASSERT_EQ(smtp.Connect(), 0) << testing::PrintToString(shown);
    smtp.SetFrom(c.from.empty() ? Sender().address : c.from);
    smtp.SetTo(c.to);
    const std::string refused = Mark();
    EXPECT_EQ(smtp.SendMessage(), c.status);
    EXPECT_EQ(ShownNumbers(), c.shown);

    ASSERT_TRUE(smtp.IsConnected()) << "the refusal leaves the session usable";
    smtp.SetFrom(Sender().address);
    smtp.SetTo(std::vector<std::string>{Recipient().address});
    const std::string accepted = Mark();
    EXPECT_EQ(smtp.SendMessage(), 0) << testing::PrintToString(shown);
    EXPECT_EQ(smtp.Quit(), 0);
    EXPECT_TRUE(WaitForNewMessageContaining(Recipient().maildir, before, accepted));
    EXPECT_FALSE(
        WaitForNewMessageContaining(Recipient().maildir, before, refused, milliseconds(500)))
        << "the refused message was delivered";
}

// The cases are built when the program starts, before a test may read the servers'
// settings (listing the tests must work without them), so addresses are written out.
INSTANTIATE_TEST_SUITE_P(
    Refusals, PipelinedRefusal,
    testing::Values(
        // Postfix answers the DATA of the group with 554 (no valid recipients).
        RefusedCase{"OnlyRecipientUnknown", "", {"nobody@example.test"}, 176, {"ME181"}},
        RefusedCase{"OneOfTwoRecipientsUnknown",
                    "",
                    {"hanako@example.test", "nobody@example.test"},
                    176,
                    {"ME181"}},
        RefusedCase{"EveryRecipientUnknown",
                    "",
                    {"nobody@example.test", "noone@example.test"},
                    176,
                    {"ME181"}},
        // 501 5.1.7 Bad sender address syntax.
        RefusedCase{
            "SenderRefused", "taro@@example.test", {"hanako@example.test"}, 175, {"ME501"}}),
    [](const auto& info) { return std::string(info.param.label); });

TEST_F(PipelinedDelivery, FiftyMessagesInOneSessionAllArrive) {
    constexpr int kMessages = 50;
    ASSERT_EQ(smtp.Connect(), 0) << testing::PrintToString(shown);
    std::vector<std::string> tokens;
    for (int i = 0; i < kMessages; ++i) {
        tokens.push_back(Mark());
        smtp.SetDocInput("message " + std::to_string(i) + "\r\n.leading dot\r\n");
        ASSERT_EQ(smtp.SendMessage(), 0) << i << testing::PrintToString(shown);
    }
    EXPECT_EQ(smtp.Quit(), 0);
    for (int i = 0; i < kMessages; ++i) {
        const auto message = WaitForNewMessageContaining(Recipient().maildir, before,
                                                         tokens[static_cast<size_t>(i)]);
        ASSERT_TRUE(message) << "message " << i << " did not arrive";
        EXPECT_EQ(MailParse(*message, "text.0"),
                  "message " + std::to_string(i) + "\n.leading dot\n");
    }
}

}  // namespace
}  // namespace Korvel::Test
