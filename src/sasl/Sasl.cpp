// The SASL mechanisms of Sasl.h, their names, the automatic choice and strict
// Base64.
#include "sasl/Sasl.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <utility>

#include "codec/CUtil.h"
#include "sasl/Scram.h"

namespace Korvel::Sasl {

namespace {

struct NamedMechanism {
    Mechanism mechanism;
    std::string_view name;
};

constexpr std::array<NamedMechanism, 7> kNames{{
    {Mechanism::Login, "LOGIN"},
    {Mechanism::Plain, "PLAIN"},
    {Mechanism::CramMd5, "CRAM-MD5"},
    {Mechanism::ScramSha1, "SCRAM-SHA-1"},
    {Mechanism::ScramSha256, "SCRAM-SHA-256"},
    {Mechanism::XOAuth2, "XOAUTH2"},
    {Mechanism::OAuthBearer, "OAUTHBEARER"},
}};

/// The automatic choice's order of preference.
constexpr std::array<Mechanism, 7> kPreference{
    Mechanism::OAuthBearer, Mechanism::XOAuth2, Mechanism::ScramSha256, Mechanism::ScramSha1,
    Mechanism::CramMd5,     Mechanism::Plain,   Mechanism::Login,
};

/// CRAM-MD5's digest in hexadecimal, and its terminator.
constexpr std::size_t kCramDigestSize = 33;
/// The RFC 7628 section 3.2.3 acknowledgement of an error challenge: one ^A.
constexpr std::string_view kOAuthAcknowledgement = "\x01";
constexpr std::string_view kCancel = "*";

bool SameName(std::string_view left, std::string_view right) {
    return left.size() == right.size() &&
           std::equal(left.begin(), left.end(), right.begin(), [](char a, char b) {
               return std::toupper(static_cast<unsigned char>(a)) ==
                      std::toupper(static_cast<unsigned char>(b));
           });
}

int Base64Value(char c) {
    if (c >= 'A' && c <= 'Z') {
        return c - 'A';
    }
    if (c >= 'a' && c <= 'z') {
        return c - 'a' + 26;
    }
    if (c >= '0' && c <= '9') {
        return c - '0' + 52;
    }
    if (c == '+') {
        return 62;
    }
    return c == '/' ? 63 : -1;
}

/// The nonce a ScopedTestNonce set, if one lives.
std::optional<std::string>& TestNonce() {
    static std::optional<std::string> nonce;
    return nonce;
}

bool IsScram(Mechanism mechanism) {
    return mechanism == Mechanism::ScramSha1 || mechanism == Mechanism::ScramSha256;
}

bool HasInitialResponse(Mechanism mechanism) {
    return mechanism != Mechanism::Login && mechanism != Mechanism::CramMd5;
}

}  // namespace

class MechanismState {
  public:
    std::optional<ScramExchange> scram;
    bool initialGiven = false;
};

std::string_view NameOf(Mechanism mechanism) {
    for (const NamedMechanism& entry : kNames) {
        if (entry.mechanism == mechanism) {
            return entry.name;
        }
    }
    return {};
}

std::optional<Mechanism> MechanismNamed(std::string_view name) {
    for (const NamedMechanism& entry : kNames) {
        if (SameName(entry.name, name)) {
            return entry.mechanism;
        }
    }
    return std::nullopt;
}

bool RevealsSecret(Mechanism mechanism) {
    return mechanism == Mechanism::Plain || mechanism == Mechanism::Login || UsesToken(mechanism);
}

bool UsesToken(Mechanism mechanism) {
    return mechanism == Mechanism::XOAuth2 || mechanism == Mechanism::OAuthBearer;
}

bool IsOffered(std::string_view offered, Mechanism mechanism) {
    std::size_t at = 0;
    while (at < offered.size()) {
        const std::size_t start = offered.find_first_not_of(' ', at);
        if (start == std::string_view::npos) {
            break;
        }
        const std::size_t end = std::min(offered.find(' ', start), offered.size());
        if (SameName(offered.substr(start, end - start), NameOf(mechanism))) {
            return true;
        }
        at = end;
    }
    return false;
}

std::optional<Mechanism> StrongestOffered(std::string_view offered, const ChoiceLimits& limits) {
    for (const Mechanism mechanism : kPreference) {
        const bool haveSecret = UsesToken(mechanism) ? limits.haveToken : limits.havePassword;
        const bool allowed = !RevealsSecret(mechanism) || limits.mayRevealSecret;
        if (haveSecret && allowed && IsOffered(offered, mechanism)) {
            return mechanism;
        }
    }
    return std::nullopt;
}

SaslClient::SaslClient(Mechanism mechanism, Credentials credentials, std::string nonce)
    : m_mechanism(mechanism),
      m_credentials(std::move(credentials)),
      m_state(std::make_unique<MechanismState>()) {
    if (!IsScram(mechanism)) {
        return;
    }
    if (nonce.empty() && TestNonce()) {
        nonce = *TestNonce();
    }
    if (nonce.empty()) {
        const std::optional<std::string> random = Platform::RandomBytes(kScramNonceBytes);
        if (!random) {
            m_failure = Failure::NoRandom;
            return;
        }
        nonce = EncodeBase64(*random);
    }
    const Platform::HashKind hash =
        mechanism == Mechanism::ScramSha1 ? Platform::HashKind::Sha1 : Platform::HashKind::Sha256;
    m_state->scram.emplace(hash, m_credentials.user, m_credentials.password, std::move(nonce));
}

SaslClient::~SaslClient() = default;

std::string SaslClient::Fail(Failure failure) {
    m_failure = failure;
    return std::string(kCancel);
}

std::optional<std::string> SaslClient::InitialResponse() {
    if (!HasInitialResponse(m_mechanism) || m_failure != Failure::None) {
        return std::nullopt;
    }
    m_state->initialGiven = true;
    const Credentials& c = m_credentials;
    std::string message;
    switch (m_mechanism) {
        case Mechanism::Plain:
            // The authorisation identity is the user name itself.
            message = c.user + '\0' + c.user + '\0' + c.password;
            break;
        case Mechanism::XOAuth2:
            message = "user=" + c.user + "\x01" + "auth=Bearer " + c.token + "\x01\x01";
            break;
        case Mechanism::OAuthBearer:
            message =
                "n,a=" + EscapeSaslName(c.user) + ",\x01" + "auth=Bearer " + c.token + "\x01\x01";
            break;
        default:
            message = m_state->scram->ClientFirst();
            break;
    }
    return message.empty() ? std::string("=") : EncodeBase64(message);
}

void SaslClient::DeferInitialResponse() {
    m_state->initialGiven = false;
}

std::string SaslClient::Answer(std::string_view challenge) {
    if (m_failure != Failure::None) {
        return std::string(kCancel);
    }
    if (HasInitialResponse(m_mechanism) && !m_state->initialGiven) {
        // The protocol had no room for the initial response: the server asks for
        // it with an empty challenge (RFC 4422 section 5).
        std::optional<std::string> initial = InitialResponse();
        return initial && *initial != "=" ? *initial : std::string();
    }
    const int index = m_challenges++;
    const Credentials& c = m_credentials;
    if (m_mechanism == Mechanism::Login) {
        // The prompts ("Username:", "Password:") are not looked at: servers word
        // them as they like, some not even in Base64.
        return index > 1 ? Fail(Failure::BadChallenge)
                         : EncodeBase64(index == 0 ? c.user : c.password);
    }
    const std::optional<std::string> decoded = DecodeBase64(challenge);
    if (!decoded) {
        return Fail(Failure::BadChallenge);
    }
    switch (m_mechanism) {
        case Mechanism::CramMd5: {
            if (index > 0) {
                return Fail(Failure::BadChallenge);
            }
            std::array<char, kCramDigestSize> digest{};
            CUtil::CramMD5(decoded->data(), static_cast<int>(decoded->size()), c.password.data(),
                           static_cast<int>(c.password.size()), digest.data());
            return EncodeBase64(c.user + " " + digest.data());
        }
        case Mechanism::XOAuth2:
        case Mechanism::OAuthBearer:
            // The only challenge after the initial response is the error JSON; it is
            // acknowledged so that the server can give its failure reply.
            m_serverError = *decoded;
            m_failure = Failure::TokenRefused;
            return m_mechanism == Mechanism::XOAuth2 ? std::string()
                                                     : EncodeBase64(kOAuthAcknowledgement);
        case Mechanism::Plain:
            return Fail(Failure::BadChallenge);
        default:
            break;
    }
    ScramExchange& scram = *m_state->scram;
    if (index == 0) {
        std::string clientFinal;
        switch (scram.ClientFinal(*decoded, clientFinal)) {
            case ScramExchange::Step::Ok:
                return EncodeBase64(clientFinal);
            default:
                return Fail(Failure::BadChallenge);
        }
    }
    if (index == 1 && !scram.ServerProven()) {
        switch (scram.CheckServerFinal(*decoded, m_serverError)) {
            case ScramExchange::Step::Ok:
                return std::string();
            case ScramExchange::Step::ServerError:
                return Fail(Failure::ServerError);
            default:
                return Fail(Failure::ServerNotProven);
        }
    }
    return Fail(Failure::BadChallenge);
}

bool SaslClient::AcceptSuccess(std::optional<std::string_view> additional) {
    if (m_failure != Failure::None) {
        return false;
    }
    if (!IsScram(m_mechanism)) {
        return true;
    }
    ScramExchange& scram = *m_state->scram;
    if (!scram.ServerProven() && additional) {
        const std::optional<std::string> decoded = DecodeBase64(*additional);
        if (decoded) {
            (void)scram.CheckServerFinal(*decoded, m_serverError);
        }
    }
    if (!scram.ServerProven()) {
        m_failure = Failure::ServerNotProven;
        return false;
    }
    return true;
}

ScopedTestNonce::ScopedTestNonce(std::string nonce) {
    TestNonce() = std::move(nonce);
}

ScopedTestNonce::~ScopedTestNonce() {
    TestNonce().reset();
}

std::string EncodeBase64(std::string_view bytes) {
    const int length = static_cast<int>(bytes.size());
    int capacity = CUtil::Base64EncodeGetRequiredLength(length, CUtil::kBase64NoLineBreaks);
    std::string encoded(static_cast<std::size_t>(capacity), '\0');
    if (CUtil::Base64Encode(reinterpret_cast<const unsigned char*>(bytes.data()), length,
                            encoded.data(), &capacity, CUtil::kBase64NoLineBreaks) == 0) {
        return {};
    }
    encoded.resize(static_cast<std::size_t>(capacity));
    return encoded;
}

std::optional<std::string> DecodeBase64(std::string_view text) {
    if (text.size() % 4 != 0) {
        return std::nullopt;
    }
    std::string out;
    out.reserve(text.size() / 4 * 3);
    for (std::size_t at = 0; at < text.size(); at += 4) {
        const bool last = at + 4 == text.size();
        const std::string_view quartet = text.substr(at, 4);
        const std::size_t pad =
            last ? static_cast<std::size_t>(std::count(quartet.begin(), quartet.end(), '=')) : 0;
        if (pad > 2 || (pad > 0 && quartet.find('=') != 4 - pad)) {
            return std::nullopt;
        }
        unsigned value = 0;
        for (std::size_t i = 0; i < 4; ++i) {
            const int digit = i < 4 - pad ? Base64Value(quartet[i]) : 0;
            if (digit < 0) {
                return std::nullopt;
            }
            value = (value << 6U) | static_cast<unsigned>(digit);
        }
        out += static_cast<char>((value >> 16U) & 0xFFU);
        if (pad < 2) {
            out += static_cast<char>((value >> 8U) & 0xFFU);
        }
        if (pad < 1) {
            out += static_cast<char>(value & 0xFFU);
        }
    }
    return out;
}

}  // namespace Korvel::Sasl
