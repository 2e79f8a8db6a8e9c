// The connect checks that come before any socket exists, and the fields an engine
// starts with.
#include <gtest/gtest.h>

#include <string>

#include "foundation/transport/Transport.h"
#include "platform/SocketErrors.h"
#include "unit/transport/TransportDoubles.h"

namespace Korvel::Test {
namespace {

struct RefusalCase {
    const char* name;
    bool connected;
    const char* host;
    int16_t port;
    int16_t TransportNumbers::*expected;
};

class EarlyRefusals
    : public ::testing::TestWithParam<std::tuple<const TransportProfile*, RefusalCase>> {};

TEST_P(EarlyRefusals, ComeInOrderAndTouchNoSocket) {
    const auto& [profile, c] = GetParam();
    RecordingSink sink;
    std::array<char, 16> lineBuffer{};
    Transport transport(*profile, lineBuffer, &sink);
    transport.m_bConnected = c.connected ? 1 : 0;
    transport.m_RemoteHost = c.host;
    transport.m_sRemotePort = c.port;
    transport.m_dwLastSockError = 4242;

    const int16_t expected = profile->numbers.*c.expected;
    EXPECT_EQ(transport.OpenConnection(), expected);
    EXPECT_EQ(sink.shown, (std::vector<RecordingSink::Shown>{{expected, 0}}));
    EXPECT_EQ(transport.m_hSocket, Platform::kNoSocket);
    EXPECT_EQ(transport.m_bSockInit, 0);
    EXPECT_EQ(transport.m_dwLastSockError, 4242) << "left as it was";
    EXPECT_EQ(transport.m_bConnected, c.connected ? 1 : 0);
}

const RefusalCase kRefusals[] = {
    {"AlreadyConnected", true, "127.0.0.1", 25, &TransportNumbers::alreadyConnected},
    {"ConnectedBeatsEmptyHost", true, "", 0, &TransportNumbers::alreadyConnected},
    {"EmptyHost", false, "", 25, &TransportNumbers::emptyHost},
    {"EmptyHostBeatsBadPort", false, "", -5, &TransportNumbers::emptyHost},
    {"PortZero", false, "127.0.0.1", 0, &TransportNumbers::badPort},
    {"PortNegative", false, "127.0.0.1", -5, &TransportNumbers::badPort},
};

INSTANTIATE_TEST_SUITE_P(Transport, EarlyRefusals,
                         ::testing::Combine(::testing::Values(&TransportProfiles::kSmtp,
                                                              &TransportProfiles::kPop3,
                                                              &TransportProfiles::kImap4),
                                            ::testing::ValuesIn(kRefusals)),
                         [](const auto& info) {
                             return std::string(std::get<0>(info.param)->name) +
                                    std::get<1>(info.param).name;
                         });

TEST(TransportFields, StartClosedWithTheProfilePort) {
    SmtpTransport smtp;
    Pop3Transport pop3;
    Imap4Transport imap;
    EXPECT_EQ(smtp.m_sRemotePort, 25);
    EXPECT_EQ(pop3.m_sRemotePort, 110);
    EXPECT_EQ(imap.m_sRemotePort, 143);
    EXPECT_EQ(smtp.m_szLineBuf.size(), 4096U);
    EXPECT_EQ(pop3.m_szLineBuf.size(), 16348U);
    EXPECT_EQ(imap.m_szLineBuf.size(), 16384U);
    for (const Transport* t :
         {static_cast<const Transport*>(&smtp), static_cast<const Transport*>(&pop3),
          static_cast<const Transport*>(&imap)}) {
        EXPECT_EQ(t->m_hSocket, Platform::kNoSocket);
        EXPECT_EQ(t->m_bConnected, 0);
        EXPECT_EQ(t->m_bSockInit, 0);
        EXPECT_EQ(t->m_lConnectTimeOut, 0);
        EXPECT_EQ(t->m_lSendTimeOut, 0);
        EXPECT_EQ(t->m_lReceiveTimeOut, 0);
        EXPECT_EQ(t->m_bPumpMessage, 0);
        EXPECT_EQ(t->m_dwLastSockError, 0);
        EXPECT_EQ(t->m_RemoteHost.GetLength(), 0);
        EXPECT_FALSE(t->IsConnected());
    }
}

TEST(CloseConnection, EndsTheStreamLayerAndReturnsToTheSocket) {
    ScriptedStream layer;
    layer.Deliver("unread\r\n");
    SmtpTransport transport;
    ASSERT_TRUE(transport.UseStream(&layer));
    ASSERT_EQ(transport.RecvUpTo(std::array<char, 4>{}.data(), 2), 0);
    transport.CloseConnection();
    EXPECT_EQ(layer.closeCalls(), 1);
    EXPECT_EQ(transport.BufferedByteCount(), 0U);
    EXPECT_EQ(transport.m_hSocket, Platform::kNoSocket);
    // Back on the (unconnected) socket: a receive fails instead of reading the layer.
    EXPECT_EQ(transport.ReceiveMsg(), nullptr);
    EXPECT_EQ(transport.m_dwLastSockError, Platform::Wsa::kNotSocket);
}

}  // namespace
}  // namespace Korvel::Test
