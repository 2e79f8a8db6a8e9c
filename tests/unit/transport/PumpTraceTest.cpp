// Which step pumps host messages and which writes a trace entry, engine by engine.
#include <gtest/gtest.h>

#include <functional>
#include <ostream>
#include <string>

#include "foundation/transport/Transport.h"
#include "unit/transport/TransportDoubles.h"

namespace Korvel::Test {
namespace {

enum class Step { Send, SendNothing, ReceiveMsg, RecvLine, RecvUpTo };

const char* StepName(Step step) {
    switch (step) {
        case Step::Send:
            return "Send";
        case Step::SendNothing:
            return "SendNothing";
        case Step::ReceiveMsg:
            return "ReceiveMsg";
        case Step::RecvLine:
            return "RecvLine";
        case Step::RecvUpTo:
            return "RecvUpTo";
    }
    return "?";
}

struct StepCase {
    const TransportProfile* profile;
    Step step;
    bool pumps;
    const char* traced;  // null: no trace entry
};

void PrintTo(const StepCase& c, std::ostream* os) {
    *os << c.profile->name << StepName(c.step);
}

class PumpAndTrace : public ::testing::TestWithParam<StepCase> {};

// Runs the step on a transport of the case's profile fed with "+OK ready" CR LF.
void RunStep(Transport& transport, Step step) {
    std::array<char, 32> buffer{};
    switch (step) {
        case Step::Send:
            ASSERT_EQ(transport.Send("NOOP", 4), 0);
            break;
        case Step::SendNothing:
            ASSERT_EQ(transport.Send("", 0), 0);
            break;
        case Step::ReceiveMsg:
            ASSERT_STREQ(transport.ReceiveMsg(), "+OK ready");
            break;
        case Step::RecvLine:
            ASSERT_EQ(transport.RecvLine(buffer.data(), 32), 0);
            break;
        case Step::RecvUpTo:
            ASSERT_EQ(transport.RecvUpTo(buffer.data(), 3), 0);
            break;
    }
}

TEST_P(PumpAndTrace, FollowTheProfile) {
    const StepCase& c = GetParam();
    for (const bool pumpOn : {true, false}) {
        SCOPED_TRACE(pumpOn ? "PumpMessage on" : "PumpMessage off");
        ScriptedStream stream;
        stream.Deliver("+OK ready\r\n");
        RecordingSink sink;
        std::array<char, 64> lineBuffer{};
        Transport transport(*c.profile, lineBuffer, &sink);
        ASSERT_TRUE(transport.UseStream(&stream));
        transport.m_bPumpMessage = pumpOn ? 1 : 0;
        QueuedMessages queue(20);

        RunStep(transport, c.step);

        // Nine of twenty waiting messages are dispatched; eleven stay queued.
        EXPECT_EQ(queue.dispatched(), (c.pumps && pumpOn) ? 9 : 0);
        EXPECT_EQ(queue.waiting(), (c.pumps && pumpOn) ? 11 : 20);
        if (c.traced == nullptr) {
            EXPECT_TRUE(sink.traces.empty());
        } else {
            EXPECT_EQ(sink.traces, (std::vector<std::string>{c.traced}));
        }
    }
}

using TransportProfiles::kImap4;
using TransportProfiles::kPop3;
using TransportProfiles::kSmtp;

INSTANTIATE_TEST_SUITE_P(Transport, PumpAndTrace,
                         ::testing::Values(StepCase{&kSmtp, Step::Send, true, "NOOP"},
                                           StepCase{&kSmtp, Step::SendNothing, true, ""},
                                           StepCase{&kSmtp, Step::ReceiveMsg, true, "+OK ready"},
                                           StepCase{&kPop3, Step::Send, false, "NOOP"},
                                           StepCase{&kPop3, Step::SendNothing, false, ""},
                                           StepCase{&kPop3, Step::ReceiveMsg, false, "+OK ready"},
                                           StepCase{&kPop3, Step::RecvUpTo, true, "+OK"},
                                           StepCase{&kImap4, Step::Send, true, "NOOP"},
                                           StepCase{&kImap4, Step::SendNothing, true, ""},
                                           StepCase{&kImap4, Step::ReceiveMsg, false, nullptr},
                                           StepCase{&kImap4, Step::RecvLine, true, "+OK ready\r\n"},
                                           StepCase{&kImap4, Step::RecvUpTo, true, "+OK"}),
                         [](const auto& info) {
                             return std::string(info.param.profile->name) +
                                    StepName(info.param.step);
                         });

TEST(DoEvents, DispatchesAtMostNinePerCall) {
    QueuedMessages queue(20);
    SmtpTransport transport;
    transport.DoEvents();
    EXPECT_EQ(queue.waiting(), 11);
    transport.DoEvents();
    EXPECT_EQ(queue.waiting(), 2);
    transport.DoEvents();
    EXPECT_EQ(queue.waiting(), 0);
    EXPECT_EQ(queue.dispatched(), 20);
}

TEST(DoEvents, WithoutAPumpDoesNothing) {
    SetMessagePump({});
    SmtpTransport transport;
    transport.DoEvents();  // must simply return
    SUCCEED();
}

}  // namespace
}  // namespace Korvel::Test
