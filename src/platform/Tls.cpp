// TlsSession over OpenSSL: a client context per session (system store plus the
// optional CA file, TLS 1.2 at least), a BIO that moves the records with the
// poll-bounded socket calls, and the mapping of OpenSSL's outcomes.
#include "platform/Tls.h"

#include <arpa/inet.h>
#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509_vfy.h>
#include <openssl/x509v3.h>
#include <sys/stat.h>
#include <time.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <limits>

#include "platform/SocketErrors.h"

namespace Korvel::Platform {

namespace {

/// The close notice is sent with this limit when no send time-out is set, so that
/// closing never hangs on a stalled connection.
constexpr int32_t kCloseNoticeLimitMs = 1000;
/// Room for one OpenSSL error text ("error:0A000086:SSL routines::certificate
/// verify failed" and the like).
constexpr std::size_t kErrorTextSize = 256;

int64_t MonotonicMilliseconds() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<int64_t>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

bool IsAddressText(const std::string& host) {
    std::array<unsigned char, 16> address{};
    return inet_pton(AF_INET, host.c_str(), address.data()) == 1 ||
           inet_pton(AF_INET6, host.c_str(), address.data()) == 1;
}

/// The last error OpenSSL queued, as its text; empty when there is none.
std::string OpenSslErrorText() {
    const unsigned long code = ERR_peek_last_error();
    if (code == 0) {
        return {};
    }
    std::array<char, kErrorTextSize> text{};
    ERR_error_string_n(code, text.data(), text.size());
    return text.data();
}

/// Trusts the system's CAs. The hashed certificate folder (the form Debian's
/// ca-certificates keeps in /etc/ssl/certs) is read lazily: only the certificates
/// a chain names. The bundle file costs some 30 ms to parse at every handshake,
/// so it is read only where there is no such folder. SSL_CERT_DIR and
/// SSL_CERT_FILE move them, as everywhere in OpenSSL.
void TrustSystemStore(SSL_CTX* context) {
    const char* overridden = std::getenv(X509_get_default_cert_dir_env());
    const char* folder = overridden != nullptr ? overridden : X509_get_default_cert_dir();
    struct stat info {};
    if (::stat(folder, &info) == 0 && S_ISDIR(info.st_mode) &&
        SSL_CTX_set_default_verify_dir(context) == 1) {
        return;
    }
    SSL_CTX_set_default_verify_file(context);
}

int ClampToInt(std::size_t size) {
    return static_cast<int>(std::min<std::size_t>(size, std::numeric_limits<int>::max()));
}

}  // namespace

struct TlsSession::State {
    SSL_CTX* context = nullptr;
    SSL* ssl = nullptr;
    SocketHandle socket = kNoSocket;
    /// Limits of the operation under way: each wait, and the handshake's end
    /// (a MonotonicMilliseconds value; negative: none).
    int32_t receiveMs = 0;
    int32_t sendMs = 0;
    int64_t deadline = -1;
    /// What the last socket call under OpenSSL did: it tells a time-out, a closed
    /// connection and a socket error apart when OpenSSL only says "I/O failed".
    TransferResult lastIo{TransferOutcome::Transferred, 0, 0};
    bool open = false;

    ~State() {
        SSL_free(ssl);
        SSL_CTX_free(context);
    }

    /// The wait allowed for one socket call: `each`, cut to what is left of the
    /// handshake. False when the handshake's time is up.
    bool WaitLimit(int32_t each, int32_t& limit) const {
        limit = each;
        if (deadline < 0) {
            return true;
        }
        const int64_t left = deadline - MonotonicMilliseconds();
        if (left <= 0) {
            return false;
        }
        const auto leftMs = static_cast<int32_t>(std::min<int64_t>(left, INT32_MAX));
        limit = each > 0 ? std::min(each, leftMs) : leftMs;
        return true;
    }
};

namespace {

using State = TlsSession::State;

/// The BIO's socket calls: one ReceiveSome or SendSome each (`transfer`, given
/// the socket and the wait allowed), recorded in the state. A time-out asks
/// OpenSSL to retry later (`askRetry`; the session stays usable); a failure or
/// the end of the stream is final.
template <typename Transfer, typename AskRetry>
int BioCall(BIO* bio, int32_t each, std::size_t* done, Transfer transfer, AskRetry askRetry) {
    auto* state = static_cast<State*>(BIO_get_data(bio));
    BIO_clear_retry_flags(bio);
    int32_t limit = 0;
    state->lastIo = state->WaitLimit(each, limit)
                        ? transfer(state->socket, limit)
                        : TransferResult{TransferOutcome::TimedOut, 0, kTimeOutError};
    if (state->lastIo.outcome == TransferOutcome::Transferred) {
        *done = state->lastIo.bytes;
        return 1;
    }
    if (state->lastIo.outcome == TransferOutcome::TimedOut) {
        askRetry(bio);
    }
    *done = 0;
    return 0;
}

int BioRead(BIO* bio, char* out, std::size_t size, std::size_t* done) {
    const auto* state = static_cast<const State*>(BIO_get_data(bio));
    return BioCall(
        bio, state->receiveMs, done,
        [&](SocketHandle socket, int32_t limit) { return ReceiveSome(socket, out, size, limit); },
        [](BIO* retried) { BIO_set_retry_read(retried); });
}

int BioWrite(BIO* bio, const char* data, std::size_t size, std::size_t* done) {
    const auto* state = static_cast<const State*>(BIO_get_data(bio));
    return BioCall(
        bio, state->sendMs, done,
        [&](SocketHandle socket, int32_t limit) { return SendSome(socket, data, size, limit); },
        [](BIO* retried) { BIO_set_retry_write(retried); });
}

long BioControl(BIO* /*bio*/, int command, long /*number*/, void* /*pointer*/) {
    // Writes go straight to the socket: there is never anything to flush.
    return command == BIO_CTRL_FLUSH ? 1 : 0;
}

BIO_METHOD* SocketBioMethod() {
    static BIO_METHOD* const method = [] {
        BIO_METHOD* made =
            BIO_meth_new(BIO_get_new_index() | BIO_TYPE_SOURCE_SINK, "korvel poll-bounded socket");
        BIO_meth_set_read_ex(made, BioRead);
        BIO_meth_set_write_ex(made, BioWrite);
        BIO_meth_set_ctrl(made, BioControl);
        return made;
    }();
    return method;
}

/// Before one read or write: both directions wait at most `timeoutMs`, and neither
/// an earlier socket outcome nor an earlier OpenSSL error is taken for this one's.
void StartIo(State& state, int32_t timeoutMs) {
    state.receiveMs = timeoutMs;
    state.sendMs = timeoutMs;
    state.lastIo = {TransferOutcome::Transferred, 0, 0};
    ERR_clear_error();
}

/// The failure of an SSL call that did not succeed, from OpenSSL's error and the
/// last socket call. Transferred means the session is sound and just timed out.
TransferResult FailureOf(const State& state, int sslError) {
    switch (sslError) {
        case SSL_ERROR_ZERO_RETURN:
            return {TransferOutcome::EndOfStream, 0, 0};
        case SSL_ERROR_WANT_READ:
        case SSL_ERROR_WANT_WRITE:
            return {TransferOutcome::TimedOut, 0, kTimeOutError};
        default:
            break;
    }
    switch (state.lastIo.outcome) {
        case TransferOutcome::EndOfStream:
            return {TransferOutcome::EndOfStream, 0, 0};
        case TransferOutcome::Failed:
            return state.lastIo;
        default:
            // A failure of TLS itself (a record that does not authenticate, ...).
            return {TransferOutcome::Failed, 0, Wsa::kConnectionAborted};
    }
}

TlsHandshakeResult HandshakeFailure(TlsHandshakeOutcome outcome, int32_t socketError,
                                    std::string text) {
    return {outcome, socketError, std::move(text)};
}

}  // namespace

TlsSession::TlsSession() = default;
TlsSession::~TlsSession() = default;

bool TlsSession::IsOpen() const {
    return m_state != nullptr && m_state->open;
}

TlsHandshakeResult TlsSession::Handshake(SocketHandle socket, const TlsPeerCheck& check,
                                         const TlsTimeLimits& limits) {
    Close();
    ERR_clear_error();
    auto state = std::make_unique<State>();
    state->socket = socket;
    state->context = SSL_CTX_new(TLS_client_method());
    if (state->context == nullptr ||
        SSL_CTX_set_min_proto_version(state->context, TLS1_2_VERSION) != 1) {
        return HandshakeFailure(TlsHandshakeOutcome::Failed, 0, OpenSslErrorText());
    }
    SSL_CTX_set_mode(state->context, SSL_MODE_ENABLE_PARTIAL_WRITE |
                                         SSL_MODE_ACCEPT_MOVING_WRITE_BUFFER | SSL_MODE_AUTO_RETRY);
    SSL_CTX_set_read_ahead(state->context, 1);
    if (check.verify) {
        TrustSystemStore(state->context);
        if (!check.caFile.empty() &&
            SSL_CTX_load_verify_locations(state->context, check.caFile.c_str(), nullptr) != 1) {
            return HandshakeFailure(TlsHandshakeOutcome::Failed, 0,
                                    "CA file " + check.caFile + ": " + OpenSslErrorText());
        }
    }
    SSL_CTX_set_verify(state->context, check.verify ? SSL_VERIFY_PEER : SSL_VERIFY_NONE, nullptr);

    state->ssl = SSL_new(state->context);
    if (state->ssl == nullptr) {
        return HandshakeFailure(TlsHandshakeOutcome::Failed, 0, OpenSslErrorText());
    }
    const bool isAddress = IsAddressText(check.host);
    if (!isAddress) {
        SSL_set_tlsext_host_name(state->ssl, check.host.c_str());
    }
    if (check.verify) {
        SSL_set_hostflags(state->ssl, X509_CHECK_FLAG_NO_PARTIAL_WILDCARDS);
        const int named = isAddress ? X509_VERIFY_PARAM_set1_ip_asc(SSL_get0_param(state->ssl),
                                                                    check.host.c_str())
                                    : SSL_set1_host(state->ssl, check.host.c_str());
        if (named != 1) {
            return HandshakeFailure(TlsHandshakeOutcome::Failed, 0, OpenSslErrorText());
        }
    }
    BIO* bio = BIO_new(SocketBioMethod());
    if (bio == nullptr) {
        return HandshakeFailure(TlsHandshakeOutcome::Failed, 0, OpenSslErrorText());
    }
    BIO_set_data(bio, state.get());
    BIO_set_init(bio, 1);
    SSL_set_bio(state->ssl, bio, bio);

    state->receiveMs = limits.receiveMs;
    state->sendMs = limits.sendMs;
    state->deadline = limits.handshakeMs > 0 ? MonotonicMilliseconds() + limits.handshakeMs : -1;
    const int connected = SSL_connect(state->ssl);
    state->deadline = -1;
    if (connected == 1) {
        state->open = true;
        std::string text = SSL_get_version(state->ssl);
        text += ' ';
        text += SSL_get_cipher_name(state->ssl);
        m_state = std::move(state);
        return {TlsHandshakeOutcome::Established, 0, std::move(text)};
    }

    const long verified = SSL_get_verify_result(state->ssl);
    if (check.verify && verified != X509_V_OK) {
        const bool nameWrong =
            verified == X509_V_ERR_HOSTNAME_MISMATCH || verified == X509_V_ERR_IP_ADDRESS_MISMATCH;
        return HandshakeFailure(
            nameWrong ? TlsHandshakeOutcome::NameMismatch : TlsHandshakeOutcome::NotTrusted, 0,
            X509_verify_cert_error_string(verified));
    }
    const std::string reason = OpenSslErrorText();
    switch (state->lastIo.outcome) {
        case TransferOutcome::TimedOut:
            return HandshakeFailure(TlsHandshakeOutcome::Failed, kTimeOutError,
                                    "the TLS handshake timed out");
        case TransferOutcome::EndOfStream:
            return HandshakeFailure(TlsHandshakeOutcome::Failed, kTimeOutError,
                                    "the server closed the connection during the TLS handshake");
        case TransferOutcome::Failed:
            return HandshakeFailure(TlsHandshakeOutcome::Failed, state->lastIo.error,
                                    "socket error " + std::to_string(state->lastIo.error) +
                                        " during the TLS handshake");
        case TransferOutcome::Transferred:
            break;
    }
    return HandshakeFailure(TlsHandshakeOutcome::Failed, 0,
                            reason.empty() ? "the TLS handshake failed" : reason);
}

TransferResult TlsSession::Read(char* buffer, std::size_t size, int32_t timeoutMs) {
    if (!IsOpen()) {
        return {TransferOutcome::Failed, 0, Wsa::kNotConnected};
    }
    State& state = *m_state;
    StartIo(state, timeoutMs);
    std::size_t got = 0;
    const int ok = SSL_read_ex(state.ssl, buffer, static_cast<std::size_t>(ClampToInt(size)), &got);
    if (ok == 1) {
        return {TransferOutcome::Transferred, got, 0};
    }
    const TransferResult failure = FailureOf(state, SSL_get_error(state.ssl, ok));
    if (failure.outcome != TransferOutcome::TimedOut) {
        // No more I/O on a session that ended or failed: not even a close notice.
        state.open = false;
    }
    return failure;
}

TransferResult TlsSession::Write(const char* data, std::size_t size, int32_t timeoutMs) {
    if (!IsOpen()) {
        return {TransferOutcome::Failed, 0, Wsa::kNotConnected};
    }
    State& state = *m_state;
    StartIo(state, timeoutMs);
    std::size_t written = 0;
    const int ok =
        SSL_write_ex(state.ssl, data, static_cast<std::size_t>(ClampToInt(size)), &written);
    if (ok == 1) {
        return {TransferOutcome::Transferred, written, 0};
    }
    TransferResult failure = FailureOf(state, SSL_get_error(state.ssl, ok));
    // A write cut off halfway leaves a record half sent: the session cannot go on.
    state.open = false;
    if (failure.outcome == TransferOutcome::EndOfStream) {
        failure = {TransferOutcome::Failed, 0, Wsa::kConnectionReset};
    }
    return failure;
}

void TlsSession::Close() {
    if (m_state == nullptr) {
        return;
    }
    if (m_state->open) {
        m_state->sendMs = m_state->sendMs > 0 ? std::min(m_state->sendMs, kCloseNoticeLimitMs)
                                              : kCloseNoticeLimitMs;
        m_state->receiveMs = m_state->sendMs;
        SSL_shutdown(m_state->ssl);
    }
    m_state.reset();
    ERR_clear_error();
}

}  // namespace Korvel::Platform
