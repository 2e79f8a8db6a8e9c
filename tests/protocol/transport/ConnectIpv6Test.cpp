// Connecting over IPv6 and to names with several addresses: a server that listens
// on ::1 only, reached as "::1" and "[::1]" by every profile; a name whose first
// address never answers and whose second does, connected within the time-out
// (RFC 8305: the next address is tried after the attempt delay).
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <string>
#include <thread>

#include "foundation/transport/Transport.h"
#include "platform/Socket.h"
#include "support/ScriptedServer.h"
#include "unit/transport/TransportDoubles.h"

namespace Korvel::Test {
namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

/// A server on ::1 only (IPV6_V6ONLY) that greets each connection with "hello".
class Ipv6Server {
  public:
    explicit Ipv6Server(std::uint16_t port = 0) {
        m_fd = ::socket(AF_INET6, SOCK_STREAM | SOCK_CLOEXEC, 0);
        const int on = 1;
        ::setsockopt(m_fd, IPPROTO_IPV6, IPV6_V6ONLY, &on, sizeof on);
        ::setsockopt(m_fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
        // The engines' ports are 16-bit signed: a port of our own below 32768.
        const int first = port != 0 ? port : kLowestTestPort + ::getpid() % 5000;
        for (int candidate = first; candidate <= kHighestTestPort && !m_ok; ++candidate) {
            sockaddr_in6 address{};
            address.sin6_family = AF_INET6;
            address.sin6_addr = in6addr_loopback;
            address.sin6_port = htons(static_cast<std::uint16_t>(candidate));
            m_ok = ::bind(m_fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
            m_port = static_cast<std::uint16_t>(candidate);
            if (port != 0) {
                break;
            }
        }
        m_ok = m_ok && ::listen(m_fd, 4) == 0;
        m_thread = std::thread([this] { Serve(); });
    }
    ~Ipv6Server() {
        ::shutdown(m_fd, SHUT_RDWR);
        m_thread.join();
        ::close(m_fd);
    }
    Ipv6Server(const Ipv6Server&) = delete;
    Ipv6Server& operator=(const Ipv6Server&) = delete;

    bool ok() const { return m_ok; }
    std::uint16_t port() const { return m_port; }

  private:
    void Serve() {
        pollfd entry{m_fd, POLLIN, 0};
        while (m_ok && ::poll(&entry, 1, 10000) > 0 && (entry.revents & POLLIN) != 0) {
            const int client = ::accept(m_fd, nullptr, nullptr);
            if (client < 0) {
                return;
            }
            (void)::send(client, "hello\r\n", 7, MSG_NOSIGNAL);
            ::close(client);
        }
    }

    int m_fd = -1;
    bool m_ok = false;
    std::uint16_t m_port = 0;
    std::thread m_thread;
};

struct Client {
    Client(const TransportProfile& profile, const char* host, std::uint16_t port)
        : transport(profile, lineBuffer, &sink) {
        transport.m_RemoteHost = host;
        transport.m_sRemotePort = static_cast<int16_t>(port);
    }
    RecordingSink sink;
    std::array<char, 256> lineBuffer{};
    Transport transport;
};

class Ipv6EachProfile : public ::testing::TestWithParam<const TransportProfile*> {};

TEST_P(Ipv6EachProfile, ReachesAServerOnLoopbackSixOnlyAsLiteralAndInBrackets) {
    Ipv6Server server;
    ASSERT_TRUE(server.ok()) << "no IPv6 loopback here";
    for (const char* host : {"::1", "[::1]"}) {
        for (const int32_t timeout : {0, 3000}) {
            SCOPED_TRACE(std::string(host) + " " + std::to_string(timeout));
            Client client(*GetParam(), host, server.port());
            client.transport.m_lConnectTimeOut = timeout;
            ASSERT_EQ(client.transport.OpenConnection(), 0);
            EXPECT_STREQ(client.transport.ReceiveMsg(), "hello");
            client.transport.CloseConnection();
            EXPECT_TRUE(client.sink.shown.empty());
        }
    }
}

TEST_P(Ipv6EachProfile, ANameWhoseFirstAddressNeverAnswersConnectsToTheSecondInTime) {
    ConnectTimeoutTarget blackHole;  // 127.0.0.1: takes no connection, answers nothing
    if (!blackHole.dropsConnections()) {
        GTEST_SKIP() << "this kernel answers connections beyond a full accept queue";
    }
    Ipv6Server server(blackHole.port());
    ASSERT_TRUE(server.ok()) << "no IPv6 loopback here";
    Platform::SetResolverHook([](std::string_view host) -> std::optional<std::vector<std::string>> {
        if (host == "twofold.test") {
            return std::vector<std::string>{"127.0.0.1", "::1"};
        }
        return std::nullopt;
    });
    {
        Client client(*GetParam(), "twofold.test", blackHole.port());
        client.transport.m_lConnectTimeOut = 3000;
        const auto start = Clock::now();
        EXPECT_EQ(client.transport.OpenConnection(), 0);
        const auto elapsed = Clock::now() - start;
        EXPECT_GE(elapsed, milliseconds(Platform::kConnectionAttemptDelayMs - 20));
        EXPECT_LT(elapsed, milliseconds(2000));
        EXPECT_STREQ(client.transport.ReceiveMsg(), "hello");
        client.transport.CloseConnection();
    }
    Platform::SetResolverHook({});
}

TEST_P(Ipv6EachProfile, EveryAddressSilentTimesOutWithinTheLimit) {
    ConnectTimeoutTarget blackHole;
    if (!blackHole.dropsConnections()) {
        GTEST_SKIP() << "this kernel answers connections beyond a full accept queue";
    }
    Platform::SetResolverHook([](std::string_view) -> std::optional<std::vector<std::string>> {
        return std::vector<std::string>{"127.0.0.1", "127.0.0.1"};
    });
    Client client(*GetParam(), "silent.test", blackHole.port());
    client.transport.m_lConnectTimeOut = 900;
    const auto start = Clock::now();
    EXPECT_EQ(client.transport.OpenConnection(), GetParam()->numbers.connectFailed);
    const auto elapsed = Clock::now() - start;
    EXPECT_GE(elapsed, milliseconds(900));
    EXPECT_LT(elapsed, milliseconds(3000));
    EXPECT_EQ(client.transport.m_dwLastSockError, -1);
    EXPECT_EQ(client.transport.m_hSocket, Platform::kNoSocket);
    Platform::SetResolverHook({});
}

INSTANTIATE_TEST_SUITE_P(Profiles, Ipv6EachProfile,
                         ::testing::Values(&TransportProfiles::kSmtp, &TransportProfiles::kPop3,
                                           &TransportProfiles::kImap4),
                         [](const auto& info) { return std::string(info.param->name); });

}  // namespace
}  // namespace Korvel::Test
