// The ByteStream of a TLS session over the transport's connected socket: the one
// TLS layer of the three engines (Transport::StartTls installs it). Reads and
// writes carry the protocol text in the clear above and TLS records below; the
// transport's read-ahead buffer, line and block readers, time-outs, pumping and
// tracing work over it unchanged, and the trace sees the protocol text only.
#pragma once

#include <cctype>
#include <cstdint>
#include <string>
#include <string_view>

#include "foundation/transport/ByteStream.h"
#include "platform/Tls.h"

namespace Korvel {

/// How the server's certificate is checked.
struct TlsSettings {
    /// A PEM file of CA certificates trusted besides the system store (UTF-8
    /// path); empty: the system store alone.
    std::string caFile;
    /// False: the certificate is not checked at all (the host turned it off).
    bool verify = true;
};

/// Why StartTls failed.
enum class TlsFailure {
    None,
    /// The handshake broke off (protocol failure, time-out, connection closed).
    HandshakeFailed,
    /// The certificate chain is not trusted (unknown CA, expired, ...).
    NotTrusted,
    /// The certificate is not issued for RemoteHost.
    NameMismatch,
    /// The server sent bytes after its STARTTLS / STLS reply, before the handshake:
    /// they would otherwise be read as if they had come under TLS (CVE-2011-0411).
    BytesBeforeHandshake,
};

class TlsStream final : public ByteStream {
  public:
    /// Runs the handshake over `socket` (see Platform::TlsSession::Handshake).
    Platform::TlsHandshakeResult Open(Platform::SocketHandle socket,
                                      const Platform::TlsPeerCheck& check,
                                      const Platform::TlsTimeLimits& limits) {
        return m_session.Handshake(socket, check, limits);
    }

    StreamResult Read(std::span<char> into, int32_t timeoutMs) override;
    StreamResult Write(std::span<const char> from, int32_t timeoutMs) override;
    /// Sends the close notice and ends the session; the socket stays open.
    void Close() override { m_session.Close(); }

  private:
    Platform::TlsSession m_session;
};

/// The status numbers of one engine's TLS failures.
struct TlsNumbers {
    int16_t handshakeFailed;
    int16_t notTrusted;
    int16_t nameMismatch;
    int16_t notOffered;
    int16_t refused;
    int16_t bytesBeforeHandshake;

    /// The number of a failure of StartTls (0 for None).
    int16_t Of(TlsFailure failure) const {
        switch (failure) {
            case TlsFailure::None:
                return 0;
            case TlsFailure::NotTrusted:
                return notTrusted;
            case TlsFailure::NameMismatch:
                return nameMismatch;
            case TlsFailure::BytesBeforeHandshake:
                return bytesBeforeHandshake;
            case TlsFailure::HandshakeFailed:
                break;
        }
        return handshakeFailed;
    }
};

/// True when `text` begins with the capability `name` (upper case; compared in any
/// case, as SMTP keywords and POP3 and IMAP capabilities are), followed by its end
/// or a blank: "STARTTLS" in an EHLO reply line's keyword, "STLS" in a CAPA line.
inline bool NamesCapability(std::string_view text, std::string_view name) {
    if (text.size() < name.size()) {
        return false;
    }
    for (std::size_t i = 0; i < name.size(); ++i) {
        if (std::toupper(static_cast<unsigned char>(text[i])) != name[i]) {
            return false;
        }
    }
    return text.size() == name.size() || text[name.size()] == ' ';
}

/// The TLS settings that each engine mirrors from its component (Security,
/// TlsCAFile, TlsNoVerify), and the engine's TLS layer. Smtp, Pop3 and Imap4
/// derive their engines from it, so the fields have the same names in all three.
struct EngineTls {
    /// SecurityValues: 0 none, 1 STARTTLS (STLS) required, 2 TLS on connect.
    int32_t m_Security = 0;
    /// Extra trusted CA certificates (PEM file, UTF-8 path as the host gave it).
    std::string m_TlsCAFile;
    /// Nonzero: the server's certificate is not verified.
    int32_t m_bTlsNoVerify = 0;
    /// The TLS layer of the connection while TLS is on.
    TlsStream m_tls;

    TlsSettings Settings() const { return {m_TlsCAFile, m_bTlsNoVerify == 0}; }
    /// True when the connection runs under TLS: Connect succeeds with Security set
    /// only once the handshake has.
    bool UnderTls() const { return m_Security != 0; }
};

}  // namespace Korvel
