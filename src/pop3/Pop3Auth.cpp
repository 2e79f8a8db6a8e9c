// POP3 sign-in with SASL (RFC 5034 AUTH, the mechanisms of sasl/Sasl.h), and the
// CAPA listing (RFC 2449) it and STLS read.
//
// The mechanism comes from AuthType; tkAuthAuto takes the strongest that CAPA's
// "SASL" line offers. A mechanism that reveals its secret goes only under TLS
// unless the host allows it in the clear: otherwise nothing is sent. A mechanism
// that CAPA's list lacks is not tried; a server without CAPA is tried all the same.
#include <korvel/Values.h>

#include <cstring>
#include <optional>
#include <string>
#include <string_view>

#include "pop3/Pop3Core.h"
#include "pop3/Pop3Status.h"
#include "sasl/SaslExchange.h"

namespace Korvel {

namespace {

/// RFC 5034 section 4: an AUTH line with its initial response stays within 255
/// bytes.
constexpr std::size_t kAuthLineLimit = 255;
constexpr std::string_view kSaslCapability = "SASL";

std::optional<Sasl::Mechanism> MechanismOfType(int32_t type) {
    switch (type) {
        case tkAuthSaslPlain:
            return Sasl::Mechanism::Plain;
        case tkAuthSaslLogin:
            return Sasl::Mechanism::Login;
        case tkAuthCramMd5:
            return Sasl::Mechanism::CramMd5;
        case tkAuthScramSha1:
            return Sasl::Mechanism::ScramSha1;
        case tkAuthScramSha256:
            return Sasl::Mechanism::ScramSha256;
        case tkAuthXOAuth2:
            return Sasl::Mechanism::XOAuth2;
        case tkAuthOAuthBearer:
            return Sasl::Mechanism::OAuthBearer;
        default:
            return std::nullopt;
    }
}

/// The mechanisms of CAPA's "SASL" line, separated by blanks.
std::string SaslMechanismsOf(const std::vector<std::string>& capabilities) {
    std::string mechanisms;
    for (const std::string& line : capabilities) {
        if (NamesCapability(line, kSaslCapability) && line.size() > kSaslCapability.size()) {
            mechanisms += line.substr(kSaslCapability.size());
            mechanisms += ' ';
        }
    }
    return mechanisms;
}

/// The POP3 side of a SASL exchange: "+ " challenges, "+OK" success, "-ERR" refusal.
class Pop3SaslLink final : public Sasl::SaslLink {
  public:
    explicit Pop3SaslLink(Pop3Core& core) : m_core(core) {}

    int16_t SendSaslLine(std::string_view line, std::optional<TraceSecret> secret) override {
        return secret ? m_core.SendSecretMsg(line, *secret) : m_core.SendMsg(line);
    }

    int16_t ReceiveSaslStep(Sasl::ServerStep& step) override {
        const char* reply = m_core.ReceiveMsg();
        if (reply == nullptr) {
            return Pop3Status::kReceiveFailed;
        }
        const std::string_view text(reply);
        if (text.starts_with("+OK")) {
            step = {Sasl::ServerStep::Kind::Success, {}};
        } else if (text == "+" || text.starts_with("+ ")) {
            step = {Sasl::ServerStep::Kind::Challenge, text.substr(text.size() > 1 ? 2 : 1)};
        } else {
            m_core.RecordFailureReply(reply);
            step = {Sasl::ServerStep::Kind::Failure, text};
        }
        return 0;
    }

  private:
    Pop3Core& m_core;
};

}  // namespace

int16_t Pop3Core::ReadCapabilities(std::vector<std::string>& capabilities, bool& listed) {
    capabilities.clear();
    const char* reply = nullptr;
    if (const int16_t status = Exchange("CAPA", reply); status != 0) {
        return status;
    }
    listed = !IsFailureReply(reply);
    while (listed) {
        const char* line = ReceiveLine();
        if (line == nullptr) {
            return Pop3Status::kReceiveFailed;
        }
        if (IsTerminator(line, std::strlen(line))) {
            break;
        }
        capabilities.emplace_back(line);
    }
    return 0;
}

std::optional<Sasl::Mechanism> Pop3Core::ChooseSaslMechanism(int16_t& refusal) {
    const std::optional<Sasl::Mechanism> asked = MechanismOfType(m_AuthType);
    if (asked && !MayRun(*asked, UnderTls())) {
        refusal = Pop3Status::kAuthNeedsTls;
        return std::nullopt;
    }
    if (asked && !HasSecretFor(*asked, m_Password)) {
        refusal = Pop3Status::kPasswordRefused;
        return std::nullopt;
    }
    std::vector<std::string> capabilities;
    bool listed = false;
    if (const int16_t status = ReadCapabilities(capabilities, listed); status != 0) {
        refusal = status;
        return std::nullopt;
    }
    const std::string offered = SaslMechanismsOf(capabilities);
    refusal = Pop3Status::kAuthNotOffered;
    if (!asked) {
        return Sasl::StrongestOffered(offered, ChoiceLimitsFor(m_Password, UnderTls()));
    }
    if (listed && !Sasl::IsOffered(offered, *asked)) {
        return std::nullopt;
    }
    return asked;
}

int16_t Pop3Core::LoginWithSasl() {
    int16_t refusal = 0;
    const std::optional<Sasl::Mechanism> mechanism = ChooseSaslMechanism(refusal);
    if (!mechanism) {
        return ShowFailure(refusal);
    }
    Sasl::SaslClient client(*mechanism, SaslCredentials(*mechanism, m_UserID, m_Password));
    Pop3SaslLink link(*this);
    const Sasl::ExchangeResult result = Sasl::RunLineExchange(client, "AUTH", kAuthLineLimit, link);
    switch (result.outcome) {
        case Sasl::Outcome::Authenticated:
            return 0;
        case Sasl::Outcome::LinkFailed:
            return ShowFailure(result.linkStatus);
        case Sasl::Outcome::Refused:
            return ShowFailure(Pop3Status::kPasswordRefused);
        case Sasl::Outcome::ClientFailed:
            break;
    }
    switch (client.failure()) {
        case Sasl::Failure::ServerNotProven:
            return ShowFailure(Pop3Status::kServerNotProven);
        case Sasl::Failure::TokenRefused:
            m_LastErrorText = CString(client.ServerErrorText().c_str());
            return ShowFailure(Pop3Status::kTokenRefused);
        default:
            return ShowFailure(Pop3Status::kPasswordRefused);
    }
}

}  // namespace Korvel
