// POSIX sockets behind the transport's platform interface.
#include "platform/Socket.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/SocketErrors.h"

namespace Korvel::Platform {

namespace {

int64_t MonotonicMilliseconds() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<int64_t>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

int32_t LastError() {
    return WinsockErrorFromErrno(errno);
}

sockaddr_in MakeAddress(uint32_t addressNetworkOrder, uint16_t port) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = addressNetworkOrder;
    return address;
}

bool SetNonBlocking(SocketHandle socket, bool nonBlocking) {
    const int flags = fcntl(socket, F_GETFL);
    if (flags < 0) {
        return false;
    }
    const int wanted = nonBlocking ? (flags | O_NONBLOCK) : (flags & ~O_NONBLOCK);
    return wanted == flags || fcntl(socket, F_SETFL, wanted) == 0;
}

enum class WaitOutcome { Ready, TimedOut, Failed };

// Waits until `events` are signalled, at most until `deadline` (a
// MonotonicMilliseconds value; negative: no limit). Interrupted waits resume with
// the time that is left.
WaitOutcome WaitFor(SocketHandle socket, short events, int64_t deadline) {
    for (;;) {
        int timeout = -1;
        if (deadline >= 0) {
            const int64_t left = deadline - MonotonicMilliseconds();
            if (left <= 0) {
                return WaitOutcome::TimedOut;
            }
            timeout = static_cast<int>(left);
        }
        pollfd entry{socket, events, 0};
        const int ready = poll(&entry, 1, timeout);
        if (ready > 0) {
            return WaitOutcome::Ready;
        }
        if (ready == 0) {
            return WaitOutcome::TimedOut;
        }
        if (errno != EINTR) {
            return WaitOutcome::Failed;
        }
    }
}

int64_t DeadlineAfter(int32_t timeoutMs) {
    return timeoutMs > 0 ? MonotonicMilliseconds() + timeoutMs : -1;
}

TransferResult Transferred(ssize_t bytes) {
    return {TransferOutcome::Transferred, static_cast<std::size_t>(bytes), 0};
}

TransferResult FailedWith(int32_t error) {
    return {TransferOutcome::Failed, 0, error};
}

TransferResult TimedOut() {
    return {TransferOutcome::TimedOut, 0, kTimeOutError};
}

bool WouldBlock(int error) {
    return error == EAGAIN || error == EWOULDBLOCK;
}

/// Acknowledges what has arrived at once instead of after the delayed-ACK timer.
/// Called when a receive is about to wait: the peer's next segment (a reply it
/// holds back under Nagle's algorithm until its last one is acknowledged, as
/// Postfix does with the replies to pipelined commands) then goes out without
/// the 40 ms wait. Linux leaves quick-ACK mode by itself, so it is set anew
/// before every wait; a failure only costs the delay.
void AcknowledgeAtOnce(SocketHandle socket) {
    const int quick = 1;
    ::setsockopt(socket, IPPROTO_TCP, TCP_QUICKACK, &quick, sizeof quick);
}

/// The outcome of a connection attempt that has ended, from the socket's pending
/// error: Connected, or Failed with `error` set.
ConnectOutcome PendingConnectOutcome(SocketHandle socket, int32_t& error) {
    int pending = 0;
    socklen_t length = sizeof pending;
    if (getsockopt(socket, SOL_SOCKET, SO_ERROR, &pending, &length) != 0) {
        error = LastError();
        return ConnectOutcome::Failed;
    }
    if (pending != 0) {
        error = WinsockErrorFromErrno(pending);
        return ConnectOutcome::Failed;
    }
    return ConnectOutcome::Connected;
}

}  // namespace

bool StartSocketLibrary(uint16_t requestedVersion, uint16_t& grantedVersion, int32_t& error) {
    grantedVersion = requestedVersion;
    error = 0;
    return true;
}

void StopSocketLibrary() {}

SocketHandle CreateStreamSocket(int32_t& error) {
    const SocketHandle socket = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, IPPROTO_TCP);
    if (socket < 0) {
        error = LastError();
        return kNoSocket;
    }
    // The engines send a command and its CR LF as two writes and then wait for the
    // reply; with Nagle's algorithm the second write would wait for the peer's
    // delayed acknowledgement (about 40 ms a command).
    const int noDelay = 1;
    ::setsockopt(socket, IPPROTO_TCP, TCP_NODELAY, &noDelay, sizeof noDelay);
    return socket;
}

void CloseSocket(SocketHandle socket) {
    if (socket != kNoSocket) {
        ::close(socket);
    }
}

void ShutdownSocket(SocketHandle socket) {
    if (socket != kNoSocket) {
        ::shutdown(socket, SHUT_RDWR);
    }
}

bool LookupHostByName(const char* host, uint32_t& addressNetworkOrder, int32_t& error) {
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    const int result = getaddrinfo(host, nullptr, &hints, &found);
    if (result != 0 || found == nullptr) {
        error = result != 0 ? WinsockErrorFromLookup(result, errno) : Wsa::kHostNotFound;
        return false;
    }
    sockaddr_in first{};
    std::memcpy(&first, found->ai_addr, sizeof first);
    addressNetworkOrder = first.sin_addr.s_addr;
    freeaddrinfo(found);
    return true;
}

bool ParseDottedAddress(const char* text, uint32_t& addressNetworkOrder) {
    in_addr address{};
    if (inet_aton(text, &address) == 0) {
        return false;
    }
    addressNetworkOrder = address.s_addr;
    return true;
}

ConnectOutcome ConnectBlocking(SocketHandle socket, uint32_t addressNetworkOrder, uint16_t port,
                               int32_t& error) {
    const sockaddr_in address = MakeAddress(addressNetworkOrder, port);
    // An interrupted blocking connect goes on in the background; wait for it then.
    if (::connect(socket, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0) {
        return ConnectOutcome::Connected;
    }
    if (errno != EINTR) {
        error = LastError();
        return ConnectOutcome::Failed;
    }
    if (WaitFor(socket, POLLOUT, -1) != WaitOutcome::Ready) {
        error = LastError();
        return ConnectOutcome::Failed;
    }
    return PendingConnectOutcome(socket, error);
}

ConnectOutcome ConnectWithin(SocketHandle socket, uint32_t addressNetworkOrder, uint16_t port,
                             int32_t timeoutMs, int32_t& error) {
    const int64_t deadline = DeadlineAfter(timeoutMs);
    if (!SetNonBlocking(socket, true)) {
        error = LastError();
        return ConnectOutcome::Failed;
    }
    const sockaddr_in address = MakeAddress(addressNetworkOrder, port);
    if (::connect(socket, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        const int32_t started = LastError();
        if (started != Wsa::kWouldBlock) {
            error = started;
            return ConnectOutcome::Failed;
        }
        switch (WaitFor(socket, POLLOUT | POLLIN, deadline)) {
            case WaitOutcome::TimedOut:
                error = kTimeOutError;
                return ConnectOutcome::TimedOut;
            case WaitOutcome::Failed:
                error = LastError();
                return ConnectOutcome::Failed;
            case WaitOutcome::Ready:
                break;
        }
        // The wait also ends for a refused or failed attempt; the socket's pending
        // error tells which it was.
        if (PendingConnectOutcome(socket, error) != ConnectOutcome::Connected) {
            return ConnectOutcome::Failed;
        }
    }
    if (!SetNonBlocking(socket, false)) {
        error = LastError();
        return ConnectOutcome::Failed;
    }
    return ConnectOutcome::Connected;
}

TransferResult ReceiveSome(SocketHandle socket, char* buffer, std::size_t size, int32_t timeoutMs) {
    if (socket == kNoSocket) {
        return FailedWith(Wsa::kNotSocket);
    }
    const bool limited = timeoutMs > 0;
    const int64_t deadline = limited ? DeadlineAfter(timeoutMs) : -1;
    for (;;) {
        const ssize_t received = ::recv(socket, buffer, size, limited ? MSG_DONTWAIT : 0);
        if (received > 0) {
            return Transferred(received);
        }
        if (received == 0) {
            return {TransferOutcome::EndOfStream, 0, 0};
        }
        if (errno == EINTR) {
            continue;
        }
        if (!limited || !WouldBlock(errno)) {
            return FailedWith(LastError());
        }
        AcknowledgeAtOnce(socket);
        switch (WaitFor(socket, POLLIN, deadline)) {
            case WaitOutcome::TimedOut:
                return TimedOut();
            case WaitOutcome::Failed:
                return FailedWith(LastError());
            case WaitOutcome::Ready:
                break;
        }
    }
}

TransferResult SendSome(SocketHandle socket, const char* data, std::size_t size,
                        int32_t timeoutMs) {
    if (socket == kNoSocket) {
        return FailedWith(Wsa::kNotSocket);
    }
    const bool limited = timeoutMs > 0;
    const int64_t deadline = limited ? DeadlineAfter(timeoutMs) : -1;
    const int flags = MSG_NOSIGNAL | (limited ? MSG_DONTWAIT : 0);
    for (;;) {
        const ssize_t sent = ::send(socket, data, size, flags);
        if (sent > 0) {
            return Transferred(sent);
        }
        if (sent < 0 && errno == EINTR) {
            continue;
        }
        if (sent < 0 && (!limited || !WouldBlock(errno))) {
            return FailedWith(LastError());
        }
        switch (WaitFor(socket, POLLOUT, deadline)) {
            case WaitOutcome::TimedOut:
                return TimedOut();
            case WaitOutcome::Failed:
                return FailedWith(LastError());
            case WaitOutcome::Ready:
                break;
        }
    }
}

void WaitMilliseconds(uint32_t milliseconds) {
    const int64_t deadline = MonotonicMilliseconds() + milliseconds;
    for (;;) {
        const int64_t left = deadline - MonotonicMilliseconds();
        if (left <= 0) {
            return;
        }
        poll(nullptr, 0, static_cast<int>(left));
    }
}

}  // namespace Korvel::Platform
