// The host hooks of Smtp against the real Postfix: a 100 MB message cancelled from
// another thread while it is being sent (the call returns at once with 701, the
// connection is closed without the message's final ".", and Postfix queues
// nothing of it); the server's 530 kept as the last reply; and the log of an
// authenticated session holding exactly what its trace file holds.
#include <korvel/Platform.h>
#include <korvel/Smtp.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "support/MailServers.h"
#include "support/TestData.h"

namespace Korvel::Test {
namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

constexpr uint64_t kMessageBytes = 100ULL * 1000 * 1000;
/// The cancellation comes this long after the transfer began (loopback moves a
/// few hundred MB a second, so the transfer is well under way and far from done).
constexpr milliseconds kCancelAfter{30};
/// Well above the 100 ms a cancellation may take, for a loaded machine.
constexpr milliseconds kCancelBound{1000};

std::string LargeBody(uint64_t bytes) {
    const std::string line =
        "0123456789 the same line of a very large message, again and again\r\n";
    std::string body;
    body.reserve(bytes + line.size());
    while (body.size() < bytes) {
        body += line;
    }
    return body;
}

TEST(CancelSend, A100MegabyteMessageCutByAnotherThreadIsNotQueued) {
    KORVEL_REQUIRE_MAIL_SERVERS();
    const MailUser& recipient = MailServers::User(2);
    const std::string mark = "korvel-cancel-" + std::to_string(::getpid());
    const MaildirSnapshot before = SnapshotMaildir(recipient.maildir);

    Smtp smtp;
    smtp.SetShowErrorMessage(tkErrorMessageOff);
    smtp.SetRemoteHost(MailServers::SmtpHost());
    smtp.SetRemotePort(static_cast<int16_t>(MailServers::SmtpPort()));
    smtp.SetReceiveTimeOut(60000);
    smtp.SetSendTimeOut(60000);
    smtp.SetDomainAddress("client.example.test");
    smtp.SetFrom(MailServers::User(0).address);
    smtp.SetTo(std::vector<std::string>{recipient.address});
    smtp.SetHeader("X-Korvel-Test: " + mark);
    smtp.SetDocInput(LargeBody(kMessageBytes));

    std::atomic<bool> transferStarted{false};
    uint64_t lastDone = 0;
    smtp.SetProgressHandler([&](const TransferProgress& p) {
        lastDone = p.done;
        transferStarted = true;
    });
    std::atomic<int64_t> cancelledAt{0};
    std::thread canceller([&] {
        while (!transferStarted) {
            std::this_thread::sleep_for(milliseconds(1));
        }
        std::this_thread::sleep_for(kCancelAfter);
        cancelledAt = Clock::now().time_since_epoch().count();
        smtp.Cancel();
    });
    ASSERT_EQ(smtp.Connect(), 0);
    const int16_t status = smtp.SendMessage();
    const Clock::time_point returnedAt = Clock::now();
    transferStarted = true;  // frees the canceller should the send have ended otherwise
    canceller.join();
    const auto elapsed = std::chrono::duration_cast<milliseconds>(
        returnedAt - Clock::time_point(Clock::duration(cancelledAt.load())));
    std::printf("cancel after %llu of %llu bytes returned after %lld ms\n",
                static_cast<unsigned long long>(lastDone),
                static_cast<unsigned long long>(kMessageBytes),
                static_cast<long long>(elapsed.count()));
    EXPECT_EQ(status, 701);
    EXPECT_LT(elapsed, kCancelBound);
    EXPECT_FALSE(smtp.IsConnected());
    EXPECT_EQ(smtp.LastSockError(), 10004);
    EXPECT_LT(lastDone, kMessageBytes);

    // Postfix discards a message whose DATA ended without ".": nothing arrives.
    EXPECT_FALSE(WaitForNewMessageContaining(recipient.maildir, before, mark, milliseconds(3000)))
        << "the cut message was delivered";
    // The component is usable for the next message on a new connection.
    smtp.SetDocInput("after the cancelled one\r\n");
    ASSERT_EQ(smtp.Connect(), 0);
    EXPECT_EQ(smtp.SendMessage(), 0);
    EXPECT_EQ(smtp.LastReply().code, "250");
    EXPECT_EQ(smtp.Quit(), 0);
    EXPECT_TRUE(WaitForNewMessageContaining(recipient.maildir, before, mark));
}

TEST(LastReply, A530RefusalIsKeptWithItsText) {
    KORVEL_REQUIRE_MAIL_SERVERS();
    Smtp smtp;
    smtp.SetShowErrorMessage(tkErrorMessageOff);
    smtp.SetRemoteHost(MailServers::SmtpHost());
    smtp.SetRemotePort(static_cast<int16_t>(MailServers::SmtpSubmitPort()));
    smtp.SetReceiveTimeOut(20000);
    smtp.SetDomainAddress("client.example.test");
    smtp.SetFrom(MailServers::User(0).address);
    smtp.SetTo(std::vector<std::string>{MailServers::User(1).address});
    smtp.SetDocInput("never sent\r\n");
    ASSERT_EQ(smtp.Connect(), 0);
    EXPECT_NE(smtp.SendMessage(), 0);
    EXPECT_TRUE(smtp.IsConnected()) << "a refusal leaves the session usable";
    EXPECT_EQ(smtp.LastReply().code, "530");
    EXPECT_NE(smtp.LastReply().text.find("Authentication required"), std::string::npos)
        << smtp.LastReply().text;
    EXPECT_EQ(smtp.Quit(), 0);
}

TEST(Log, AnAuthenticatedSessionLogsWhatItsTraceFileHolds) {
    KORVEL_REQUIRE_MAIL_SERVERS();
    const MailUser& sender = MailServers::User(0);
    const std::string trace =
        testing::TempDir() + "korvel-hooks-log-" + std::to_string(::getpid()) + ".txt";
    std::remove(trace.c_str());
    Smtp smtp;
    smtp.SetShowErrorMessage(tkErrorMessageOff);
    smtp.SetRemoteHost(MailServers::SmtpHost());
    smtp.SetRemotePort(static_cast<int16_t>(MailServers::SmtpSubmitPort()));
    smtp.SetReceiveTimeOut(20000);
    smtp.SetDomainAddress("client.example.test");
    smtp.SetFrom(sender.address);
    smtp.SetTo(std::vector<std::string>{MailServers::User(1).address});
    smtp.SetSmtpAuthType(tkSmtpAuthLogin);
    smtp.SetAllowClearTextAuth(true);  // the local Postfix port without TLS
    smtp.SetUserID(sender.name);
    smtp.SetPassword(sender.password);
    smtp.SetDocInput("logged\r\n");
    smtp.SetTraceOption(tkTraceToFile);
    smtp.SetTraceFileName(trace);
    std::string logged;
    std::vector<LogKind> kinds;
    smtp.SetLogHandler([&](const LogEntry& entry) {
        kinds.push_back(entry.kind);
        if (entry.kind != LogKind::Connected && entry.kind != LogKind::Closed) {
            logged.append(entry.text).append("\r\n");
        }
    });
    ASSERT_EQ(smtp.Connect(), 0);
    ASSERT_EQ(smtp.SendMessage(), 0);
    ASSERT_EQ(smtp.Quit(), 0);
    const std::string file = ReadFile(trace);
    EXPECT_EQ(logged, file);
    EXPECT_EQ(file.find(sender.password), std::string::npos);
    ASSERT_FALSE(kinds.empty());
    EXPECT_EQ(kinds.front(), LogKind::Connected);
    EXPECT_EQ(kinds.back(), LogKind::Closed);
    std::remove(trace.c_str());
}

}  // namespace
}  // namespace Korvel::Test
