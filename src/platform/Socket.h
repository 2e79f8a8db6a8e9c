// TCP sockets for the engines' transport: start-up, name lookup (IPv4 and IPv6),
// blocking and timed connect, the connect to the first reachable of several
// addresses (RFC 8305, Happy Eyeballs), and sends and receives whose waits are
// bounded with poll().
//
// Every error leaves this layer as a Windows Sockets number (SocketErrors.h); -1
// stands for a time-out. No call raises SIGPIPE.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace Korvel::Platform {

/// A socket descriptor. Descriptor 0 is a valid socket here, so "no socket" is
/// kNoSocket, never 0.
using SocketHandle = int;
inline constexpr SocketHandle kNoSocket = -1;

/// The error value that stands for a time-out instead of a socket error.
inline constexpr int32_t kTimeOutError = -1;

/// Starts the socket library for `requestedVersion` (major in the low byte, minor in
/// the high byte, as MAKEWORD builds it). POSIX sockets need no start-up: this
/// always succeeds, grants the version asked for and sets `error` to 0.
bool StartSocketLibrary(uint16_t requestedVersion, uint16_t& grantedVersion, int32_t& error);
/// Stops what StartSocketLibrary started (nothing on POSIX).
void StopSocketLibrary();

/// A new IPv4 stream socket in blocking mode (close-on-exec), or kNoSocket with
/// `error` set.
SocketHandle CreateStreamSocket(int32_t& error);
/// Closes the socket; kNoSocket is ignored.
void CloseSocket(SocketHandle socket);
/// Shuts both directions of the socket down without closing it (any thread):
/// every wait on it wakes, a connect under way is abandoned, and nothing more is
/// sent. kNoSocket is ignored.
void ShutdownSocket(SocketHandle socket);

/// Looks `host` up as an IPv4 name (a dotted address is accepted too) and gives the
/// first address in network byte order. False with `error` set when there is none.
bool LookupHostByName(const char* host, uint32_t& addressNetworkOrder, int32_t& error);
/// Reads a dotted IPv4 address ("192.0.2.1", and the short forms inet_aton
/// accepts) without any lookup. False when the text is not one.
bool ParseDottedAddress(const char* text, uint32_t& addressNetworkOrder);

/// One address of either family with its port: a sockaddr_in or sockaddr_in6.
struct SocketAddress {
    /// Room for the larger of the two (sockaddr_in6: 28 bytes).
    static constexpr std::size_t kCapacity = 28;
    std::array<unsigned char, kCapacity> bytes{};
    uint32_t length = 0;
    int family = 0;
    /// The address as text ("192.0.2.1", "::1"), for traces and tests.
    std::string Text() const;
};

/// `host` without the brackets of an IPv6 literal ("[::1]" gives "::1"); any
/// other text as it is.
std::string_view WithoutAddressBrackets(std::string_view host);
/// Reads a dotted IPv4 address (the forms inet_aton accepts) or an IPv6 literal,
/// with or without brackets, for `port` (host order); no lookup. False when the
/// text is neither.
bool ParseNumericAddress(std::string_view text, uint16_t port, SocketAddress& address);
/// The addresses of `host` for `port` in both families (getaddrinfo with
/// AF_UNSPEC, in the order it gives, which follows RFC 6724); a numeric address
/// (brackets allowed) is taken as it is. False with `error` set when there is none.
bool LookupHostAddresses(std::string_view host, uint16_t port,
                         std::vector<SocketAddress>& addresses, int32_t& error);

/// Tests only: a resolver asked before getaddrinfo. Given a host name it returns
/// numeric addresses for it, or nothing to let getaddrinfo answer. An empty hook
/// removes it.
using ResolverHook = std::function<std::optional<std::vector<std::string>>(std::string_view)>;
void SetResolverHook(ResolverHook hook);

/// RFC 8305 section 4: the addresses with the families taking turns, starting with
/// the family of the first; the order within each family is kept.
std::vector<SocketAddress> InterleaveFamilies(const std::vector<SocketAddress>& addresses);

/// RFC 8305's Connection Attempt Delay: the next address is tried when an attempt
/// has not connected after this long, while the earlier ones go on.
inline constexpr int32_t kConnectionAttemptDelayMs = 250;

enum class ConnectOutcome { Connected, Failed, TimedOut };

/// Connects to the first of `addresses` that answers (InterleaveFamilies order),
/// starting one attempt every kConnectionAttemptDelayMs, or at once when the
/// previous one failed, all within `timeoutMs` (0 or less: no limit). Connected
/// gives the new socket (blocking, close-on-exec, TCP_NODELAY) in `socket`, every
/// other attempt closed. TimedOut sets `error` to kTimeOutError; Failed (every
/// address failed) the last attempt's socket error. `wakeDescriptor` (-1: none;
/// see WakeSignal.h), when it becomes readable, ends the attempts at once: Failed
/// with Wsa::kInterrupted, every attempt closed.
ConnectOutcome ConnectToFirstReachable(const std::vector<SocketAddress>& addresses,
                                       int32_t timeoutMs, SocketHandle& socket, int32_t& error,
                                       int wakeDescriptor = -1);

/// Connects in blocking mode to the address and port (port in host order).
ConnectOutcome ConnectBlocking(SocketHandle socket, uint32_t addressNetworkOrder, uint16_t port,
                               int32_t& error);
/// Connects with a time limit: non-blocking connect, a poll() for at most
/// `timeoutMs` milliseconds, then SO_ERROR decides (a refused connection also
/// wakes the wait). Connected leaves the socket in blocking mode. TimedOut sets
/// `error` to kTimeOutError; any other failure sets the socket error (an immediate
/// error other than would-block, the wait's own error, or SO_ERROR).
ConnectOutcome ConnectWithin(SocketHandle socket, uint32_t addressNetworkOrder, uint16_t port,
                             int32_t timeoutMs, int32_t& error);

enum class TransferOutcome { Transferred, EndOfStream, TimedOut, Failed };

struct TransferResult {
    TransferOutcome outcome = TransferOutcome::Failed;
    /// Bytes moved (Transferred only; at least 1).
    std::size_t bytes = 0;
    /// Windows Sockets number (Failed), kTimeOutError (TimedOut), else 0.
    int32_t error = 0;
};

/// Receives at most `size` (> 0) bytes of what is waiting, waiting for the first
/// byte at most `timeoutMs` milliseconds (0 or less: without limit). EndOfStream
/// when the peer has closed its side.
TransferResult ReceiveSome(SocketHandle socket, char* buffer, std::size_t size, int32_t timeoutMs);
/// Sends at least one and at most `size` (> 0) bytes, waiting for room at most
/// `timeoutMs` milliseconds (0 or less: without limit). A peer that has gone gives
/// Failed (10054), never a signal.
TransferResult SendSome(SocketHandle socket, const char* data, std::size_t size, int32_t timeoutMs);

/// Blocks the calling thread for `milliseconds`.
void WaitMilliseconds(uint32_t milliseconds);

}  // namespace Korvel::Platform
