// IPv4 TCP sockets for the engines' transport: start-up, name lookup, blocking and
// timed connect, and sends and receives whose waits are bounded with poll().
//
// Every error leaves this layer as a Windows Sockets number (SocketErrors.h); -1
// stands for a time-out. No call raises SIGPIPE.
#pragma once

#include <cstddef>
#include <cstdint>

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

enum class ConnectOutcome { Connected, Failed, TimedOut };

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
