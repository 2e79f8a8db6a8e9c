// TLS for the POP3 session: STLS (RFC 2595 section 4) after the greeting, or
// implicit TLS from the first byte (RFC 8314, port 995), both run by Connect.
//
// Under STARTTLS required, Connect asks CAPA (RFC 2449) whether STLS is offered
// (a server without CAPA is sent STLS all the same), sends STLS and wants "+OK";
// then the handshake. Nothing else goes out in the clear (QUIT aside): USER, PASS
// and APOP only ever travel under TLS. Bytes that arrive with the "+OK" to STLS,
// before the handshake, are refused (1206): they would otherwise be read as if
// they had come under TLS (CVE-2011-0411).
//
// Statuses: 1201 handshake failed, 1202 not trusted, 1203 name mismatch, 1204
// STLS not offered, 1205 STLS refused, 1206 bytes before the handshake; 1111 and
// 1112 when the exchange breaks. Each closes the connection and leaves the reason
// in m_LastErrorText.
#include <korvel/Values.h>

#include <algorithm>

#include <cstring>
#include <string>
#include <vector>

#include "pop3/Pop3Core.h"
#include "pop3/Pop3Status.h"

namespace Korvel {

namespace {

constexpr TlsNumbers kPop3TlsNumbers{1201, 1202, 1203, 1204, 1205, 1206};
constexpr std::string_view kStlsCapability = "STLS";

}  // namespace

int16_t Pop3Core::SecureBeforeGreeting() {
    return m_Security == tkSecurityTlsOnConnect ? HandshakeTls() : 0;
}

int16_t Pop3Core::SecureAfterGreeting() {
    if (m_Security != tkSecurityStartTls) {
        return 0;
    }
    std::vector<std::string> capabilities;
    bool listed = false;
    if (const int16_t status = ReadCapabilities(capabilities, listed); status != 0) {
        return AbandonBrokenExchange(status, "CAPA broke off");
    }
    if (listed &&
        std::none_of(capabilities.begin(), capabilities.end(), [](const std::string& line) {
            return NamesCapability(line, kStlsCapability);
        })) {
        return AbandonSecureConnect(kPop3TlsNumbers.notOffered, "CAPA does not list STLS", true);
    }
    const char* reply = nullptr;
    if (const int16_t status = Exchange("STLS", reply); status != 0) {
        return AbandonBrokenExchange(status, "no reply to STLS");
    }
    if (IsFailureReply(reply)) {
        // A server without CAPA that refuses STLS does not offer it either.
        return AbandonSecureConnect(listed ? kPop3TlsNumbers.refused : kPop3TlsNumbers.notOffered,
                                    reply, true);
    }
    return HandshakeTls();
}

int16_t Pop3Core::HandshakeTls() {
    std::string reason;
    const TlsFailure failure = StartTls(m_tls, Settings(), reason);
    if (failure == TlsFailure::None) {
        return 0;
    }
    return AbandonSecureConnect(kPop3TlsNumbers.Of(failure), reason, false);
}

int16_t Pop3Core::AbandonBrokenExchange(int16_t status, std::string_view reason) {
    // SendMsg has shown a send failure already; a receive failure is shown here.
    if (status == Pop3Status::kReceiveFailed) {
        ErrorMessage(status);
    }
    m_LastErrorText = CString(reason.data(), static_cast<int>(reason.size()));
    CloseConnection();
    EnterState(Pop3SessionState::Closed);
    return status;
}

int16_t Pop3Core::AbandonSecureConnect(int16_t status, std::string_view reason, bool sayQuit) {
    ErrorMessage(status);
    m_LastErrorText = CString(reason.data(), static_cast<int>(reason.size()));
    if (sayQuit) {
        SendQuitQuietly();
    }
    CloseConnection();
    EnterState(Pop3SessionState::Closed);
    return status;
}

}  // namespace Korvel
