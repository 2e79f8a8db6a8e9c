// Socket error numbers in their Windows Sockets form, so that LastSockError and the
// numbers shown with transport messages mean the same on every host.
#pragma once

#include <cstdint>

namespace Korvel::Platform {

/// Windows Sockets numbers the library reports or tests for.
namespace Wsa {
inline constexpr int32_t kInterrupted = 10004;          // WSAEINTR (a cancelled call)
inline constexpr int32_t kBadFile = 10009;              // WSAEBADF
inline constexpr int32_t kInvalidArgument = 10022;      // WSAEINVAL
inline constexpr int32_t kTooManyOpenFiles = 10024;     // WSAEMFILE
inline constexpr int32_t kWouldBlock = 10035;           // WSAEWOULDBLOCK (also EINPROGRESS)
inline constexpr int32_t kAlready = 10037;              // WSAEALREADY
inline constexpr int32_t kNotSocket = 10038;            // WSAENOTSOCK
inline constexpr int32_t kMessageTooLong = 10040;       // WSAEMSGSIZE
inline constexpr int32_t kAddressInUse = 10048;         // WSAEADDRINUSE
inline constexpr int32_t kAddressNotAvailable = 10049;  // WSAEADDRNOTAVAIL
inline constexpr int32_t kNetworkDown = 10050;          // WSAENETDOWN
inline constexpr int32_t kNetworkUnreachable = 10051;   // WSAENETUNREACH
inline constexpr int32_t kNetworkReset = 10052;         // WSAENETRESET
inline constexpr int32_t kConnectionAborted = 10053;    // WSAECONNABORTED
inline constexpr int32_t kConnectionReset = 10054;      // WSAECONNRESET
inline constexpr int32_t kNoBufferSpace = 10055;        // WSAENOBUFS
inline constexpr int32_t kNotConnected = 10057;         // WSAENOTCONN
inline constexpr int32_t kShutDown = 10058;             // WSAESHUTDOWN
inline constexpr int32_t kTimedOut = 10060;             // WSAETIMEDOUT
inline constexpr int32_t kConnectionRefused = 10061;    // WSAECONNREFUSED
inline constexpr int32_t kHostDown = 10064;             // WSAEHOSTDOWN
inline constexpr int32_t kHostUnreachable = 10065;      // WSAEHOSTUNREACH
inline constexpr int32_t kHostNotFound = 11001;         // WSAHOST_NOT_FOUND
inline constexpr int32_t kTryAgain = 11002;             // WSATRY_AGAIN
inline constexpr int32_t kNoRecovery = 11003;           // WSANO_RECOVERY
inline constexpr int32_t kNoData = 11004;               // WSANO_DATA
/// Added to an errno value that has no Windows Sockets counterpart.
inline constexpr int32_t kUnmappedBase = 10000;
}  // namespace Wsa

/// The Windows Sockets number for a socket call's errno: the named counterpart
/// (ECONNREFUSED 10061, ETIMEDOUT 10060, ECONNRESET 10054, EHOSTUNREACH 10065,
/// ENETUNREACH 10051, EWOULDBLOCK and EINPROGRESS 10035, EPIPE 10054, ...), or
/// 10000 + errno when there is none.
int32_t WinsockErrorFromErrno(int errnoValue);

/// The Windows Sockets number for a failed name lookup: getaddrinfo's result code
/// (EAI_NONAME 11001, EAI_AGAIN 11002, EAI_FAIL 11003, EAI_NODATA 11004, EAI_MEMORY
/// 10055, EAI_SYSTEM through errnoValue; any other 11003).
int32_t WinsockErrorFromLookup(int lookupResult, int errnoValue);

}  // namespace Korvel::Platform
