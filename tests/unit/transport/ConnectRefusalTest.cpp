// The connect checks that come before any socket exists, a socket that cannot be
// created, and the fields an engine starts with.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <ostream>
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

void PrintTo(const RefusalCase& c, std::ostream* os) {
    *os << c.name;
}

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

/// Runs `check` in a child process and returns its exit code (-1: it did not exit).
int RunInChild(const std::function<int()>& check) {
    const pid_t child = fork();
    if (child == 0) {
        _exit(check());
    }
    int status = 0;
    if (child < 0 || waitpid(child, &status, 0) != child || !WIFEXITED(status)) {
        return -1;
    }
    return WEXITSTATUS(status);
}

class SocketNotCreated : public ::testing::TestWithParam<const TransportProfile*> {};

TEST_P(SocketNotCreated, StopsTheLibraryAndShowsTheNumberByProfile) {
#ifdef KORVEL_SANITIZED
    // The sanitizers' runtime opens descriptors of its own while it checks a call,
    // so it fails first in a process that has none left.
    GTEST_SKIP() << "needs a process without sanitizers";
#endif
    const TransportProfile& profile = *GetParam();
    // The child uses up its descriptors, so that the socket cannot be created.
    const int result = RunInChild([&profile] {
        constexpr rlim_t kDescriptors = 32;
        const rlimit limit{kDescriptors, kDescriptors};
        if (setrlimit(RLIMIT_NOFILE, &limit) != 0) {
            return 100;
        }
        while (open("/dev/null", O_RDONLY | O_CLOEXEC) >= 0) {
        }
        RecordingSink sink;
        std::array<char, 16> lineBuffer{};
        Transport transport(profile, lineBuffer, &sink);
        transport.m_RemoteHost = "127.0.0.1";
        const int16_t expected = profile.numbers.socketNotCreated;
        const int32_t shownWith =
            profile.setupFailureShowsError ? Platform::Wsa::kTooManyOpenFiles : 0;
        if (transport.OpenConnection() != expected) {
            return 1;
        }
        if (transport.m_dwLastSockError != Platform::Wsa::kTooManyOpenFiles) {
            return 2;
        }
        if (sink.shown != std::vector<RecordingSink::Shown>{{expected, shownWith}}) {
            return 3;
        }
        if (transport.m_hSocket != Platform::kNoSocket || transport.m_bSockInit != 0) {
            return 4;
        }
        return 0;
    });
    // 1: status, 2: LastSockError, 3: message shown, 4: clean-up, 100: no limit set.
    EXPECT_EQ(result, 0);
}

INSTANTIATE_TEST_SUITE_P(Transport, SocketNotCreated,
                         ::testing::Values(&TransportProfiles::kSmtp, &TransportProfiles::kPop3,
                                           &TransportProfiles::kImap4),
                         [](const auto& info) { return std::string(info.param->name); });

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
