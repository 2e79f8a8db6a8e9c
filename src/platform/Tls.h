// TLS client sessions over a connected socket, with OpenSSL's libssl: the handshake
// with certificate and host-name verification, then reads and writes of protected
// bytes whose waits are bounded the way the plain socket's are.
//
// The socket I/O under the TLS records goes through ReceiveSome and SendSome
// (Socket.h) in a BIO of this file's own, so every wait is a poll() bounded by the
// caller's time limit, and no write raises SIGPIPE. TLS 1.2 is the lowest version
// offered or accepted. Errors leave this layer as Windows Sockets numbers, -1 for a
// time-out or a server that closed the connection.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "platform/Socket.h"

namespace Korvel::Platform {

/// What the handshake checks about the server.
struct TlsPeerCheck {
    /// The server's name as the host gave it (RemoteHost): the certificate must be
    /// issued for it (an IPv4 or IPv6 address is matched against the certificate's
    /// IP entries), and a name (never an address) is sent as SNI.
    std::string host;
    /// A PEM file of certificates to trust besides the system store (UTF-8 path);
    /// empty: the system store alone.
    std::string caFile;
    /// False: neither the chain nor the name is checked (the host asked for it).
    bool verify = true;
};

/// The time limits of a handshake, in milliseconds; 0 or less means none.
struct TlsTimeLimits {
    /// The whole handshake.
    int32_t handshakeMs = 0;
    /// Each wait for the server's bytes.
    int32_t receiveMs = 0;
    /// Each wait for room to send.
    int32_t sendMs = 0;
};

enum class TlsHandshakeOutcome {
    Established,
    /// The handshake broke off: a protocol failure, a time-out, the connection closed.
    Failed,
    /// The certificate chain does not end at a trusted CA, or a certificate in it is
    /// expired, not yet valid, revoked or unusable.
    NotTrusted,
    /// The certificate is not issued for the host name (or address) asked for.
    NameMismatch,
};

struct TlsHandshakeResult {
    TlsHandshakeOutcome outcome = TlsHandshakeOutcome::Failed;
    /// For Failed: the Windows Sockets number of a socket failure, -1 for a time-out
    /// or the end of the stream, 0 for a failure of TLS itself.
    int32_t socketError = 0;
    /// Established: the protocol and cipher ("TLSv1.3 TLS_AES_256_GCM_SHA384").
    /// Otherwise why it failed, in OpenSSL's words where it has them
    /// ("certificate has expired", "wrong version number", ...).
    std::string text;
};

/// One TLS client session. Handshake opens it over a socket that stays the
/// caller's; Close ends it (the socket is closed by the caller afterwards).
class TlsSession {
  public:
    TlsSession();
    ~TlsSession();
    TlsSession(const TlsSession&) = delete;
    TlsSession& operator=(const TlsSession&) = delete;

    /// Runs the client handshake on the connected `socket`. Anything open before is
    /// ended first. Established leaves the session open.
    TlsHandshakeResult Handshake(SocketHandle socket, const TlsPeerCheck& check,
                                 const TlsTimeLimits& limits);
    /// The session is established and has not failed or been closed.
    bool IsOpen() const;

    /// Reads at most `size` (> 0) decrypted bytes, waiting at most `timeoutMs` for
    /// the server's bytes (0 or less: without limit). EndOfStream when the server
    /// closed the session or the connection. After Failed the session is closed.
    TransferResult Read(char* buffer, std::size_t size, int32_t timeoutMs);
    /// Writes `size` (> 0) bytes, each wait for room bounded by `timeoutMs`.
    TransferResult Write(const char* data, std::size_t size, int32_t timeoutMs);
    /// Sends the close notice when the session is still sound (not waiting for the
    /// server's) and frees the session.
    void Close();

    /// The OpenSSL objects and the limits of the operation under way (Tls.cpp).
    struct State;

  private:
    std::unique_ptr<State> m_state;
};

}  // namespace Korvel::Platform
