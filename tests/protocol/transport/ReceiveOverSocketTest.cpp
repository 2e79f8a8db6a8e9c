// Receiving over loopback: lines in any pieces, counted blocks, the end of the
// stream and a silent server.
#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <functional>
#include <ostream>
#include <string>

#include "foundation/transport/Transport.h"
#include "platform/SocketErrors.h"
#include "support/ScriptedServer.h"
#include "unit/transport/TransportDoubles.h"

namespace Korvel::Test {
namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

const std::string kLines = std::string("220 ready\r\n") + "abc\ndef\r\n" + "lone\rcr\r\n" + "\r\n" +
                           "250-first\r\n250 last\r\n";

struct WireDelivery {
    const char* name;
    std::function<Script(const std::string&)> script;
};

void PrintTo(const WireDelivery& c, std::ostream* os) {
    *os << c.name;
}

class OverTheWire : public ::testing::TestWithParam<WireDelivery> {};

template <typename T>
void Connect(T& transport, const ScriptedServer& server) {
    transport.m_RemoteHost = ScriptedServer::host();
    transport.m_sRemotePort = static_cast<int16_t>(server.port());
    ASSERT_EQ(transport.OpenConnection(), 0);
}

TEST_P(OverTheWire, LinesArriveTheSameInAnyPieces) {
    ScriptedServer server{GetParam().script(kLines + "* 3 {5}\r\nhello)\r\n").Close()};
    Imap4Transport transport;
    Connect(transport, server);

    for (const char* line : {"220 ready", "abc\ndef", "lone\rcr", "", "250-first", "250 last"}) {
        const char* got = transport.ReceiveMsg();
        ASSERT_NE(got, nullptr) << line;
        EXPECT_EQ(std::string(got, transport.ReceivedLineLength()), line);
    }
    std::array<char, 64> buffer{};
    ASSERT_EQ(transport.RecvLine(buffer.data(), 64), 0);
    EXPECT_STREQ(buffer.data(), "* 3 {5}\r\n");
    std::array<char, 6> literal{};
    ASSERT_EQ(transport.RecvUpTo(literal.data(), 5), 0);
    EXPECT_STREQ(literal.data(), "hello");
    ASSERT_EQ(transport.RecvLine(buffer.data(), 64), 0);
    EXPECT_STREQ(buffer.data(), ")\r\n");
    transport.CloseConnection();
    EXPECT_TRUE(server.Finish());
}

INSTANTIATE_TEST_SUITE_P(
    Transport, OverTheWire,
    ::testing::Values(WireDelivery{"OneWrite",
                                   [](const std::string& b) { return Script().Send(b); }},
                      WireDelivery{"ManySmallWrites",
                                   [](const std::string& b) {
                                       return Script().SendSplit(b, 3, milliseconds(1));
                                   }},
                      WireDelivery{"ByteByByte",
                                   [](const std::string& b) {
                                       return Script().SendByteByByte(b, milliseconds(0));
                                   }}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ReceiveOverSocket, EndOfStreamFailsAtOnceWithoutReceiveTimeOut) {
    ScriptedServer server{Script().SendLine("220 ready").Send("partial").Close()};
    SmtpTransport transport;
    Connect(transport, server);
    ASSERT_STREQ(transport.ReceiveMsg(), "220 ready");

    const auto start = Clock::now();
    EXPECT_EQ(transport.ReceiveMsg(), nullptr);
    EXPECT_LT(Clock::now() - start, milliseconds(1000));
    EXPECT_EQ(transport.m_dwLastSockError, -1);
    transport.CloseConnection();
    EXPECT_TRUE(server.Finish());
}

// A server that closes the connection: every profile's receiver fails at once with
// -1, however long the receive time-out is (nothing more can arrive).
TEST(ReceiveOverSocket, EndOfStreamFailsAtOnceWithAReceiveTimeOut) {
    constexpr int32_t kLongTimeOut = 20000;
    constexpr milliseconds kGenerousBound{5000};
    const auto expectQuickFailure = [&](auto& transport, const char* greeting, auto receive) {
        ScriptedServer server{Script().SendLine(greeting).Close()};
        Connect(transport, server);
        transport.m_lReceiveTimeOut = kLongTimeOut;
        ASSERT_STREQ(transport.ReceiveMsg(), greeting);
        const auto start = Clock::now();
        EXPECT_TRUE(receive(transport)) << transport.Profile().name;
        EXPECT_LT(Clock::now() - start, kGenerousBound) << transport.Profile().name;
        EXPECT_EQ(transport.m_dwLastSockError, -1) << transport.Profile().name;
        transport.CloseConnection();
        EXPECT_TRUE(server.Finish());
    };
    std::array<char, 64> block{};
    SmtpTransport smtp;
    expectQuickFailure(smtp, "220 ready", [](auto& t) { return t.ReceiveMsg() == nullptr; });
    Pop3Transport pop3;
    expectQuickFailure(pop3, "+OK ready",
                       [&](auto& t) { return t.RecvUpTo(block.data(), 4) == 1111; });
    Imap4Transport imap;
    expectQuickFailure(imap, "* OK ready",
                       [&](auto& t) { return t.RecvLine(block.data(), 64) == 2010; });
}

TEST(ReceiveOverSocket, SilentServerTimesOutEachReceiver) {
    ScriptedServer server{Script().SendLine("* OK").Send("* partial").Silent()};
    Imap4Transport transport;
    Connect(transport, server);
    transport.m_lReceiveTimeOut = 1000;
    ASSERT_STREQ(transport.ReceiveMsg(), "* OK");

    std::array<char, 64> buffer{};
    for (const auto& receive : std::vector<std::function<int16_t()>>{
             [&] { return transport.RecvLine(buffer.data(), 64); },
             [&] { return transport.RecvUpTo(buffer.data(), 40); }}) {
        transport.m_dwLastSockError = 0;
        const auto start = Clock::now();
        EXPECT_EQ(receive(), 2010);
        const auto elapsed = Clock::now() - start;
        EXPECT_GE(elapsed, milliseconds(1000));
        EXPECT_LT(elapsed, milliseconds(5000));
        EXPECT_EQ(transport.m_dwLastSockError, -1);
    }
    transport.CloseConnection();
    EXPECT_TRUE(server.Finish());
}

TEST(ReceiveOverSocket, ResetConnectionGivesItsSocketError) {
    ScriptedServer server{Script().SendLine("220 ready").Reset()};
    SmtpTransport transport;
    Connect(transport, server);
    ASSERT_STREQ(transport.ReceiveMsg(), "220 ready");
    EXPECT_EQ(transport.ReceiveMsg(), nullptr);
    EXPECT_EQ(transport.m_dwLastSockError, Platform::Wsa::kConnectionReset);
    transport.CloseConnection();
    EXPECT_TRUE(server.Finish());
}

}  // namespace
}  // namespace Korvel::Test
