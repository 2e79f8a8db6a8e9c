// The loopback targets for connect failures: a listener with a full accept
// queue (connect times out) and a closed port (connection refused).
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <limits>
#include <vector>

#include "support/ScriptedServer.h"
#include "support/SmtpSink.h"

namespace Korvel::Test {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// A non-blocking connect to 127.0.0.1:port, as a timed connect starts one.
class PendingConnect {
  public:
    explicit PendingConnect(std::uint16_t port) {
        fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(port);
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        result_ = ::connect(fd_, reinterpret_cast<const sockaddr*>(&address), sizeof address);
        errno_ = errno;
    }
    ~PendingConnect() { ::close(fd_); }
    PendingConnect(const PendingConnect&) = delete;
    PendingConnect& operator=(const PendingConnect&) = delete;

    bool inProgress() const { return result_ != 0 && errno_ == EINPROGRESS; }
    // The error of the connect call itself (0 when it connected at once).
    int immediateError() const { return result_ == 0 ? 0 : errno_; }

    // Waits for the connect to finish; the socket error (0: connected), or -1 when
    // it did not finish within `limit`.
    int Await(std::chrono::milliseconds limit) const {
        pollfd one{fd_, POLLOUT, 0};
        if (::poll(&one, 1, static_cast<int>(limit.count())) != 1) {
            return -1;
        }
        int error = 0;
        socklen_t length = sizeof error;
        ::getsockopt(fd_, SOL_SOCKET, SO_ERROR, &error, &length);
        return error;
    }

  private:
    int fd_ = -1;
    int result_ = 0;
    int errno_ = 0;
};

TEST(ConnectTimeoutTarget, LeavesAConnectUnansweredForTheWholeLimit) {
    const ConnectTimeoutTarget target;
    if (!target.dropsConnections()) {
        GTEST_SKIP() << "this kernel answers connections beyond a full accept queue";
    }
    const PendingConnect connect(target.port());
    ASSERT_TRUE(connect.inProgress());
    constexpr auto kLimit = 700ms;
    const auto start = Clock::now();
    EXPECT_EQ(connect.Await(kLimit), -1);
    const auto elapsed = Clock::now() - start;
    EXPECT_GE(elapsed, kLimit);
    EXPECT_LT(elapsed, 5s);
}

TEST(ConnectTimeoutTarget, EachTargetHasItsOwnPort) {
    const ConnectTimeoutTarget first;
    const ConnectTimeoutTarget second;
    EXPECT_NE(first.port(), 0);
    EXPECT_NE(first.port(), second.port());
}

// The engines hold the port in a signed 16-bit field and refuse values below 1.
TEST(LoopbackPorts, EveryHelperPortFitsTheEnginesPortField) {
    ScriptedServer server{std::vector<Script>{}};
    const SmtpSink sink;
    const ConnectTimeoutTarget target;
    for (const std::uint16_t port :
         {server.port(), sink.port(), target.port(), ClosedLoopbackPort()}) {
        EXPECT_GE(port, 1);
        EXPECT_LE(port, std::numeric_limits<std::int16_t>::max());
    }
    EXPECT_TRUE(server.Finish());
}

TEST(ClosedLoopbackPort, RefusesConnections) {
    const PendingConnect connect(ClosedLoopbackPort());
    // Loopback may refuse at once or report it through the socket error.
    if (connect.inProgress()) {
        EXPECT_EQ(connect.Await(2s), ECONNREFUSED);
    } else {
        EXPECT_EQ(connect.immediateError(), ECONNREFUSED);
    }
}

}  // namespace
}  // namespace Korvel::Test
