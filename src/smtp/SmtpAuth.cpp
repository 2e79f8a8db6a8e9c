// The greeting exchange and SMTP authentication (RFC 5321 section 4.1.1.1; RFC 4954
// AUTH with the mechanisms of sasl/Sasl.h).
//
// The mechanisms that reveal their secret (PLAIN, LOGIN, XOAUTH2, OAUTHBEARER) go
// only over TLS unless the host allows them in the clear: otherwise AUTH is not
// sent at all. A mechanism the EHLO reply's AUTH line does not list is not tried.
// The trace never holds a secret: "AUTH PLAIN ****", every answer line "****" but
// LOGIN's user name.
#include <korvel/SmtpValues.h>
#include <korvel/Values.h>

#include <array>
#include <cctype>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Format.h"
#include "sasl/SaslExchange.h"
#include "smtp/SmtpCore.h"
#include "smtp/SmtpLineList.h"
#include "smtp/SmtpStatus.h"

namespace Korvel {

namespace {

/// A reply line holds its code and one blank before the text (the challenge).
constexpr size_t kReplyTextOffset = 4;
/// The EHLO keyword of the authentication extension.
constexpr std::string_view kAuthKeyword = "AUTH";

/// True when the EHLO reply line `line` ("250-DSN", "250 dsn") names the service
/// extension `keyword` (RFC 5321 section 4.1.1.1: the keyword is the line's first
/// word after the code, case-insensitive).
bool AnnouncesExtension(const char* line, std::string_view keyword) {
    const std::string_view text(line);
    if (text.size() < kReplyTextOffset + keyword.size()) {
        return false;
    }
    const std::string_view rest = text.substr(kReplyTextOffset);
    for (size_t i = 0; i < keyword.size(); ++i) {
        if (std::toupper(static_cast<unsigned char>(rest[i])) != keyword[i]) {
            return false;
        }
    }
    return rest.size() == keyword.size() || rest[keyword.size()] == ' ';
}

/// The mechanisms an EHLO line "250-AUTH PLAIN LOGIN" (or the older "250-AUTH=PLAIN")
/// lists, separated by blanks; empty for any other line.
std::string_view ListedMechanisms(const char* line) {
    std::string_view text(line);
    while (!text.empty() && (text.back() == '\r' || text.back() == '\n')) {
        text.remove_suffix(1);
    }
    if (text.size() <= kReplyTextOffset + kAuthKeyword.size() ||
        text.substr(kReplyTextOffset, kAuthKeyword.size()) != kAuthKeyword) {
        return {};
    }
    const char separator = text[kReplyTextOffset + kAuthKeyword.size()];
    if (separator != ' ' && separator != '=') {
        return {};
    }
    return text.substr(kReplyTextOffset + kAuthKeyword.size() + 1);
}

/// The mechanism SmtpAuthType names, or nothing for tkSmtpAuthNone, tkSmtpAuthAuto
/// and unknown values.
std::optional<Sasl::Mechanism> MechanismOfType(int32_t type) {
    switch (type) {
        case tkSmtpAuthCRAMMD5:
            return Sasl::Mechanism::CramMd5;
        case tkSmtpAuthLogin:
            return Sasl::Mechanism::Login;
        case tkSmtpAuthPlain:
            return Sasl::Mechanism::Plain;
        case tkSmtpAuthScramSha1:
            return Sasl::Mechanism::ScramSha1;
        case tkSmtpAuthScramSha256:
            return Sasl::Mechanism::ScramSha256;
        case tkSmtpAuthXOAuth2:
            return Sasl::Mechanism::XOAuth2;
        case tkSmtpAuthOAuthBearer:
            return Sasl::Mechanism::OAuthBearer;
        default:
            return std::nullopt;
    }
}

/// The SMTP side of a SASL exchange: command lines out, 334 / 235 / other in.
class SmtpSaslLink final : public Sasl::SaslLink {
  public:
    explicit SmtpSaslLink(SmtpCore& core) : m_core(core) {}

    int16_t SendSaslLine(std::string_view line, std::optional<TraceSecret> secret) override {
        const int32_t sent =
            secret ? m_core.SendSecretCommandLine(line, *secret) : m_core.SendCommandLine(line);
        return sent != 0 ? 0 : SmtpStatus::kSendFailed;
    }

    int16_t ReceiveSaslStep(Sasl::ServerStep& step) override {
        const char* reply = m_core.ReceiveReply();
        if (reply == nullptr) {
            return SmtpStatus::kReceiveFailed;
        }
        std::string_view text(reply);
        while (!text.empty() && (text.back() == '\r' || text.back() == '\n')) {
            text.remove_suffix(1);
        }
        const std::string_view rest =
            text.size() > kReplyTextOffset ? text.substr(kReplyTextOffset) : std::string_view();
        if (text.starts_with("334")) {
            step = {Sasl::ServerStep::Kind::Challenge, rest};
        } else if (text.starts_with("235")) {
            step = {Sasl::ServerStep::Kind::Success, {}};
        } else {
            step = {Sasl::ServerStep::Kind::Failure, rest};
        }
        return 0;
    }

  private:
    SmtpCore& m_core;
};

}  // namespace

bool SmtpCore::HasCredentials() const {
    return !m_UserID.IsEmpty() && (!m_Password.IsEmpty() || !m_AccessToken.IsEmpty());
}

const char* SmtpCore::DetermineHeloCommand() const {
    // After STARTTLS the client greets anew with EHLO (RFC 3207 section 4.2).
    // A non-ASCII address needs SMTPUTF8, which only an EHLO reply can offer.
    const bool extended = m_DeliveryStatusNotify != 0 || HasCredentials() ||
                          m_Security == tkSecurityStartTls || NeedsSmtpUtf8();
    return extended ? "EHLO %s" : "HELO %s";
}

int16_t SmtpCore::GreetServer() {
    // Formatted into m_szLineBuf within the formatter's limit, as SendFormatMsg does.
    const int length =
        Platform::FormatBounded(std::span<char>(m_szLineBuf.data(), Platform::kFormatLimit),
                                DetermineHeloCommand(), static_cast<const char*>(m_DomainAddress));
    if (SendCommandLine(std::string_view(m_szLineBuf.data(), static_cast<size_t>(length))) == 0) {
        return SmtpStatus::kSendFailed;
    }
    m_bAuthOffered = 0;
    m_bDsnOffered = 0;
    m_AuthMechanisms.clear();
    m_bPipeliningOffered = 0;
    m_bSmtpUtf8Offered = 0;
    const bool credentials = HasCredentials();
    const bool extended = std::strncmp(DetermineHeloCommand(), "EHLO", 4) == 0;
    m_bExtendedGreeting = extended ? 1 : 0;
    const char* reply = ReceiveReply([this, credentials, extended](const char* line) {
        if (credentials && std::strstr(line, "AUTH") != nullptr) {
            m_bAuthOffered = 1;
            if (const std::string_view listed = ListedMechanisms(line); !listed.empty()) {
                m_AuthMechanisms += ' ';
                m_AuthMechanisms += listed;
            }
        }
        if (extended && AnnouncesExtension(line, "DSN")) {
            m_bDsnOffered = 1;
        }
        if (extended && AnnouncesExtension(line, "PIPELINING")) {
            m_bPipeliningOffered = 1;
        }
        if (extended && AnnouncesExtension(line, "SMTPUTF8")) {
            m_bSmtpUtf8Offered = 1;
        }
    });
    if (reply == nullptr) {
        return SmtpStatus::kReceiveFailed;
    }
    if (IsFailureReply(reply)) {
        ErrorMessage(MessageNumberOfReply(reply), 0);
        ResetTransaction();
        return SmtpStatus::kBadDomain;
    }
    if (m_bAuthOffered != 0) {
        if (const int16_t status = PerformSmtpAuth(); status != 0) {
            return status;
        }
    }
    EnterState(SmtpSessionState::Greeted);
    return 0;
}

std::optional<Sasl::Mechanism> SmtpCore::ChooseSmtpAuthMechanism(int16_t& refusal) const {
    refusal = SmtpStatus::kAuthNotOffered;
    if (m_SmtpAuthType == tkSmtpAuthAuto) {
        return Sasl::StrongestOffered(m_AuthMechanisms, ChoiceLimitsFor(m_Password, UnderTls()));
    }
    const std::optional<Sasl::Mechanism> mechanism = MechanismOfType(m_SmtpAuthType);
    if (!mechanism) {
        refusal = 0;
        return std::nullopt;
    }
    // A server whose AUTH line could not be read as a list is taken at its word.
    if (!m_AuthMechanisms.empty() && !Sasl::IsOffered(m_AuthMechanisms, *mechanism)) {
        return std::nullopt;
    }
    if (!MayRun(*mechanism, UnderTls())) {
        refusal = SmtpStatus::kAuthNeedsTls;
        return std::nullopt;
    }
    if (!HasSecretFor(*mechanism, m_Password)) {
        refusal = SmtpStatus::kNotAuthenticated;
        return std::nullopt;
    }
    return mechanism;
}

int16_t SmtpCore::PerformSmtpAuth() {
    int16_t refusal = 0;
    const std::optional<Sasl::Mechanism> mechanism = ChooseSmtpAuthMechanism(refusal);
    if (!mechanism) {
        return refusal;
    }
    Sasl::SaslClient client(*mechanism, SaslCredentials(*mechanism, m_UserID, m_Password));
    SmtpSaslLink link(*this);
    const Sasl::ExchangeResult result = Sasl::RunLineExchange(client, "AUTH", SIZE_MAX, link);
    switch (result.outcome) {
        case Sasl::Outcome::Authenticated:
            return 0;
        case Sasl::Outcome::LinkFailed:
            return result.linkStatus;
        case Sasl::Outcome::Refused:
            return SmtpStatus::kNotAuthenticated;
        case Sasl::Outcome::ClientFailed:
            break;
    }
    switch (client.failure()) {
        case Sasl::Failure::ServerNotProven:
            return SmtpStatus::kServerNotProven;
        case Sasl::Failure::TokenRefused:
            m_LastErrorText = CString(client.ServerErrorText().c_str());
            return SmtpStatus::kTokenRefused;
        default:
            return SmtpStatus::kNotAuthenticated;
    }
}

}  // namespace Korvel
