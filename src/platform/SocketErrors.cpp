// errno and getaddrinfo codes translated to Windows Sockets numbers, and what
// those numbers mean in words.
#include "platform/SocketErrors.h"

#include <korvel/Platform.h>

#include <netdb.h>

#include <array>
#include <cerrno>
#include <string>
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
    {EHOSTDOWN, Wsa::kHostDown},
    {EHOSTUNREACH, Wsa::kHostUnreachable},
}};

/// A LastSockError value in words, in both message languages.
struct SocketErrorName {
    int32_t number;
    const char* english;
    const char* japanese;
};

/// The library's own time-out or end of stream, outside the Windows Sockets numbers.
constexpr int32_t kTimedOutOrClosed = -1;

constexpr std::array<SocketErrorName, 26> kSocketErrorNames{{
    {kTimedOutOrClosed, "timed out or closed by the server",
     "タイムアウトまたはサーバーによる切断"},
    {Wsa::kBadFile, "bad socket", "不正なソケット"},
    {Wsa::kInvalidArgument, "invalid argument", "引数が不正"},
    {Wsa::kTooManyOpenFiles, "too many open files", "開いているファイルが多すぎる"},
    {Wsa::kWouldBlock, "operation would block", "操作がブロックされる"},
    {Wsa::kAlready, "operation already in progress", "操作は既に実行中"},
    {Wsa::kNotSocket, "not a socket", "ソケットではない"},
    {Wsa::kMessageTooLong, "message too long", "メッセージが長すぎる"},
    {Wsa::kAddressInUse, "address in use", "アドレスは使用中"},
    {Wsa::kAddressNotAvailable, "address not available", "アドレスを割り当てられない"},
    {Wsa::kNetworkDown, "network down", "ネットワークがダウンしている"},
    {Wsa::kNetworkUnreachable, "network unreachable", "ネットワークに到達できない"},
    {Wsa::kNetworkReset, "connection reset by the network",
     "ネットワークにより接続がリセットされた"},
    {Wsa::kConnectionAborted, "connection aborted", "接続が中止された"},
    {Wsa::kConnectionReset, "connection reset by the peer", "相手により接続がリセットされた"},
    {Wsa::kNoBufferSpace, "no buffer space", "バッファが不足している"},
    {Wsa::kNotConnected, "not connected", "接続されていない"},
    {Wsa::kShutDown, "connection shut down", "接続はシャットダウンされた"},
    {Wsa::kTimedOut, "connection timed out", "接続がタイムアウトした"},
    {Wsa::kConnectionRefused, "connection refused", "接続が拒否された"},
    {Wsa::kHostDown, "host down", "ホストがダウンしている"},
    {Wsa::kHostUnreachable, "host unreachable", "ホストに到達できない"},
    {Wsa::kHostNotFound, "host not found", "ホストが見つからない"},
    {Wsa::kTryAgain, "name lookup failed for now, try again", "名前解決に一時的に失敗した"},
    {Wsa::kNoRecovery, "name lookup failed", "名前解決に失敗した"},
    {Wsa::kNoData, "the name has no address", "名前にアドレスがない"},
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

namespace Korvel {

std::string SocketErrorText(int32_t lastSockError) {
    if (lastSockError == 0) {
        return {};
    }
    const bool english = MessageLanguage() == tkLanguageEnglish;
    for (const Platform::SocketErrorName& name : Platform::kSocketErrorNames) {
        if (name.number == lastSockError) {
            return english ? name.english : name.japanese;
        }
    }
    return (english ? "socket error " : "ソケットエラー ") + std::to_string(lastSockError);
}

}  // namespace Korvel
