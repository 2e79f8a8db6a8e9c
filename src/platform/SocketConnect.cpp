// Addresses of both families and the connect to the first reachable one of them
// (RFC 8305, Happy Eyeballs), behind Socket.h.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <utility>

#include "platform/Socket.h"
#include "platform/SocketErrors.h"

namespace Korvel::Platform {

namespace {

std::mutex& HookMutex() {
    static std::mutex mutex;
    return mutex;
}

ResolverHook& Hook() {
    static ResolverHook hook;
    return hook;
}

int64_t NowMs() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<int64_t>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

template <typename SockAddr>
SocketAddress FromSockAddr(const SockAddr& in, int family) {
    SocketAddress address;
    static_assert(sizeof(SockAddr) <= SocketAddress::kCapacity);
    std::memcpy(address.bytes.data(), &in, sizeof in);
    address.length = sizeof in;
    address.family = family;
    return address;
}

/// One connection attempt in progress.
struct Attempt {
    SocketHandle socket = kNoSocket;
};

SocketHandle OpenNonBlocking(int family, int32_t& error) {
    const SocketHandle socket =
        ::socket(family, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, IPPROTO_TCP);
    if (socket < 0) {
        error = WinsockErrorFromErrno(errno);
        return kNoSocket;
    }
    // As CreateStreamSocket: commands and their CR LF go as two writes.
    const int noDelay = 1;
    ::setsockopt(socket, IPPROTO_TCP, TCP_NODELAY, &noDelay, sizeof noDelay);
    return socket;
}

/// Starts an attempt: the socket while the connect is under way (or done at
/// once: `connected`), kNoSocket with `error` when it failed at once.
SocketHandle StartAttempt(const SocketAddress& address, bool& connected, int32_t& error) {
    connected = false;
    const SocketHandle socket = OpenNonBlocking(address.family, error);
    if (socket == kNoSocket) {
        return kNoSocket;
    }
    if (::connect(socket, reinterpret_cast<const sockaddr*>(address.bytes.data()),
                  address.length) == 0) {
        connected = true;
        return socket;
    }
    if (errno == EINPROGRESS || errno == EINTR) {
        return socket;
    }
    error = WinsockErrorFromErrno(errno);
    ::close(socket);
    return kNoSocket;
}

/// The pending error of an attempt whose wait ended: 0 when it connected.
/// Bytes already waiting prove the handshake completed, even if the peer has reset
/// the connection since; they are left to the first receive, which then also sees
/// the reset (reading SO_ERROR first would take that error away and fail the
/// connect). A failed attempt reports its error through the peek as well.
int32_t AttemptError(SocketHandle socket) {
    char waiting = 0;
    const ssize_t peeked = ::recv(socket, &waiting, 1, MSG_PEEK | MSG_DONTWAIT);
    if (peeked > 0) {
        return 0;
    }
    if (peeked < 0 && errno != EAGAIN && errno != EWOULDBLOCK) {
        return WinsockErrorFromErrno(errno);
    }
    int pending = 0;
    socklen_t length = sizeof pending;
    if (getsockopt(socket, SOL_SOCKET, SO_ERROR, &pending, &length) != 0) {
        return WinsockErrorFromErrno(errno);
    }
    return pending == 0 ? 0 : WinsockErrorFromErrno(pending);
}

bool MakeBlocking(SocketHandle socket) {
    const int flags = fcntl(socket, F_GETFL);
    return flags >= 0 && fcntl(socket, F_SETFL, flags & ~O_NONBLOCK) == 0;
}

void CloseAll(std::vector<Attempt>& attempts) {
    for (Attempt& attempt : attempts) {
        ::close(attempt.socket);
    }
    attempts.clear();
}

}  // namespace

std::string SocketAddress::Text() const {
    std::array<char, INET6_ADDRSTRLEN> text{};
    const void* raw = nullptr;
    sockaddr_in v4{};
    sockaddr_in6 v6{};
    if (family == AF_INET6) {
        std::memcpy(&v6, bytes.data(), sizeof v6);
        raw = &v6.sin6_addr;
    } else {
        std::memcpy(&v4, bytes.data(), sizeof v4);
        raw = &v4.sin_addr;
    }
    return inet_ntop(family, raw, text.data(), text.size()) != nullptr ? text.data() : "";
}

std::string_view WithoutAddressBrackets(std::string_view host) {
    if (host.size() >= 2 && host.front() == '[' && host.back() == ']') {
        return host.substr(1, host.size() - 2);
    }
    return host;
}

bool ParseNumericAddress(std::string_view text, uint16_t port, SocketAddress& address) {
    const std::string plain(WithoutAddressBrackets(text));
    in6_addr v6{};
    if (inet_pton(AF_INET6, plain.c_str(), &v6) == 1) {
        sockaddr_in6 in{};
        in.sin6_family = AF_INET6;
        in.sin6_port = htons(port);
        in.sin6_addr = v6;
        address = FromSockAddr(in, AF_INET6);
        return true;
    }
    in_addr v4{};
    if (plain.size() != text.size() || inet_aton(plain.c_str(), &v4) == 0) {
        return false;  // brackets hold IPv6 literals only
    }
    sockaddr_in in{};
    in.sin_family = AF_INET;
    in.sin_port = htons(port);
    in.sin_addr = v4;
    address = FromSockAddr(in, AF_INET);
    return true;
}

void SetResolverHook(ResolverHook hook) {
    const std::lock_guard<std::mutex> lock(HookMutex());
    Hook() = std::move(hook);
}

bool LookupHostAddresses(std::string_view host, uint16_t port,
                         std::vector<SocketAddress>& addresses, int32_t& error) {
    addresses.clear();
    SocketAddress numeric;
    if (ParseNumericAddress(host, port, numeric)) {
        addresses.push_back(numeric);
        return true;
    }
    std::optional<std::vector<std::string>> hooked;
    {
        const std::lock_guard<std::mutex> lock(HookMutex());
        if (Hook()) {
            hooked = Hook()(host);
        }
    }
    if (hooked) {
        for (const std::string& text : *hooked) {
            if (ParseNumericAddress(text, port, numeric)) {
                addresses.push_back(numeric);
            }
        }
        error = addresses.empty() ? Wsa::kHostNotFound : 0;
        return !addresses.empty();
    }
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    const std::string name(host);
    const int result = getaddrinfo(name.c_str(), nullptr, &hints, &found);
    if (result != 0 || found == nullptr) {
        error = result != 0 ? WinsockErrorFromLookup(result, errno) : Wsa::kHostNotFound;
        return false;
    }
    for (const addrinfo* entry = found; entry != nullptr; entry = entry->ai_next) {
        if (entry->ai_family == AF_INET6 && entry->ai_addrlen >= sizeof(sockaddr_in6)) {
            sockaddr_in6 in{};
            std::memcpy(&in, entry->ai_addr, sizeof in);
            in.sin6_port = htons(port);
            addresses.push_back(FromSockAddr(in, AF_INET6));
        } else if (entry->ai_family == AF_INET && entry->ai_addrlen >= sizeof(sockaddr_in)) {
            sockaddr_in in{};
            std::memcpy(&in, entry->ai_addr, sizeof in);
            in.sin_port = htons(port);
            addresses.push_back(FromSockAddr(in, AF_INET));
        }
    }
    freeaddrinfo(found);
    error = addresses.empty() ? Wsa::kHostNotFound : 0;
    return !addresses.empty();
}

std::vector<SocketAddress> InterleaveFamilies(const std::vector<SocketAddress>& addresses) {
    if (addresses.empty()) {
        return {};
    }
    const int firstFamily = addresses.front().family;
    std::vector<SocketAddress> first;
    std::vector<SocketAddress> other;
    for (const SocketAddress& address : addresses) {
        (address.family == firstFamily ? first : other).push_back(address);
    }
    std::vector<SocketAddress> ordered;
    ordered.reserve(addresses.size());
    for (std::size_t i = 0; i < std::max(first.size(), other.size()); ++i) {
        if (i < first.size()) {
            ordered.push_back(first[i]);
        }
        if (i < other.size()) {
            ordered.push_back(other[i]);
        }
    }
    return ordered;
}

ConnectOutcome ConnectToFirstReachable(const std::vector<SocketAddress>& addresses,
                                       int32_t timeoutMs, SocketHandle& socket, int32_t& error,
                                       int wakeDescriptor) {
    const std::vector<SocketAddress> ordered = InterleaveFamilies(addresses);
    // NowMs() cuts off the part of a millisecond; one more keeps the limit whole.
    const int64_t deadline = timeoutMs > 0 ? NowMs() + timeoutMs + 1 : -1;
    std::vector<Attempt> attempts;
    std::size_t next = 0;
    int64_t nextStart = NowMs();
    error = Wsa::kHostNotFound;
    for (;;) {
        const int64_t now = NowMs();
        if (next < ordered.size() && (attempts.empty() || now >= nextStart)) {
            bool connected = false;
            const SocketHandle started = StartAttempt(ordered[next++], connected, error);
            nextStart = now + kConnectionAttemptDelayMs;
            if (connected && MakeBlocking(started)) {
                CloseAll(attempts);
                socket = started;
                return ConnectOutcome::Connected;
            }
            if (started != kNoSocket) {
                attempts.push_back({started});
            }
            continue;
        }
        if (attempts.empty()) {
            return ConnectOutcome::Failed;
        }
        if (deadline >= 0 && now >= deadline) {
            CloseAll(attempts);
            error = kTimeOutError;
            return ConnectOutcome::TimedOut;
        }
        int64_t wait = -1;
        if (deadline >= 0) {
            wait = deadline - now;
        }
        if (next < ordered.size()) {
            wait = wait < 0 ? nextStart - now : std::min(wait, nextStart - now);
        }
        std::vector<pollfd> polled;
        polled.reserve(attempts.size() + 1);
        for (const Attempt& attempt : attempts) {
            polled.push_back({attempt.socket, POLLOUT | POLLIN, 0});
        }
        // The wake descriptor goes last, after the attempts the loop below reads.
        polled.push_back({wakeDescriptor, POLLIN, 0});
        const int ready = poll(polled.data(), polled.size(),
                               wait < 0 ? -1 : static_cast<int>(std::max<int64_t>(wait, 0)));
        if (ready < 0 && errno != EINTR) {
            error = WinsockErrorFromErrno(errno);
            CloseAll(attempts);
            return ConnectOutcome::Failed;
        }
        if (polled.back().revents != 0) {
            error = Wsa::kInterrupted;
            CloseAll(attempts);
            return ConnectOutcome::Failed;
        }
        polled.pop_back();
        for (std::size_t i = polled.size(); i-- > 0;) {
            if (polled[i].revents == 0) {
                continue;
            }
            const int32_t failure = AttemptError(polled[i].fd);
            if (failure == 0 && MakeBlocking(polled[i].fd)) {
                attempts.erase(attempts.begin() + static_cast<std::ptrdiff_t>(i));
                CloseAll(attempts);
                socket = polled[i].fd;
                return ConnectOutcome::Connected;
            }
            error = failure != 0 ? failure : WinsockErrorFromErrno(errno);
            ::close(polled[i].fd);
            attempts.erase(attempts.begin() + static_cast<std::ptrdiff_t>(i));
            // A failed attempt makes way for the next at once.
            nextStart = NowMs();
        }
    }
}

}  // namespace Korvel::Platform
