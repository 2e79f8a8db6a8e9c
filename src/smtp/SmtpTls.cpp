// TLS for the SMTP session: STARTTLS (RFC 3207) after the greeting, or implicit TLS
// from the first byte (RFC 8314), both run by Connect.
//
// Under STARTTLS required, Connect sends EHLO, wants "STARTTLS" among the reply's
// keywords, sends STARTTLS and wants 220; then the handshake. Nothing else is
// sent in the clear (QUIT aside), so neither AUTH nor any message goes out
// unprotected. The greeting exchange of the first message sends EHLO anew under
// TLS: what the server said before the handshake is forgotten (RFC 3207 4.2).
// Bytes that arrive with the 220 reply, before the handshake, are refused (606):
// a server or a man in the middle may not slip replies into the TLS session
// (CVE-2011-0411).
//
// Statuses: 601 handshake failed, 602 not trusted, 603 name mismatch, 604
// STARTTLS not offered, 605 STARTTLS refused (shown with its code), 606 bytes
// before the handshake; each closes the connection and leaves the reason in
// m_LastErrorText.
#include <korvel/Values.h>

#include <cstring>
#include <string>

#include "platform/Format.h"
#include "smtp/SmtpCore.h"
#include "smtp/SmtpStatus.h"

namespace Korvel {

namespace {

constexpr std::string_view kStartTlsKeyword = "STARTTLS";
/// The keyword of an EHLO reply line starts after its code and "-" or " ".
constexpr std::size_t kKeywordOffset = 4;
/// The reply that lets the handshake begin.
constexpr int32_t kReadyToStartTls = 220;

/// True for an EHLO reply line whose keyword is STARTTLS, alone or with
/// parameters.
bool OffersStartTls(const char* line) {
    const std::string_view text(line);
    return text.size() > kKeywordOffset &&
           NamesCapability(text.substr(kKeywordOffset), kStartTlsKeyword);
}

constexpr TlsNumbers kSmtpTlsNumbers{
    SmtpStatus::kTlsHandshakeFailed, SmtpStatus::kTlsNotTrusted,
    SmtpStatus::kTlsNameMismatch,    SmtpStatus::kStartTlsNotOffered,
    SmtpStatus::kStartTlsRefused,    SmtpStatus::kTlsBytesBeforeHandshake,
};

}  // namespace

int16_t SmtpCore::SecureBeforeGreeting() {
    return m_Security == tkSecurityTlsOnConnect ? HandshakeTls() : 0;
}

int16_t SmtpCore::SecureAfterGreeting() {
    if (m_Security != tkSecurityStartTls) {
        return 0;
    }
    if (m_DomainAddress.IsEmpty()) {
        ErrorMessage(SmtpStatus::kNoDomain, 0);
        return AbandonSecureConnect(SmtpStatus::kNoDomain, "DomainAddress is empty", true);
    }
    if (!IsCommandSafe(m_DomainAddress)) {
        ErrorMessage(SmtpStatus::kBadDomain, 0);
        return AbandonSecureConnect(SmtpStatus::kBadDomain, "DomainAddress holds a line break",
                                    true);
    }
    return NegotiateStartTls();
}

int16_t SmtpCore::NegotiateStartTls() {
    m_nTransportMessages = 0;
    const int length =
        Platform::FormatBounded(std::span<char>(m_szLineBuf.data(), Platform::kFormatLimit),
                                "EHLO %s", static_cast<const char*>(m_DomainAddress));
    if (SendCommandLine(std::string_view(m_szLineBuf.data(), static_cast<size_t>(length))) == 0) {
        ReportSendFailure();
        return AbandonSecureConnect(SmtpStatus::kSendFailed, "EHLO could not be sent", false);
    }
    bool offered = false;
    const char* reply =
        ReceiveReply([&offered](const char* line) { offered = offered || OffersStartTls(line); });
    if (reply == nullptr) {
        ErrorMessage(SmtpStatus::kReceiveFailed, m_dwLastSockError);
        return AbandonSecureConnect(SmtpStatus::kReceiveFailed, "no reply to EHLO", false);
    }
    if (ErrorCheck(reply) != 0 || !offered) {
        ErrorMessage(SmtpStatus::kStartTlsNotOffered, 0);
        return AbandonSecureConnect(SmtpStatus::kStartTlsNotOffered, reply, true);
    }

    const char* answer = nullptr;
    if (const int16_t status = ExchangeCommand("STARTTLS", answer); status != 0) {
        if (status == SmtpStatus::kSendFailed) {
            ReportSendFailure();
            return AbandonSecureConnect(status, "STARTTLS could not be sent", false);
        }
        ErrorMessage(status, m_dwLastSockError);
        return AbandonSecureConnect(status, "no reply to STARTTLS", false);
    }
    const int32_t code = ReplyCode(answer);
    if (code != kReadyToStartTls) {
        // A refusal whose code has a message of its own is reported by that code.
        const int16_t status =
            ErrorCheck(answer) != 0 ? static_cast<int16_t>(code) : SmtpStatus::kStartTlsRefused;
        ErrorMessage(status, code);
        return AbandonSecureConnect(status, answer, true);
    }
    return HandshakeTls();
}

int16_t SmtpCore::HandshakeTls() {
    std::string reason;
    const TlsFailure failure = StartTls(m_tls, Settings(), reason);
    if (failure == TlsFailure::None) {
        return 0;
    }
    const int16_t status = kSmtpTlsNumbers.Of(failure);
    ErrorMessage(status, 0);
    return AbandonSecureConnect(status, reason, false);
}

int16_t SmtpCore::AbandonSecureConnect(int16_t status, std::string_view reason, bool sayQuit) {
    m_LastErrorText = CString(reason.data(), static_cast<int>(reason.size()));
    if (sayQuit) {
        m_bTransportQuiet = 1;
        SendMsg("QUIT");
        m_bTransportQuiet = 0;
    }
    CloseConnection();
    EnterState(SmtpSessionState::Closed);
    return status;
}

}  // namespace Korvel
