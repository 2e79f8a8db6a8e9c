// The send loop: partial writes, failures and time-outs, and who shows what.
#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "foundation/transport/Transport.h"
#include "platform/SocketErrors.h"
#include "unit/transport/TransportDoubles.h"

namespace Korvel::Test {
namespace {

using Outcome = StreamResult::Outcome;

TEST(Send, PartialWritesSendEveryByteInOrder) {
    ScriptedStream stream;
    stream.AcceptPerWrite(3);
    SmtpTransport transport;
    ASSERT_TRUE(transport.UseStream(&stream));
    const std::string data = "MAIL FROM:<a@example.com>\r\n";
    EXPECT_EQ(transport.Send(data.data(), static_cast<int32_t>(data.size())), 0);
    EXPECT_EQ(stream.written(), data);
}

TEST(Send, SendsZeroBytesInsideTheCount) {
    ScriptedStream stream;
    RecordingSink sink;
    Pop3Transport transport(&sink);
    ASSERT_TRUE(transport.UseStream(&stream));
    const std::string data("ab\0cd", 5);
    EXPECT_EQ(transport.Send(data.data(), 5), 0);
    EXPECT_EQ(stream.written(), data);
    // The trace entry is the data as a zero-terminated text.
    EXPECT_EQ(sink.traces, (std::vector<std::string>{"ab"}));
}

TEST(Send, TextFormStopsAtTheTerminatingZero) {
    ScriptedStream stream;
    Imap4Transport transport;
    ASSERT_TRUE(transport.UseStream(&stream));
    EXPECT_EQ(transport.Send("tk1 NOOP\r\n"), 0);
    EXPECT_EQ(transport.Send(""), 0);
    EXPECT_EQ(stream.written(), "tk1 NOOP\r\n");
}

TEST(Send, TraceTextReplacesTheBytesInTheTrace) {
    ScriptedStream stream;
    RecordingSink sink;
    SmtpTransport transport(&sink);
    ASSERT_TRUE(transport.UseStream(&stream));
    const std::string line = "AUTH PLAIN AGFsaWNlAHNlY3JldA==";
    EXPECT_EQ(transport.SendWithTrace(line.data(), static_cast<int32_t>(line.size()),
                                      "AUTH PLAIN ********"),
              0);
    EXPECT_EQ(stream.written(), line);
    EXPECT_EQ(sink.traces, (std::vector<std::string>{"AUTH PLAIN ********"}));
}

struct SendFailureCase {
    const char* name;
    const TransportProfile* profile;
    Outcome outcome;
    int32_t lastSockError;
    std::vector<RecordingSink::Shown> shown;
};

void PrintTo(const SendFailureCase& c, std::ostream* os) {
    *os << c.name;
}

class SendFailures : public ::testing::TestWithParam<SendFailureCase> {};

TEST_P(SendFailures, ReportByTheProfile) {
    const SendFailureCase& c = GetParam();
    ScriptedStream stream;
    stream.StopWritingAfter(4, c.outcome, Platform::Wsa::kConnectionReset);
    RecordingSink sink;
    std::array<char, 16> lineBuffer{};
    Transport transport(*c.profile, lineBuffer, &sink);
    ASSERT_TRUE(transport.UseStream(&stream));
    transport.m_bConnected = 1;

    EXPECT_EQ(transport.Send("QUIT\r\n", 6), c.profile->numbers.sendFailed);
    EXPECT_EQ(transport.m_dwLastSockError, c.lastSockError);
    EXPECT_EQ(sink.shown, c.shown);
    EXPECT_TRUE(sink.traces.empty()) << "a failed send is not traced";
    EXPECT_TRUE(transport.IsConnected());
    EXPECT_EQ(stream.written(), "QUIT");
}

INSTANTIATE_TEST_SUITE_P(
    Transport, SendFailures,
    ::testing::Values(
        SendFailureCase{
            "SmtpFails", &TransportProfiles::kSmtp, Outcome::Failed, 10054, {{112, 10054}}},
        SendFailureCase{
            "Pop3Fails", &TransportProfiles::kPop3, Outcome::Failed, 10054, {{1112, 10054}}},
        SendFailureCase{
            "ImapFailsSilently", &TransportProfiles::kImap4, Outcome::Failed, 10054, {}},
        SendFailureCase{"SmtpTimesOut", &TransportProfiles::kSmtp, Outcome::TimedOut, -1, {}},
        SendFailureCase{"Pop3TimesOut", &TransportProfiles::kPop3, Outcome::TimedOut, -1, {}},
        SendFailureCase{"ImapTimesOut", &TransportProfiles::kImap4, Outcome::TimedOut, -1, {}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Send, EveryWaitIsBoundedByTheSendTimeOut) {
    ScriptedStream stream;
    stream.AcceptPerWrite(2);
    SmtpTransport transport;
    ASSERT_TRUE(transport.UseStream(&stream));
    transport.m_lSendTimeOut = 750;
    EXPECT_EQ(transport.Send("NOOP", 4), 0);
    EXPECT_EQ(stream.writeTimeouts(), (std::vector<int32_t>{750, 750}));
}

}  // namespace
}  // namespace Korvel::Test
