// The IMAP session (RFC 3501 sections 6.1 and 6.2): connecting and the greeting,
// LOGIN, AUTHENTICATE, NOOP and LOGOUT.
#include <optional>
#include <string_view>

#include "imap4/Imap4Core.h"
#include "imap4/Imap4MessageArgs.h"
#include "imap4/Imap4Status.h"

namespace Korvel {

int16_t Imap4Core::Connect() {
    m_session.Reset();
    const int16_t status = OpenConnection();
    if (status != 0) {
        return status;
    }
    if (const int16_t tls = SecureBeforeGreeting(); tls != 0) {
        return tls;
    }
    ReadGreeting();
    if (const int16_t tls = SecureAfterGreeting(); tls != 0) {
        return tls;
    }
    m_bConnected = 1;
    return 0;
}

void Imap4Core::ReadGreeting() {
    // Any greeting is accepted ("* OK", "* PREAUTH", "* BYE"), and so is none: the
    // first command then finds out. The greeting is not traced.
    if (const char* greeting = ReceiveMsg(); greeting != nullptr) {
        m_session.Observe(std::string_view(greeting, ReceivedLineLength()));
    }
}

int16_t Imap4Core::LogIn() {
    Imap4Command command("LOGIN");
    // Japanese credentials go in Shift-JIS as they always have; others in UTF-8.
    command.AString(OutgoingText(View(m_UserID)))
        .AString(OutgoingText(View(m_Password)), Imap4Secrecy::Secret);
    m_session.ForgetCapabilities();  // a login may change them; its OK may list them anew
    return RunCommand(kModeNone, command);
}

int16_t Imap4Core::Authenticate(const CString& MechanismName) {
    const std::string_view mechanism = View(MechanismName);
    if (const std::optional<Sasl::Mechanism> sasl = Sasl::MechanismNamed(mechanism)) {
        return AuthenticateWith(*sasl);
    }
    // Any other mechanism goes as the host wrote it; what follows its first blank
    // is an initial response (RFC 4959), which carries credentials and is masked.
    const std::size_t blank = mechanism.find(' ');
    Imap4Command command("AUTHENTICATE ");
    command.Text(mechanism.substr(0, blank));
    if (blank != std::string_view::npos) {
        command.Text(" ").MaskFromHere().Text(mechanism.substr(blank + 1));
    }
    command.CancelChallenges();
    m_session.ForgetCapabilities();
    return RunCommand(kModeAuthenticate, command);
}

int16_t Imap4Core::Noop() {
    return RunCommand(kModeNone, Imap4Command("NOOP"));
}

int16_t Imap4Core::LogOut() {
    m_nResponseMode = kModeNone;
    const int16_t status = SendCommand(Imap4Command("LOGOUT"));
    // A completion other than OK leaves the session as it was; a send or receive
    // failure means the link is gone, and closing it lets Connect run again.
    if (status == 0 || status == Imap4Status::kSendFailed ||
        status == Imap4Status::kReceiveFailed) {
        m_bConnected = 0;
        CloseConnection();
    }
    if (status != 0) {
        Err(status);
    }
    return status;
}

}  // namespace Korvel
