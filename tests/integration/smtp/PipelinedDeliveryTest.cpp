// Pipelined mail transactions (RFC 2920) against the real Postfix of
// scripts/mail-servers.sh, which offers PIPELINING after EHLO: refused senders and
// recipients fail their step with the status they have without pipelining, the
// refused message never arrives, the session goes on; many messages in one
// session all arrive.
#include <korvel/Mail.h>
#include <korvel/Platform.h>
#include <korvel/Smtp.h>

#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <memory>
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

// SendMails: each record's envelope behind the "." of the one before; refused
// records (an unknown recipient, a sender Postfix rejects) fail alone, and every
// accepted record arrives once.
TEST_F(PipelinedDelivery, SendMailsDeliversTheAcceptedRecordsAndRefusesTheOthers) {
    ASSERT_EQ(smtp.Connect(), 0) << testing::PrintToString(shown);
    static std::atomic<int> counter{0};
    const std::string prefix =
        "korvel-batch-" + std::to_string(::getpid()) + "-" + std::to_string(counter++) + "-";
    struct Entry {
        std::string from;
        std::string to;
        int16_t status;
    };
    const std::vector<Entry> entries = {
        {Sender().address, Recipient().address, 0},
        {Sender().address, "nobody@example.test", 176},
        {Sender().address, Recipient().address, 0},
        {"taro@@example.test", Recipient().address, 175},
        {Sender().address, Recipient().address, 0},
    };
    std::vector<std::shared_ptr<Mail>> records;
    std::vector<int16_t> expected;
    for (size_t i = 0; i < entries.size(); ++i) {
        auto mail = std::make_shared<Mail>();
        mail->SetFrom(entries[i].from);
        mail->SetTo(std::vector<std::string>{entries[i].to});
        mail->SetSubject(prefix + std::to_string(i));
        mail->SetBody("batch " + std::to_string(i) + "\r\n.leading dot\r\n");
        records.push_back(mail);
        expected.push_back(entries[i].status);
    }
    std::optional<std::vector<int16_t>> statuses;
    EXPECT_EQ(smtp.SendMails(records, statuses), 176);
    EXPECT_EQ(statuses, expected);
    EXPECT_EQ(ShownNumbers(), (std::vector<std::string>{"ME181", "ME501"}));
    EXPECT_EQ(smtp.Quit(), 0);
    for (size_t i = 0; i < entries.size(); ++i) {
        const std::string token = prefix + std::to_string(i);
        if (entries[i].status == 0) {
            const auto message = WaitForNewMessageContaining(Recipient().maildir, before, token);
            ASSERT_TRUE(message) << "record " << i << " did not arrive";
            EXPECT_EQ(MailParse(*message, "text.0"),
                      "batch " + std::to_string(i) + "\n.leading dot\n");
        } else {
            EXPECT_FALSE(
                WaitForNewMessageContaining(Recipient().maildir, before, token, milliseconds(300)))
                << "refused record " << i << " was delivered";
        }
    }
}

}  // namespace
}  // namespace Korvel::Test
