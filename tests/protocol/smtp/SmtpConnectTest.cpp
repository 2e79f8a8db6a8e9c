// Smtp.Connect against scripted servers: which greetings are accepted, the
// refusal (108, "QUIT", closed), greetings spread over several lines or writes,
// hostile greetings, a second Connect, and the connection failures.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "protocol/smtp/SmtpSessionFixture.h"

namespace Korvel::Test {
namespace {

struct GreetingCase {
    const char* label;
    std::string greeting;  // the bytes the server sends first
    bool accepted;
};

// Parameterised tests name the case by its label.
void PrintTo(const GreetingCase& c, std::ostream* os) {
    *os << c.label;
}

// Every 4xx and 5xx code refuses; every other line is accepted, whatever its
// code, and a reply of several lines is judged by its last line.
const GreetingCase kGreetings[] = {
    {"220", "220 mail.example.jp ESMTP\r\n", true},
    {"530", "530 authentication first\r\n", false},
    {"471", "471 try later\r\n", false},
    {"599", "599 odd\r\n", false},
    {"399", "399 odd but no refusal\r\n", true},
    {"600", "600 beyond the refusals\r\n", true},
    {"250", "250 odd but not a failure\r\n", true},
    {"text_without_code", "hello there\r\n", true},
    {"empty_line", "\r\n", true},
    {"220_three_lines", "220-mail.example.jp ESMTP\r\n220-no UCE\r\n220 ready\r\n", true},
    {"554_then_220", "554-not quite\r\n220 changed our mind\r\n", true},
    {"220_then_554", "220-welcome\r\n554 go away\r\n", false},
    {"554_two_lines", "554-no service\r\n554 for you\r\n", false},
    {"421", "421 closing\r\n", false},
    {"450", "450 busy\r\n", false},
    {"451", "451 local error\r\n", false},
    {"452", "452 no space\r\n", false},
    {"500", "500 syntax\r\n", false},
    {"501", "501 argument\r\n", false},
    {"502", "502 not implemented\r\n", false},
    {"503", "503 sequence\r\n", false},
    {"504", "504 parameter\r\n", false},
    {"550", "550 unavailable\r\n", false},
    {"551", "551 not local\r\n", false},
    {"552", "552 exceeded\r\n", false},
    {"553", "553 not allowed\r\n", false},
    {"554", "554 no SMTP service here\r\n", false},
};

class Greeting : public SmtpSessionTest, public ::testing::WithParamInterface<GreetingCase> {};

TEST_P(Greeting, IsAcceptedUnlessItsLastLineIsAFailureReply) {
    const GreetingCase& c = GetParam();
    // An accepted greeting is followed by QUIT answered with a failure: 133 proves
    // that QUIT read its own reply, not a leftover line of the greeting.
    Script script = c.accepted ? Script().Send(c.greeting).Dialogue("C: QUIT\nS: 500 no").Close()
                               : Script().Send(c.greeting).Dialogue("C: QUIT").Close();
    ScriptedServer server{std::move(script)};
    Aim(server);

    if (c.accepted) {
        ASSERT_EQ(smtp.Connect(), 0);
        EXPECT_TRUE(smtp.IsConnected());
        EXPECT_EQ(engine().SessionState(), SmtpSessionState::Connected);
        EXPECT_TRUE(shown.empty());
        EXPECT_EQ(smtp.Quit(), 133);
        EXPECT_EQ(ShownNumbers(), std::vector<std::string>{"ME133"});
    } else {
        EXPECT_EQ(smtp.Connect(), 108);
        EXPECT_FALSE(smtp.IsConnected());
        EXPECT_EQ(engine().m_hSocket, Platform::kNoSocket);
        EXPECT_EQ(engine().m_bSockInit, 0);
        EXPECT_EQ(shown, std::vector<std::string>{kText108});
        EXPECT_EQ(styles, std::vector<int32_t>{48}) << "exclamation-mark icon";
    }
    EXPECT_TRUE(server.Finish()) << server.TranscriptText();
}

INSTANTIATE_TEST_SUITE_P(Smtp, Greeting, ::testing::ValuesIn(kGreetings),
                         [](const auto& info) { return std::string(info.param.label); });

TEST_F(SmtpSessionTest, AGreetingArrivingOneByteAtATimeIsReadToItsLastLine) {
    ScriptedServer server{Script()
                              .SendByteByByte("220-mail.example.jp\r\n220 ready\r\n")
                              .Dialogue("C: NOOP\nS: 250 ok\nC: QUIT\nS: 221 bye")
                              .Close()};
    Aim(server);
    ASSERT_EQ(smtp.Connect(), 0);
    EXPECT_EQ(smtp.Noop(), 0);
    EXPECT_EQ(smtp.Quit(), 0);
    EXPECT_TRUE(shown.empty());
    EXPECT_TRUE(server.Finish()) << server.TranscriptText();
}

TEST_F(SmtpSessionTest, AGreetingLongerThanTheLineBufferIsCutAndTheSessionGoesOn) {
    ScriptedServer server{
        Script().Send("220 ").SendFillerLine(20000).Dialogue("C: QUIT\nS: 500 no").Close()};
    Aim(server);
    ASSERT_EQ(smtp.Connect(), 0);
    EXPECT_EQ(std::string(engine().m_szLineBuf.data()).size(), 4095U);
    EXPECT_EQ(smtp.Quit(), 133) << "QUIT got its own reply after the cut line";
    EXPECT_TRUE(server.Finish()) << server.TranscriptText();
}

TEST_F(SmtpSessionTest, AServerThatClosesBeforeGreetingGives108AndNoSecondMessage) {
    ScriptedServer server{Script().Close()};
    Aim(server);
    smtp.SetReceiveTimeOut(0);  // the end of the stream fails the receive at once
    EXPECT_EQ(smtp.Connect(), 108);
    EXPECT_FALSE(smtp.IsConnected());
    EXPECT_EQ(engine().m_hSocket, Platform::kNoSocket);
    EXPECT_EQ(shown, std::vector<std::string>{kText108});
    EXPECT_TRUE(server.Finish()) << server.TranscriptText();
}

TEST_F(SmtpSessionTest, AServerThatClosesAtOnceGives108WithoutWaitingOutTheReceiveTimeOut) {
    ScriptedServer server{Script().Close()};
    Aim(server);
    smtp.SetReceiveTimeOut(30000);
    const auto start = Clock::now();
    EXPECT_EQ(smtp.Connect(), 108);
    EXPECT_LT(Clock::now() - start, kGenerousBound) << "nothing more can arrive after the end";
    EXPECT_EQ(smtp.LastSockError(), -1);
    EXPECT_FALSE(smtp.IsConnected());
    EXPECT_EQ(ShownNumbers(), std::vector<std::string>{"ME108"});
    EXPECT_TRUE(server.Finish()) << server.TranscriptText();
}

TEST_F(SmtpSessionTest, AGreetingCutOffAfterAContinuationLineGives108) {
    ScriptedServer server{Script().Send("220-first line only\r\n").Close()};
    Aim(server);
    smtp.SetReceiveTimeOut(0);
    EXPECT_EQ(smtp.Connect(), 108);
    EXPECT_FALSE(smtp.IsConnected());
    EXPECT_EQ(ShownNumbers(), std::vector<std::string>{"ME108"});
    EXPECT_TRUE(server.Finish()) << server.TranscriptText();
}

TEST_F(SmtpSessionTest, ASilentServerGives108AfterTheReceiveTimeOut) {
    ScriptedServer server{Script().Silent()};
    Aim(server);
    smtp.SetReceiveTimeOut(400);
    const auto start = Clock::now();
    EXPECT_EQ(smtp.Connect(), 108);
    const auto elapsed = Clock::now() - start;
    EXPECT_GE(elapsed, milliseconds(400));
    EXPECT_LT(elapsed, kGenerousBound);
    EXPECT_EQ(smtp.LastSockError(), -1);
    EXPECT_FALSE(smtp.IsConnected());
    server.Finish();
    EXPECT_EQ(server.received(), "QUIT\r\n") << "QUIT is sent, its reply not awaited";
}

TEST_F(SmtpSessionTest, ARefusedGreetingLeavesTheEngineReadyForTheNextConnect) {
    ScriptedServer server{
        std::vector<Script>{Dialogue("S: 554 try later\nC: QUIT").Close(),
                            Dialogue("S: 220 welcome back\nC: QUIT\nS: 221 bye").Close()}};
    Aim(server);
    EXPECT_EQ(smtp.Connect(), 108);
    EXPECT_EQ(smtp.Connect(), 0);
    EXPECT_EQ(smtp.Quit(), 0);
    EXPECT_EQ(ShownNumbers(), std::vector<std::string>{"ME108"});
    EXPECT_TRUE(server.Finish()) << server.TranscriptText();
}

TEST_F(SmtpSessionTest, ASecondConnectGives101AndLeavesTheConnectionWorking) {
    ScriptedServer server{
        Dialogue("S: 220 ready\nC: NOOP\nS: 250 ok\nC: QUIT\nS: 221 bye").Close()};
    Aim(server);
    ASSERT_EQ(smtp.Connect(), 0);
    EXPECT_EQ(smtp.Connect(), 101);
    EXPECT_TRUE(smtp.IsConnected());
    EXPECT_EQ(shown, std::vector<std::string>{kText101});
    EXPECT_EQ(smtp.Noop(), 0);
    EXPECT_EQ(smtp.Quit(), 0);
    EXPECT_EQ(server.connectionCount(), 1U);
    EXPECT_TRUE(server.Finish()) << server.TranscriptText();
}

// ---- Failures of the connection itself ----------------------------------------------

TEST_F(SmtpSessionTest, AnEmptyHostOrABadPortFailsWithoutAnyNetworkActivity) {
    struct Case {
        const char* label;
        std::optional<std::string> host;
        int16_t port;
        int16_t status;
    };
    ScriptedServer server{std::vector<Script>{}};  // any connection fails the test
    const Case cases[] = {
        {"host never set", std::nullopt, static_cast<int16_t>(server.port()), 104},
        {"empty host", "", static_cast<int16_t>(server.port()), 104},
        {"port 0", ScriptedServer::host(), 0, 105},
        {"port -5", ScriptedServer::host(), -5, 105},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        Smtp fresh;
        fresh.SetShowErrorMessage(tkErrorMessageOff);
        if (c.host) {
            fresh.SetRemoteHost(*c.host);
        }
        fresh.SetRemotePort(c.port);
        EXPECT_EQ(fresh.Connect(), c.status);
        EXPECT_FALSE(fresh.IsConnected());
        EXPECT_EQ(fresh.LastSockError(), 0);
    }
    EXPECT_TRUE(shown.empty()) << "ShowErrorMessage off shows nothing";
    EXPECT_TRUE(server.Finish()) << server.TranscriptText();
}

TEST_F(SmtpSessionTest, ARefusedConnectionGives106With10061) {
    Aim(ClosedLoopbackPort());
    EXPECT_EQ(smtp.Connect(), 106);
    EXPECT_EQ(smtp.LastSockError(), 10061);
    EXPECT_FALSE(smtp.IsConnected());
    EXPECT_EQ(engine().m_hSocket, Platform::kNoSocket);
    EXPECT_EQ(shown, std::vector<std::string>{Text106(10061)});
}

TEST_F(SmtpSessionTest, AConnectionThatNeverComesAboutTimesOutWithLastSockErrorMinusOne) {
    ConnectTimeoutTarget target;
    if (!target.dropsConnections()) {
        GTEST_SKIP() << "this kernel answers connections beyond a full accept queue";
    }
    Aim(target.port());
    smtp.SetConnectTimeOut(1000);
    const auto start = Clock::now();
    EXPECT_EQ(smtp.Connect(), 106);
    const auto elapsed = Clock::now() - start;
    EXPECT_GE(elapsed, milliseconds(1000));
    EXPECT_LT(elapsed, kGenerousBound);
    EXPECT_EQ(smtp.LastSockError(), -1) << "read from the engine, although no property was set";
    EXPECT_EQ(engine().m_hSocket, Platform::kNoSocket);
    EXPECT_EQ(engine().m_bSockInit, 0);
    EXPECT_EQ(shown, std::vector<std::string>{Text106(-1)});
}

}  // namespace
}  // namespace Korvel::Test
