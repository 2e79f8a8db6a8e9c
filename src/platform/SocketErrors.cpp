// errno and getaddrinfo codes translated to Windows Sockets numbers.
#include "platform/SocketErrors.h"

#include <netdb.h>

#include <array>
#include <cerrno>
#include <utility>

namespace Korvel::Platform {

namespace {

// errno values whose Windows Sockets number is not 10000 + errno.
constexpr std::array<std::pair<int, int32_t>, 32> kErrnoToWsa{{
    {EWOULDBLOCK, Wsa::kWouldBlock},
    {EINPROGRESS, Wsa::kWouldBlock},
    {EALREADY, Wsa::kAlready},
    {ENOTSOCK, Wsa::kNotSocket},
    {EDESTADDRREQ, 10039},
    {EMSGSIZE, Wsa::kMessageTooLong},
    {EPROTOTYPE, 10041},
    {ENOPROTOOPT, 10042},
    {EPROTONOSUPPORT, 10043},
    {ESOCKTNOSUPPORT, 10044},
    {EOPNOTSUPP, 10045},
    {EPFNOSUPPORT, 10046},
    {EAFNOSUPPORT, 10047},
    {EADDRINUSE, Wsa::kAddressInUse},
    {EADDRNOTAVAIL, Wsa::kAddressNotAvailable},
    {ENETDOWN, Wsa::kNetworkDown},
    {ENETUNREACH, Wsa::kNetworkUnreachable},
    {ENETRESET, Wsa::kNetworkReset},
    {ECONNABORTED, Wsa::kConnectionAborted},
    {ECONNRESET, Wsa::kConnectionReset},
    // A write to a connection the peer has reset.
    {EPIPE, Wsa::kConnectionReset},
    {ENOBUFS, Wsa::kNoBufferSpace},
    {ENOMEM, Wsa::kNoBufferSpace},
    {EISCONN, 10056},
    {ENOTCONN, Wsa::kNotConnected},
    {ESHUTDOWN, Wsa::kShutDown},
    {ETOOMANYREFS, 10059},
    {ETIMEDOUT, Wsa::kTimedOut},
    {ECONNREFUSED, Wsa::kConnectionRefused},
    {ELOOP, 10062},
    {EHOSTDOWN, 10064},
    {EHOSTUNREACH, Wsa::kHostUnreachable},
}};

}  // namespace

int32_t WinsockErrorFromErrno(int errnoValue) {
    for (const auto& [from, to] : kErrnoToWsa) {
        if (from == errnoValue) {
            return to;
        }
    }
    if (errnoValue == ENFILE) {
        return Wsa::kTooManyOpenFiles;
    }
    return Wsa::kUnmappedBase + errnoValue;
}

int32_t WinsockErrorFromLookup(int lookupResult, int errnoValue) {
    switch (lookupResult) {
        case EAI_NONAME:
            return Wsa::kHostNotFound;
        case EAI_AGAIN:
            return Wsa::kTryAgain;
        case EAI_FAIL:
            return Wsa::kNoRecovery;
#ifdef EAI_NODATA
        case EAI_NODATA:
#endif
#ifdef EAI_ADDRFAMILY
        case EAI_ADDRFAMILY:
#endif
            return Wsa::kNoData;
        case EAI_MEMORY:
            return Wsa::kNoBufferSpace;
        case EAI_SYSTEM:
            return WinsockErrorFromErrno(errnoValue);
        default:
            return Wsa::kNoRecovery;
    }
}

}  // namespace Korvel::Platform
