// NOOP, QUIT and Disconnect against scripted servers, the command primitives
// SendMsg / SendFormatMsg / SendSecretMsg byte for byte, whole replies, send
// failures and the pump points of a session.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "foundation/transport/ByteStream.h"
#include "protocol/smtp/SmtpSessionFixture.h"

namespace Korvel::Test {
namespace {

constexpr const char* kGreeting = "S: 220 mail.example.jp ESMTP\n";

// ---- NOOP ---------------------------------------------------------------------------

struct NoopCase {
    const char* label;
    std::string reply;  // the bytes answering NOOP
    int16_t status;
    std::vector<std::string> shown;
};

// Parameterised tests name the case by its label.
void PrintTo(const NoopCase& c, std::ostream* os) {
    *os << c.label;
}

const NoopCase kNoopReplies[] = {
    {"ok", "250 2.0.0 Ok\r\n", 0, {}},
    {"failure_code_not_judged", "500 unknown command\r\n", 0, {}},
    {"530", "530 authenticate first\r\n", 0, {}},
    {"several_lines", "250-one\r\n250-two\r\n250 three\r\n", 0, {}},
    {"minus_sign", "-ERR what\r\n", 161, {kText161}},
};

class NoopReply : public SmtpSessionTest, public ::testing::WithParamInterface<NoopCase> {};

TEST_P(NoopReply, OnlyAReplyStartingWithAMinusSignFails) {
    const NoopCase& c = GetParam();
    // QUIT answered with a failure proves that NOOP consumed its whole reply.
    ScriptedServer server{Dialogue(kGreeting)
                              .ExpectLine("NOOP")
                              .Send(c.reply)
                              .Dialogue("C: QUIT\nS: 554 no")
                              .Close()};
    Aim(server);
    ASSERT_EQ(smtp.Connect(), 0);
    EXPECT_EQ(smtp.Noop(), c.status);
    EXPECT_TRUE(smtp.IsConnected());
    EXPECT_EQ(shown, c.shown);
    EXPECT_EQ(smtp.Quit(), 133);
    EXPECT_TRUE(server.Finish()) << server.TranscriptText();
}

INSTANTIATE_TEST_SUITE_P(Smtp, NoopReply, ::testing::ValuesIn(kNoopReplies),
                         [](const auto& info) { return std::string(info.param.label); });

TEST_F(SmtpSessionTest, NoopWithoutAReplyGives111AndEndsTheSession) {
    ScriptedServer server{Dialogue(kGreeting).ExpectLine("NOOP").Close()};
    Aim(server);
    ASSERT_EQ(smtp.Connect(), 0);
    smtp.SetReceiveTimeOut(0);  // the end of the stream fails the receive at once
    EXPECT_EQ(smtp.Noop(), 111);
    EXPECT_EQ(smtp.LastSockError(), -1);
    EXPECT_EQ(shown, std::vector<std::string>{Text111(-1)});
    EXPECT_FALSE(smtp.IsConnected()) << "the connection is gone: the session ends";
    EXPECT_EQ(smtp.Disconnect(), 0);
    EXPECT_TRUE(server.Finish()) << server.TranscriptText();
}

TEST_F(SmtpSessionTest, NoopOnASilentServerGives111AfterTheReceiveTimeOut) {
    ScriptedServer server{Dialogue(kGreeting).Silent()};
    Aim(server);
    ASSERT_EQ(smtp.Connect(), 0);
    smtp.SetReceiveTimeOut(300);
    const auto start = Clock::now();
    EXPECT_EQ(smtp.Noop(), 111);
    const auto elapsed = Clock::now() - start;
    EXPECT_GE(elapsed, milliseconds(300));
    EXPECT_LT(elapsed, kGenerousBound);
    EXPECT_EQ(smtp.LastSockError(), -1);
    smtp.Disconnect();
    server.Finish();
    EXPECT_EQ(server.received(), "NOOP\r\n");
}

TEST_F(SmtpSessionTest, NoopAndQuitWhileNotConnectedGive121) {
    EXPECT_EQ(smtp.Noop(), 121);
    EXPECT_EQ(smtp.Quit(), 121);
    EXPECT_EQ(shown, (std::vector<std::string>{kText121, kText121}));
}

// ---- QUIT ---------------------------------------------------------------------------

struct QuitCase {
    const char* label;
    std::string reply;  // empty: the server closes without answering
    int16_t status;
    std::vector<std::string> shown;
};

// Parameterised tests name the case by its label.
void PrintTo(const QuitCase& c, std::ostream* os) {
    *os << c.label;
}

const QuitCase kQuitReplies[] = {
    {"221", "221 2.0.0 Bye\r\n", 0, {}},
    {"221_two_lines", "221-see you\r\n221 bye\r\n", 0, {}},
    {"530", "530 whatever\r\n", 133, {kText133}},
    {"500", "500 no\r\n", 133, {kText133}},
    {"421", "421 shutting down\r\n", 133, {kText133}},
    {"no_reply", "", 111, {Text111(-1)}},
};

class QuitReply : public SmtpSessionTest, public ::testing::WithParamInterface<QuitCase> {};

TEST_P(QuitReply, AlwaysClosesTheConnectionAndReleasesThePendingParts) {
    const QuitCase& c = GetParam();
    Script script = Dialogue(kGreeting).ExpectLine("QUIT");
    if (!c.reply.empty()) {
        script.Send(c.reply);
    }
    ScriptedServer server{std::move(script.Close())};
    Aim(server);
    smtp.SetReceiveTimeOut(0);  // a missing reply fails at once at the end of the stream
    ASSERT_EQ(smtp.Connect(), 0);
    AddPendingParts(3);

    EXPECT_EQ(smtp.Quit(), c.status);
    EXPECT_EQ(shown, c.shown);
    EXPECT_FALSE(smtp.IsConnected());
    EXPECT_EQ(engine().SessionState(), SmtpSessionState::Closed);
    EXPECT_EQ(engine().m_hSocket, Platform::kNoSocket);
    EXPECT_EQ(engine().m_bSockInit, 0);
    EXPECT_EQ(engine().m_sPartNum, 0);
    EXPECT_EQ(engine().m_sAttachCount, 0);
    EXPECT_EQ(engine().m_bMime, 0);
    EXPECT_EQ(engine().m_PartHeaders[0].GetLength(), 0);
    EXPECT_TRUE(server.Finish()) << server.TranscriptText();
}

INSTANTIATE_TEST_SUITE_P(Smtp, QuitReply, ::testing::ValuesIn(kQuitReplies),
                         [](const auto& info) { return std::string(info.param.label); });

// ---- Send failures --------------------------------------------------------------------

// A stream whose every write fails the same way, put under the engine after Connect.
class FailingWrites final : public ByteStream {
  public:
    explicit FailingWrites(StreamResult failure) : m_failure(failure) {}
    StreamResult Read(std::span<char>, int32_t) override {
        return {StreamResult::Outcome::EndOfStream, 0, 0};
    }
    StreamResult Write(std::span<const char>, int32_t) override { return m_failure; }
    void Close() override {}

  private:
    StreamResult m_failure;
};
struct SendFailureCase {
    const char* label;
    StreamResult::Outcome outcome;
    int32_t error;
    int32_t lastSockError;
};

// Parameterised tests name the case by its label.
void PrintTo(const SendFailureCase& c, std::ostream* os) {
    *os << c.label;
}

const SendFailureCase kSendFailures[] = {
    {"reset_by_peer", StreamResult::Outcome::Failed, 10054, 10054},
    {"send_time_out", StreamResult::Outcome::TimedOut, -1, -1},
};

class SendFailure : public SmtpSessionTest, public ::testing::WithParamInterface<SendFailureCase> {
  protected:
    void ConnectThenBreakWrites(ScriptedServer& server) {
        Aim(server);
        ASSERT_EQ(smtp.Connect(), 0);
        ASSERT_TRUE(engine().UseStream(&stream));
    }
    FailingWrites stream{{GetParam().outcome, 0, GetParam().error}};
};

TEST_P(SendFailure, NoopGives112ShownOnceWithTheSocketError) {
    ScriptedServer server{Dialogue(kGreeting).Silent()};
    ConnectThenBreakWrites(server);
    EXPECT_EQ(smtp.Noop(), 112);
    EXPECT_EQ(smtp.LastSockError(), GetParam().lastSockError);
    EXPECT_EQ(shown, std::vector<std::string>{Text112(GetParam().lastSockError)});
    EXPECT_FALSE(smtp.IsConnected()) << "a failed send leaves no usable session";
    smtp.Disconnect();
}

TEST_P(SendFailure, QuitGives112ShownOnceAndStillCloses) {
    ScriptedServer server{Dialogue(kGreeting).Silent()};
    ConnectThenBreakWrites(server);
    AddPendingParts(1);
    EXPECT_EQ(smtp.Quit(), 112);
    EXPECT_EQ(shown, std::vector<std::string>{Text112(GetParam().lastSockError)});
    EXPECT_FALSE(smtp.IsConnected());
    EXPECT_EQ(engine().m_hSocket, Platform::kNoSocket);
    EXPECT_EQ(engine().m_sPartNum, 0);
}

INSTANTIATE_TEST_SUITE_P(Smtp, SendFailure, ::testing::ValuesIn(kSendFailures),
                         [](const auto& info) { return std::string(info.param.label); });

// ---- Disconnect ---------------------------------------------------------------------

TEST_F(SmtpSessionTest, DisconnectSendsNothingKeepsThePartsAndAllowsANewConnect) {
    ScriptedServer server{std::vector<Script>{
        Dialogue(kGreeting).Silent(), Dialogue(kGreeting).Dialogue("C: QUIT\nS: 221 bye").Close()}};
    Aim(server);
    ASSERT_EQ(smtp.Connect(), 0);
    AddPendingParts(2);
    engine().EnterState(SmtpSessionState::Greeted);

    EXPECT_EQ(smtp.Disconnect(), 0);
    EXPECT_FALSE(smtp.IsConnected());
    EXPECT_EQ(engine().m_bGreeted, 0);
    EXPECT_EQ(engine().m_hSocket, Platform::kNoSocket);
    EXPECT_EQ(engine().m_bSockInit, 0);
    EXPECT_EQ(engine().m_sPartNum, 2) << "pending parts survive Disconnect";
    EXPECT_EQ(engine().m_PartHeaders[1].GetLength(), 38);
    EXPECT_EQ(smtp.Disconnect(), 0) << "in any state";

    ASSERT_EQ(smtp.Connect(), 0);
    EXPECT_EQ(smtp.Quit(), 0);
    EXPECT_TRUE(shown.empty());
    server.Finish();
    EXPECT_EQ(server.received(0), "") << "Disconnect sent nothing";
}

// ---- Command primitives ----------------------------------------------------------------

struct SendMsgCase {
    const char* label;
    std::string line;
    std::string wire;
};

// Parameterised tests name the case by its label.
void PrintTo(const SendMsgCase& c, std::ostream* os) {
    *os << c.label;
}

const SendMsgCase kSendMsgCases[] = {
    {"command", "MAIL FROM:<taro@example.jp>", "MAIL FROM:<taro@example.jp>\r\n"},
    {"already_ends_in_CR_LF", "X-Test: 1\r\n", "X-Test: 1\r\n"},
    {"several_lines_of_its_own", "A: 1\r\nB: 2\r\n", "A: 1\r\nB: 2\r\n"},
    {"lone_LF_at_the_end", "AB\n", "AB\n\r\n"},
    {"CR_not_before_the_last_byte", "AB\rC", "AB\rC\r\n"},
    {"just_CR_LF_is_not_taken_as_ending_in_it", "\r\n", "\r\n\r\n"},
    {"empty_line", "", "\r\n"},
};

class SendMsgBytes : public SmtpSessionTest, public ::testing::WithParamInterface<SendMsgCase> {};

TEST_P(SendMsgBytes, AddsCRLFUnlessTheLineEndsInItAlready) {
    ScriptedServer server{Dialogue(kGreeting).Silent()};
    Aim(server);
    ASSERT_EQ(smtp.Connect(), 0);
    EXPECT_EQ(engine().SendMsg(GetParam().line.c_str()), 1);
    smtp.Disconnect();
    server.Finish();
    EXPECT_EQ(server.received(), GetParam().wire)
        << DescribeDifference(GetParam().wire, server.received());
}

INSTANTIATE_TEST_SUITE_P(Smtp, SendMsgBytes, ::testing::ValuesIn(kSendMsgCases),
                         [](const auto& info) { return std::string(info.param.label); });

TEST_F(SmtpSessionTest, SendFormatMsgFormatsIntoTheLineBufferAndCutsAt1023Bytes) {
    ScriptedServer server{Dialogue(kGreeting).Silent()};
    Aim(server);
    ASSERT_EQ(smtp.Connect(), 0);
    EXPECT_EQ(engine().SendFormatMsg("RCPT TO:<%s> %d", "hanako@example.jp", 7), 1);
    EXPECT_STREQ(engine().m_szLineBuf.data(), "RCPT TO:<hanako@example.jp> 7");
    const std::string longArgument(2000, 'a');
    EXPECT_EQ(engine().SendFormatMsg("X %s", longArgument.c_str()), 1);
    smtp.Disconnect();
    server.Finish();
    const std::string cut = "X " + std::string(1021, 'a');
    EXPECT_EQ(server.received(), "RCPT TO:<hanako@example.jp> 7\r\n" + cut + "\r\n");
}

TEST_F(SmtpSessionTest, ReceiveReplyShowsEveryLineToTheObserverAndReturnsTheLast) {
    ScriptedServer server{Dialogue(kGreeting)
                              .ExpectLine("EHLO client.example.jp")
                              .SendSplit("250-mail.example.jp\r\n250-AUTH PLAIN\r\n250 HELP\r\n", 5)
                              .Silent()};
    Aim(server);
    ASSERT_EQ(smtp.Connect(), 0);
    ASSERT_EQ(engine().SendMsg("EHLO client.example.jp"), 1);
    std::vector<std::string> lines;
    const char* last = engine().ReceiveReply([&](const char* line) { lines.emplace_back(line); });
    ASSERT_NE(last, nullptr);
    EXPECT_STREQ(last, "250 HELP");
    EXPECT_EQ(lines,
              (std::vector<std::string>{"250-mail.example.jp", "250-AUTH PLAIN", "250 HELP"}));
    smtp.Disconnect();
    EXPECT_TRUE(server.Finish()) << server.TranscriptText();
}

// ---- Pumping ------------------------------------------------------------------------

// A host queue that always has another message waiting.
class EndlessQueue {
  public:
    EndlessQueue() {
        SetMessagePump({[] { return true; }, [this] { ++m_dispatched; }});
    }
    ~EndlessQueue() { SetMessagePump({}); }
    EndlessQueue(const EndlessQueue&) = delete;
    EndlessQueue& operator=(const EndlessQueue&) = delete;
    int dispatched() const { return m_dispatched; }

  private:
    int m_dispatched = 0;
};

TEST_F(SmtpSessionTest, WithPumpMessageOnEverySendAndReceivedLinePumpsUpToNineMessages) {
    ScriptedServer server{Dialogue(kGreeting).Dialogue("C: NOOP\nS: 250 ok").Silent()};
    Aim(server);
    EndlessQueue queue;
    smtp.SetPumpMessage(true);
    ASSERT_EQ(smtp.Connect(), 0);
    EXPECT_EQ(queue.dispatched(), 9) << "after the greeting line";
    EXPECT_EQ(smtp.Noop(), 0);
    EXPECT_EQ(queue.dispatched(), 9 + 27) << "NOOP, its CR LF and the reply line";

    smtp.SetPumpMessage(false);
    smtp.Disconnect();
    EXPECT_EQ(queue.dispatched(), 36);
    server.Finish();
}

}  // namespace
}  // namespace Korvel::Test
