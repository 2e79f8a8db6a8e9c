// The sound forms of the SMTP faults against the real Postfix of
// scripts/mail-servers.sh: a refusal by a code outside the classic fourteen (530
// from the submission port) fails its step; addresses that would carry ESMTP
// parameters and FIFOs as body files are refused before anything is sent; files
// whose names CP932 cannot hold are the host's own files when delivered.
#include <sys/stat.h>
#include <unistd.h>

#include <korvel/Platform.h>
#include <korvel/Smtp.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "support/MailServers.h"

namespace Korvel::Test {
namespace {

class FaultDelivery : public testing::Test {
  protected:
    void SetUp() override {
        KORVEL_REQUIRE_MAIL_SERVERS();
        SetMessageBoxHandler([this](const std::string& text, int32_t) { shown.push_back(text); });
        smtp.SetRemoteHost(MailServers::SmtpHost());
        smtp.SetRemotePort(static_cast<int16_t>(MailServers::SmtpPort()));
        smtp.SetReceiveTimeOut(10000);
        smtp.SetSendTimeOut(10000);
        smtp.SetConnectTimeOut(10000);
        smtp.SetDomainAddress("client.example.test");
        smtp.SetFrom(MailServers::User(0).address);
        smtp.SetTo(std::vector<std::string>{MailServers::User(1).address});
        smtp.SetDocInput("Hello\r\n");
        char folder[] = "/tmp/korvel-faults-XXXXXX";
        ASSERT_NE(::mkdtemp(folder), nullptr);
        dir = folder;
    }
    void TearDown() override {
        SetMessageBoxHandler({});
        if (!dir.empty()) {
            std::system(("rm -rf '" + dir + "'").c_str());
        }
    }

    /// The prefix ("ME554") of every message shown so far.
    std::vector<std::string> ShownNumbers() const {
        std::vector<std::string> numbers;
        for (const std::string& text : shown) {
            numbers.push_back(text.substr(0, text.find(' ')));
        }
        return numbers;
    }

    /// A header line that finds the delivered message among those of other tests.
    std::string MarkMessage() {
        static std::atomic<int> counter{0};
        token = "korvel-faults-" + std::to_string(::getpid()) + "-" + std::to_string(counter++);
        smtp.SetHeader("X-Korvel-Test: " + token);
        return token;
    }

    Smtp smtp;
    std::vector<std::string> shown;
    std::string dir;
    std::string token;
};

// Postfix's submission port answers RCPT TO without AUTH with "530 5.7.0": a
// refusal, though not one of the codes the message table has a text for.
TEST_F(FaultDelivery, A530RefusalFromTheSubmissionPortEndsTheMessage) {
    smtp.SetRemotePort(static_cast<int16_t>(MailServers::SmtpSubmitPort()));
    ASSERT_EQ(smtp.Connect(), 0);
    EXPECT_EQ(smtp.SendMessage(), 176);
    EXPECT_EQ(ShownNumbers(), (std::vector<std::string>{"ME554"}));
    EXPECT_TRUE(smtp.IsConnected()) << "a refusal leaves the session usable";
    EXPECT_EQ(smtp.Noop(), 0);
    EXPECT_EQ(smtp.Quit(), 0);
}

TEST_F(FaultDelivery, AnAddressCarryingParametersIsRefusedBeforeAnythingIsSent) {
    smtp.SetTo(std::vector<std::string>{MailServers::User(1).address + "> NOTIFY=NEVER"});
    ASSERT_EQ(smtp.Connect(), 0);
    EXPECT_EQ(smtp.SendMessage(), 176);
    smtp.SetTo(std::vector<std::string>{MailServers::User(1).address});
    smtp.SetFrom(MailServers::User(0).address + " RET=FULL");
    EXPECT_EQ(smtp.SendMessage(), 175);
    EXPECT_EQ(ShownNumbers(), (std::vector<std::string>{"ME176", "ME175"}));
    EXPECT_EQ(smtp.Quit(), 0);
}

TEST_F(FaultDelivery, AFifoAsBodyFileIsRefusedAtOnce) {
    const std::string fifo = dir + "/body.fifo";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    smtp.SetDocInType(tkDocInFileName);
    smtp.SetDocInFileName(fifo);
    ASSERT_EQ(smtp.Connect(), 0);
    EXPECT_EQ(smtp.SendMessage(), 151);
    EXPECT_EQ(smtp.Quit(), 0);
}

// "café.txt" has no CP932 form; a "caf?.txt" beside it must not be what is sent.
TEST_F(FaultDelivery, FilesWhoseNamesCp932CannotHoldArriveAsTheHostsFiles) {
    const std::string real = dir + "/caf\xC3\xA9.txt";
    std::ofstream(real, std::ios::binary) << "the real body\r\n";
    std::ofstream(dir + "/caf?.txt", std::ios::binary) << "a different file\r\n";
    const std::string picture = dir + "/r\xC3\xA9sum\xC3\xA9.bin";
    std::ofstream(picture, std::ios::binary) << std::string(300, '\x7F');
    std::ofstream(dir + "/r?sum?.bin", std::ios::binary) << "decoy";

    const MaildirSnapshot before = SnapshotMaildir(MailServers::User(1).maildir);
    MarkMessage();
    ASSERT_EQ(smtp.Connect(), 0);
    smtp.SetDocInType(tkDocInFileName);
    smtp.SetDocInFileName(picture);
    int16_t number = 0;
    ASSERT_EQ(smtp.SendMultiMessage(number, "application/octet-stream", "base64"), 0);
    smtp.SetDocInFileName(real);
    EXPECT_EQ(smtp.SendMessage(), 0) << (shown.empty() ? "" : shown.back());
    smtp.Quit();
    const auto message = WaitForNewMessageContaining(MailServers::User(1).maildir, before, token);
    ASSERT_TRUE(message) << "no delivery of " << token;
    EXPECT_EQ(MailParse(*message, "text.0"), "the real body\n");
    EXPECT_EQ(MailParse(*message, "attachments.0.size"), "300");
}

}  // namespace
}  // namespace Korvel::Test
