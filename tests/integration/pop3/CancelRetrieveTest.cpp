// A 100 MB message retrieved from the real Dovecot, cancelled from another thread:
// the call returns at once with 1301 and the session is closed; the progress
// of a whole retrieval adds up to the message's size on the wire.
#include <korvel/Platform.h>
#include <korvel/Pop3.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>

#include "support/MailServers.h"
#include "support/Maildrop.h"

namespace Korvel::Test {
namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

constexpr uint64_t kMessageBytes = 100ULL * 1000 * 1000;
/// The cancellation comes this long after the transfer began (loopback moves a
/// few hundred MB a second, so the transfer is well under way and far from done).
constexpr milliseconds kCancelAfter{30};
constexpr milliseconds kCancelBound{1000};

class CancelRetrieve : public testing::Test {
  protected:
    void SetUp() override {
        KORVEL_REQUIRE_MAIL_SERVERS();
        ASSERT_TRUE(EmptyMaildropThroughPop3(User()));
        std::string message =
            "From: taro@example.test\r\nTo: " + User().address + "\r\nSubject: large\r\n\r\n";
        const std::string line = "a line of a very large message, the same again and again\r\n";
        while (message.size() < kMessageBytes) {
            message += line;
        }
        ASSERT_TRUE(DeliverToMaildir(User().maildir, message));
        pop3.SetShowErrorMessage(tkErrorMessageOff);
        pop3.SetRemoteHost(MailServers::Pop3Host());
        pop3.SetRemotePort(static_cast<int16_t>(MailServers::Pop3Port()));
        pop3.SetReceiveTimeOut(60000);
        pop3.SetAuthType(tkAuthPlain);
        pop3.SetUserID(User().name);
        pop3.SetPassword(User().password);
        pop3.SetDocOutType(tkDocOutProperty);
    }
    // TearDown runs after a skip in SetUp too, when there are no servers to empty.
    void TearDown() override {
        if (MailServers::Available()) {
            EmptyMaildropThroughPop3(User());
        }
    }

    static const MailUser& User() { return MaildropUser("pop3cancel"); }

    Pop3 pop3;
};

TEST_F(CancelRetrieve, A100MegabyteRetrievalCutByAnotherThreadReturnsAtOnce) {
    std::atomic<bool> transferStarted{false};
    uint64_t lastDone = 0;
    uint64_t expected = 0;
    pop3.SetProgressHandler([&](const TransferProgress& p) {
        lastDone = p.done;
        expected = p.expected;
        transferStarted = true;
    });
    std::atomic<int64_t> cancelledAt{0};
    std::thread canceller([&] {
        while (!transferStarted) {
            std::this_thread::sleep_for(milliseconds(1));
        }
        std::this_thread::sleep_for(kCancelAfter);
        cancelledAt = Clock::now().time_since_epoch().count();
        pop3.Cancel();
    });
    ASSERT_EQ(pop3.Connect(), 0);
    ASSERT_EQ(pop3.Authenticate(), 0);
    const int16_t status = pop3.RetrieveAsText(1);
    const Clock::time_point returnedAt = Clock::now();
    transferStarted = true;
    canceller.join();
    const auto elapsed = std::chrono::duration_cast<milliseconds>(
        returnedAt - Clock::time_point(Clock::duration(cancelledAt.load())));
    std::printf("cancel after %llu of %llu bytes returned after %lld ms\n",
                static_cast<unsigned long long>(lastDone),
                static_cast<unsigned long long>(expected), static_cast<long long>(elapsed.count()));
    EXPECT_EQ(status, 1301);
    EXPECT_LT(elapsed, kCancelBound);
    EXPECT_FALSE(pop3.IsConnected());
    EXPECT_EQ(pop3.LastSockError(), 10004);
    EXPECT_GE(expected, kMessageBytes) << "the size RETR's status line stated";
    EXPECT_LT(lastDone, expected);
}

TEST_F(CancelRetrieve, ProgressOfAWholeRetrievalEndsAtTheMessageSize) {
    uint64_t lastDone = 0;
    uint64_t expected = 0;
    bool finished = false;
    pop3.SetProgressHandler([&](const TransferProgress& p) {
        lastDone = p.done;
        expected = p.expected;
        finished = p.finished;
    });
    ASSERT_EQ(pop3.Connect(), 0);
    ASSERT_EQ(pop3.Authenticate(), 0);
    ASSERT_EQ(pop3.RetrieveAsText(1), 0);
    EXPECT_TRUE(finished);
    // The message as Dovecot counts it, plus the terminating ".\r\n" (no line of
    // this message begins with ".", so nothing was dot-stuffed).
    EXPECT_EQ(lastDone, expected + 3);
    EXPECT_EQ(pop3.LastReply().code, "+OK");
    EXPECT_EQ(pop3.Quit(), 0);
}

}  // namespace
}  // namespace Korvel::Test
