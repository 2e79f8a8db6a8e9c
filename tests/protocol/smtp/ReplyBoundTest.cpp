// Replies that never end: endless continuation lines and one endless line that
// is being discarded fail like a lost connection once they pass the bounds
// (1,000 lines, 1 MiB in all, 1 MiB for one line), instead of keeping the call
// waiting for as long as the server keeps sending.
#include <gtest/gtest.h>

#include <string>

#include "protocol/smtp/SendFixture.h"
#include "protocol/smtp/SmtpSessionFixture.h"

namespace Korvel::Test {
namespace {

constexpr int32_t kMessageTooLong = 10040;

/// `count` continuation lines "220-..." of `width` bytes each.
std::string ContinuationLines(int count, size_t width, const char* code = "220") {
    std::string lines;
    for (int i = 0; i < count; ++i) {
        lines += std::string(code) + "-" + std::string(width, 'g') + "\r\n";
    }
    return lines;
}

struct BoundCase {
    const char* label;
    std::string greeting;  // sent, then the server neither reads nor answers
    bool accepted;
};

class GreetingBound : public SmtpSessionTest, public testing::WithParamInterface<BoundCase> {};

TEST_P(GreetingBound, FailsLikeALostConnectionOncePassed) {
    const BoundCase& c = GetParam();
    Script script = Script().Send(c.greeting);
    ScriptedServer server{c.accepted ? std::move(script.Dialogue("C: QUIT\nS: 221 bye").Close())
                                     : std::move(script.NeverAnswer())};
    Aim(server);
    const auto start = Clock::now();
    if (c.accepted) {
        ASSERT_EQ(smtp.Connect(), 0);
        EXPECT_EQ(smtp.Quit(), 0);
        return;
    }
    EXPECT_EQ(smtp.Connect(), 108);
    EXPECT_EQ(smtp.LastSockError(), kMessageTooLong);
    EXPECT_FALSE(smtp.IsConnected());
    // At once, not after the receive time-out (the server never stops by itself).
    EXPECT_LT(Clock::now() - start, milliseconds(kGuardReceiveTimeOut / 2));
}

INSTANTIATE_TEST_SUITE_P(
    Replies, GreetingBound,
    testing::Values(
        BoundCase{"ThousandLines", ContinuationLines(999, 10) + "220 ready\r\n", true},
        BoundCase{"OneLineTooMany", ContinuationLines(1000, 10) + "220 ready\r\n", false},
        BoundCase{"EndlessLines", ContinuationLines(5000, 10), false},
        // 300 lines of 4,000 bytes pass 1 MiB before the line bound.
        BoundCase{"MoreThanAMebibyte", ContinuationLines(300, 4000), false},
        // Its first 4,095 bytes are kept, the rest discarded: 1 MiB with its CR LF.
        BoundCase{"LongLineJustFits", "220 " + std::string(1024 * 1024 - 6, 'g') + "\r\n", true},
        BoundCase{"LongLineOneByteTooMany", "220 " + std::string(1024 * 1024 - 5, 'g') + "\r\n",
                  false},
        BoundCase{"EndlessDiscardedLine", "220 " + std::string(3 * 1024 * 1024, 'g'), false}),
    [](const auto& info) { return std::string(info.param.label); });

TEST_F(SendTest, AnEhloReplyThatNeverEndsIs111) {
    std::string flood;
    for (int i = 0; i < 1200; ++i) {
        flood += "250-EXTENSION" + std::to_string(i) + "\r\n";
    }
    ScriptedServer server{
        Dialogue("S: 220 mail.example\nC: HELO client.example\n").Send(flood).NeverAnswer()};
    Aim(server);
    ASSERT_EQ(smtp.Connect(), 0);
    EXPECT_EQ(smtp.SendMessage(), 111);
    EXPECT_EQ(smtp.LastSockError(), kMessageTooLong);
}

}  // namespace
}  // namespace Korvel::Test
