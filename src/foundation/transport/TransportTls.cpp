// Transport: starting TLS on the connection (STARTTLS / STLS after the server's
// go-ahead, or at once for TLS on connect), with the trace entry that records it.
#include <string>

#include "foundation/transport/TlsStream.h"
#include "foundation/transport/Transport.h"
#include "platform/SocketErrors.h"

namespace Korvel {

namespace {

TlsFailure FailureOf(Platform::TlsHandshakeOutcome outcome) {
    switch (outcome) {
        case Platform::TlsHandshakeOutcome::Established:
            return TlsFailure::None;
        case Platform::TlsHandshakeOutcome::NotTrusted:
            return TlsFailure::NotTrusted;
        case Platform::TlsHandshakeOutcome::NameMismatch:
            return TlsFailure::NameMismatch;
        case Platform::TlsHandshakeOutcome::Failed:
            break;
    }
    return TlsFailure::HandshakeFailed;
}

}  // namespace

TlsFailure Transport::StartTls(TlsStream& stream, const TlsSettings& settings,
                               std::string& reason) {
    reason.clear();
    if (RefuseTransfer()) {
        reason = "cancelled";
        return TlsFailure::HandshakeFailed;
    }
    if (!m_receive.IsEmpty()) {
        reason = "the server sent " + std::to_string(m_receive.Size()) +
                 " bytes before the TLS handshake";
        if (m_pSink != nullptr) {
            TraceEntry(LogKind::Tls, "[TLS refused: " + reason + "]");
        }
        return TlsFailure::BytesBeforeHandshake;
    }
    // "[::1]" is checked (and never sent as SNI) as the address "::1".
    const Platform::TlsPeerCheck check{
        std::string(Platform::WithoutAddressBrackets(
            std::string_view(m_RemoteHost, static_cast<std::size_t>(m_RemoteHost.GetLength())))),
        settings.caFile, settings.verify};
    const Platform::TlsHandshakeResult result =
        stream.Open(m_hSocket, check, {m_lConnectTimeOut, m_lReceiveTimeOut, m_lSendTimeOut});
    const TlsFailure failure = FailureOf(result.outcome);
    if (failure != TlsFailure::None) {
        reason = result.text;
        if (CancelRequested()) {
            m_dwLastSockError = Platform::Wsa::kInterrupted;
        } else if (result.socketError != 0) {
            m_dwLastSockError = result.socketError;
        }
        if (m_pSink != nullptr) {
            TraceEntry(LogKind::Tls, "[TLS failed: " + reason + "]");
        }
        return failure;
    }
    UseStream(&stream);
    if (m_pSink != nullptr) {
        TraceEntry(
            LogKind::Tls,
            "[TLS " + result.text +
                (settings.verify ? ", certificate verified for " + check.host
                                 : ", certificate NOT verified: verification is turned off") +
                "]");
    }
    return TlsFailure::None;
}

}  // namespace Korvel
