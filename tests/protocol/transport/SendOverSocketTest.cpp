// Sending over loopback: exact bytes, a peer that stops reading, a peer that has
// gone, and the trace of a whole exchange.
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "foundation/transport/Transport.h"
#include "platform/SocketErrors.h"
#include "support/ScriptedServer.h"
#include "unit/transport/TransportDoubles.h"

namespace Korvel::Test {
namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

template <typename T>
void Connect(T& transport, const ScriptedServer& server) {
    transport.m_RemoteHost = ScriptedServer::host();
    transport.m_sRemotePort = static_cast<int16_t>(server.port());
    ASSERT_EQ(transport.OpenConnection(), 0);
}

TEST(SendOverSocket, ExchangeIsTracedEntryByEntry) {
    ScriptedServer server{Dialogue(R"(
        S: 220 mail.example ESMTP
        C: EHLO client.example
        S: 250-mail.example
        S: 250 AUTH PLAIN
    )")
                              .Close()};
    RecordingSink sink;
    SmtpTransport transport(&sink);
    Connect(transport, server);

    ASSERT_STREQ(transport.ReceiveMsg(), "220 mail.example ESMTP");
    ASSERT_EQ(transport.Send("EHLO client.example", 19), 0);
    ASSERT_EQ(transport.Send("\r\n", 2), 0);
    ASSERT_STREQ(transport.ReceiveMsg(), "250-mail.example");
    ASSERT_STREQ(transport.ReceiveMsg(), "250 AUTH PLAIN");
    transport.CloseConnection();
    EXPECT_TRUE(server.Finish());
    EXPECT_EQ(sink.traces,
              (std::vector<std::string>{"220 mail.example ESMTP", "EHLO client.example", "\r\n",
                                        "250-mail.example", "250 AUTH PLAIN"}));
}

TEST(SendOverSocket, LargeSendArrivesExactly) {
    std::string data(3 * 1024 * 1024 + 5, '\0');
    for (std::size_t i = 0; i < data.size(); ++i) {
        data[i] = static_cast<char>('A' + i % 23);
    }
    ScriptedServer server{Script().Expect(data).Close()};
    Pop3Transport transport;
    Connect(transport, server);
    transport.m_lSendTimeOut = 5000;
    EXPECT_EQ(transport.Send(data.data(), static_cast<int32_t>(data.size())), 0);
    transport.CloseConnection();
    EXPECT_TRUE(server.Finish());
}

TEST(SendOverSocket, PeerThatStopsReadingTimesTheSendOut) {
    ScriptedServer server{Script().NeverAnswer()};
    RecordingSink sink;
    SmtpTransport transport(&sink);
    Connect(transport, server);
    transport.m_lSendTimeOut = 500;
    // Far more than the socket buffers of both ends hold.
    const std::string data(64 * 1024 * 1024, 'x');

    const auto start = Clock::now();
    EXPECT_EQ(transport.Send(data.data(), static_cast<int32_t>(data.size())), 112);
    const auto elapsed = Clock::now() - start;
    EXPECT_GE(elapsed, milliseconds(500));
    EXPECT_LT(elapsed, milliseconds(10000));
    EXPECT_EQ(transport.m_dwLastSockError, -1);
    EXPECT_TRUE(sink.shown.empty()) << "a send time-out shows no message";
    transport.CloseConnection();
    server.Finish();
}

TEST(SendOverSocket, PeerThatHasGoneFailsWithoutASignal) {
    ScriptedServer server{Script().SendLine("+OK").Reset()};
    RecordingSink sink;
    Pop3Transport transport(&sink);
    Connect(transport, server);
    ASSERT_STREQ(transport.ReceiveMsg(), "+OK");
    // Wait for the reset to arrive: the next receive sees it.
    EXPECT_EQ(transport.ReceiveMsg(), nullptr);

    const std::string line = "STAT\r\n";
    int16_t status = 0;
    for (int attempt = 0; attempt < 10 && status == 0; ++attempt) {
        status = transport.Send(line.data(), static_cast<int32_t>(line.size()));
    }
    EXPECT_EQ(status, 1112);
    EXPECT_EQ(transport.m_dwLastSockError, Platform::Wsa::kConnectionReset);
    EXPECT_EQ(sink.shown.back(), (RecordingSink::Shown{1112, Platform::Wsa::kConnectionReset}));
    transport.CloseConnection();
    server.Finish();
}

}  // namespace
}  // namespace Korvel::Test
