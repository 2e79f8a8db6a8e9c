// TLS for the IMAP session: STARTTLS (RFC 3501 section 6.2.1) after the greeting,
// or implicit TLS from the first byte (RFC 8314, port 993), both run by Connect.
//
// Under STARTTLS required, Connect asks CAPABILITY whether STARTTLS is offered,
// sends STARTTLS and wants its OK completion; then the handshake. Nothing else
// goes out in the clear: LOGIN only ever travels under TLS. Bytes that arrive
// with the completion, before the handshake, are refused (2106): they would
// otherwise be read as if they had come under TLS (CVE-2011-0411).
//
// Statuses: 2101 handshake failed, 2102 not trusted, 2103 name mismatch, 2104
// STARTTLS not offered, 2105 STARTTLS refused, 2106 bytes before the handshake;
// 2009 and 2010 when the exchange breaks. Each closes the connection, leaves the
// reason in m_LastErrorText, and is shown with Err.
#include <korvel/Values.h>

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include "imap4/Imap4Command.h"
#include "imap4/Imap4Core.h"
#include "imap4/Imap4Status.h"

namespace Korvel {

namespace {

constexpr TlsNumbers kImapTlsNumbers{2101, 2102, 2103, 2104, 2105, 2106};
constexpr std::string_view kStartTlsCapability = "STARTTLS";

/// True when the CAPABILITY responses name STARTTLS (any case) as a word of its own.
bool ListsStartTls(std::string_view responses) {
    const std::vector<std::string_view> words = Imap4Core::CapabilityWordsOf(responses);
    return std::any_of(words.begin(), words.end(), [](std::string_view word) {
        return NamesCapability(word, kStartTlsCapability);
    });
}

bool BrokeTheExchange(int16_t status) {
    return status == Imap4Status::kSendFailed || status == Imap4Status::kReceiveFailed;
}

}  // namespace

int16_t Imap4Core::SecureBeforeGreeting() {
    return m_Security == tkSecurityTlsOnConnect ? HandshakeTls() : 0;
}

int16_t Imap4Core::SecureAfterGreeting() {
    if (m_Security != tkSecurityStartTls) {
        return 0;
    }
    std::string capabilities;
    int16_t status = FetchCapabilities(capabilities);
    if (BrokeTheExchange(status)) {
        return AbandonSecureConnect(status, "CAPABILITY broke off");
    }
    if (status != 0 || !ListsStartTls(capabilities)) {
        return AbandonSecureConnect(kImapTlsNumbers.notOffered,
                                    "CAPABILITY does not list STARTTLS");
    }
    status = SendCommand(Imap4Command("STARTTLS"));
    if (BrokeTheExchange(status)) {
        return AbandonSecureConnect(status, "STARTTLS broke off");
    }
    if (status != 0) {
        const std::string refusal(m_LastErrorText,
                                  static_cast<std::size_t>(m_LastErrorText.GetLength()));
        return AbandonSecureConnect(kImapTlsNumbers.refused, refusal);
    }
    m_session.ForgetCapabilities();  // those of the clear-text session no longer hold
    return HandshakeTls();
}

int16_t Imap4Core::HandshakeTls() {
    std::string reason;
    const TlsFailure failure = StartTls(m_tls, Settings(), reason);
    if (failure == TlsFailure::None) {
        return 0;
    }
    return AbandonSecureConnect(kImapTlsNumbers.Of(failure), reason);
}

int16_t Imap4Core::AbandonSecureConnect(int16_t status, std::string_view reason) {
    Err(status);
    m_LastErrorText = CString(reason.data(), static_cast<int>(reason.size()));
    CloseConnection();
    m_bConnected = 0;
    return status;
}

}  // namespace Korvel
