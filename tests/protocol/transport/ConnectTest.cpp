// Connecting over loopback: success, refusal, time-out, lookup failures, a second
// connect, and the close steps.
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

using TransportProfiles::kImap4;
using TransportProfiles::kPop3;
using TransportProfiles::kSmtp;

// A transport of any profile with its sink, aimed at the loopback address.
struct Client {
    explicit Client(const TransportProfile& profile, std::uint16_t port)
        : transport(profile, lineBuffer, &sink) {
        transport.m_RemoteHost = ScriptedServer::host();
        transport.m_sRemotePort = static_cast<int16_t>(port);
    }
    RecordingSink sink;
    std::array<char, 256> lineBuffer{};
    Transport transport;
};

class EachProfile : public ::testing::TestWithParam<const TransportProfile*> {};

std::string ProfileName(const ::testing::TestParamInfo<const TransportProfile*>& info) {
    return info.param->name;
}

TEST_P(EachProfile, BlockingAndTimedConnectBothReachTheServer) {
    for (const int32_t timeout : {0, 5000}) {
        SCOPED_TRACE(timeout);
        ScriptedServer server{Dialogue("S: hello\nC: bye").Close()};
        Client client(*GetParam(), server.port());
        client.transport.m_lConnectTimeOut = timeout;

        ASSERT_EQ(client.transport.OpenConnection(), 0);
        EXPECT_NE(client.transport.m_hSocket, Platform::kNoSocket);
        EXPECT_EQ(client.transport.m_bSockInit, 1);
        EXPECT_EQ(client.transport.m_bConnected, 0) << "the engine sets it after the greeting";
        EXPECT_STREQ(client.transport.ReceiveMsg(), "hello");
        EXPECT_EQ(client.transport.Send("bye\r\n", 5), 0);
        EXPECT_TRUE(client.sink.shown.empty());
        client.transport.CloseConnection();
        EXPECT_EQ(client.transport.m_hSocket, Platform::kNoSocket);
        EXPECT_EQ(client.transport.m_bSockInit, 0);
        EXPECT_TRUE(server.Finish());
    }
}

TEST_P(EachProfile, RefusedConnectionGivesTheConnectFailureWith10061) {
    for (const int32_t timeout : {0, 3000}) {
        SCOPED_TRACE(timeout);
        Client client(*GetParam(), ClosedLoopbackPort());
        client.transport.m_lConnectTimeOut = timeout;
        const int16_t expected = GetParam()->numbers.connectFailed;

        EXPECT_EQ(client.transport.OpenConnection(), expected);
        EXPECT_EQ(client.transport.m_dwLastSockError, Platform::Wsa::kConnectionRefused);
        EXPECT_EQ(
            client.sink.shown,
            (std::vector<RecordingSink::Shown>{{expected, Platform::Wsa::kConnectionRefused}}));
        EXPECT_EQ(client.transport.m_hSocket, Platform::kNoSocket);
        EXPECT_EQ(client.transport.m_bSockInit, 0);
    }
}

TEST_P(EachProfile, ConnectTimeOutFailsAfterTheLimitWithNoSocketLeft) {
    ConnectTimeoutTarget target;
    if (!target.dropsConnections()) {
        GTEST_SKIP() << "this kernel answers connections beyond a full accept queue";
    }
    Client client(*GetParam(), target.port());
    client.transport.m_lConnectTimeOut = 1500;
    const int16_t expected = GetParam()->numbers.connectFailed;

    const auto start = Clock::now();
    EXPECT_EQ(client.transport.OpenConnection(), expected);
    const auto elapsed = Clock::now() - start;
    EXPECT_GE(elapsed, milliseconds(1500));
    EXPECT_LT(elapsed, milliseconds(6000));
    EXPECT_EQ(client.transport.m_dwLastSockError, -1);
    EXPECT_EQ(client.sink.shown, (std::vector<RecordingSink::Shown>{{expected, -1}}));
    EXPECT_EQ(client.transport.m_hSocket, Platform::kNoSocket);
    EXPECT_EQ(client.transport.m_bSockInit, 0);
}

TEST_P(EachProfile, UnknownHostNameIsAHostFailure) {
    Client client(*GetParam(), 25);
    client.transport.m_RemoteHost = "no-such-host.invalid";
    const int16_t expected = GetParam()->numbers.hostNotResolved;

    EXPECT_EQ(client.transport.OpenConnection(), expected);
    const int32_t error = client.transport.m_dwLastSockError;
    EXPECT_GE(error, Platform::Wsa::kHostNotFound);
    EXPECT_LE(error, Platform::Wsa::kNoData);
    // SMTP and POP3 show the host message with 0, IMAP with the lookup error.
    const int32_t shownWith = GetParam()->setupFailureShowsError ? error : 0;
    EXPECT_EQ(client.sink.shown, (std::vector<RecordingSink::Shown>{{expected, shownWith}}));
    EXPECT_EQ(client.transport.m_hSocket, Platform::kNoSocket);
    EXPECT_EQ(client.transport.m_bSockInit, 0);
}

TEST_P(EachProfile, SecondConnectIsRefusedAndTheConnectionStaysUsable) {
    ScriptedServer server{Dialogue("S: one\nC: ping\nS: two").Close()};
    Client client(*GetParam(), server.port());
    ASSERT_EQ(client.transport.OpenConnection(), 0);
    ASSERT_STREQ(client.transport.ReceiveMsg(), "one");
    client.transport.m_bConnected = 1;  // as the engine does after the greeting
    const Platform::SocketHandle socket = client.transport.m_hSocket;

    EXPECT_EQ(client.transport.OpenConnection(), GetParam()->numbers.alreadyConnected);
    EXPECT_EQ(client.transport.m_hSocket, socket);
    EXPECT_EQ(client.transport.Send("ping\r\n", 6), 0);
    EXPECT_STREQ(client.transport.ReceiveMsg(), "two");
    EXPECT_EQ(server.connectionCount(), 1U);
    client.transport.CloseConnection();
    EXPECT_TRUE(server.Finish());
}

TEST_P(EachProfile, ConnectAgainAfterTheCloseStepsStartsClean) {
    ScriptedServer server{
        std::vector<Script>{Script().SendLine("first").Send("left over").NeverAnswer(),
                            Script().SendLine("second").Close()}};
    Client client(*GetParam(), server.port());
    ASSERT_EQ(client.transport.OpenConnection(), 0);
    ASSERT_STREQ(client.transport.ReceiveMsg(), "first");
    client.transport.CloseConnection();

    ASSERT_EQ(client.transport.OpenConnection(), 0);
    EXPECT_STREQ(client.transport.ReceiveMsg(), "second") << "nothing of the old connection";
    client.transport.CloseConnection();
    EXPECT_TRUE(server.Finish());
}

INSTANTIATE_TEST_SUITE_P(Transport, EachProfile, ::testing::Values(&kSmtp, &kPop3, &kImap4),
                         ProfileName);

TEST(ImapConnect, DottedAddressIsUsedWithoutAnyLookup) {
    ScriptedServer server{Dialogue("S: * OK ready").Close()};
    Client client(kImap4, server.port());
    client.transport.m_RemoteHost = "127.0.0.1";
    ASSERT_EQ(client.transport.OpenConnection(), 0);
    EXPECT_STREQ(client.transport.ReceiveMsg(), "* OK ready");
    client.transport.CloseConnection();
    EXPECT_TRUE(server.Finish());
}

TEST(ImapConnect, TextWithoutLettersThatIsNoAddressFailsWith2007) {
    Client client(kImap4, 143);
    client.transport.m_RemoteHost = "300.1.2.3";
    EXPECT_EQ(client.transport.OpenConnection(), 2007);
    EXPECT_EQ(client.transport.m_dwLastSockError, Platform::Wsa::kHostNotFound);
    EXPECT_EQ(client.sink.shown,
              (std::vector<RecordingSink::Shown>{{2007, Platform::Wsa::kHostNotFound}}));
    EXPECT_EQ(client.transport.m_hSocket, Platform::kNoSocket);
}

}  // namespace
}  // namespace Korvel::Test
