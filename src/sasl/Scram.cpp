// SCRAM's messages and keys (RFC 5802 sections 3 and 5).
#include "sasl/Scram.h"

#include <charconv>
#include <cstddef>

#include "sasl/Sasl.h"

namespace Korvel::Sasl {

namespace {

constexpr std::string_view kGs2Header = "n,,";
/// "c=" with the Base64 of the GS2 header "n,,".
constexpr std::string_view kChannelBinding = "c=biws";

/// The value of attribute `name` ("r", "s", "i") in a comma-separated message, if
/// present.
std::optional<std::string_view> AttributeOf(std::string_view message, char name) {
    std::size_t at = 0;
    while (at <= message.size()) {
        std::size_t end = message.find(',', at);
        if (end == std::string_view::npos) {
            end = message.size();
        }
        const std::string_view field = message.substr(at, end - at);
        if (field.size() >= 2 && field[0] == name && field[1] == '=') {
            return field.substr(2);
        }
        at = end + 1;
    }
    return std::nullopt;
}

std::string Xor(std::string left, std::string_view right) {
    for (std::size_t i = 0; i < left.size() && i < right.size(); ++i) {
        left[i] = static_cast<char>(left[i] ^ right[i]);
    }
    return left;
}

/// Constant-time equality: the server signature is compared without revealing
/// where it first differs.
bool SameBytes(std::string_view left, std::string_view right) {
    if (left.size() != right.size()) {
        return false;
    }
    unsigned char difference = 0;
    for (std::size_t i = 0; i < left.size(); ++i) {
        difference |= static_cast<unsigned char>(left[i] ^ right[i]);
    }
    return difference == 0;
}

}  // namespace

std::string EscapeSaslName(std::string_view name) {
    std::string out;
    out.reserve(name.size());
    for (const char c : name) {
        if (c == '=') {
            out += "=3D";
        } else if (c == ',') {
            out += "=2C";
        } else {
            out += c;
        }
    }
    return out;
}

ScramExchange::ScramExchange(Platform::HashKind hash, std::string user, std::string password,
                             std::string nonce)
    : m_hash(hash),
      m_user(std::move(user)),
      m_password(std::move(password)),
      m_nonce(std::move(nonce)) {}

std::string ScramExchange::ClientFirst() const {
    return std::string(kGs2Header) + "n=" + EscapeSaslName(m_user) + ",r=" + m_nonce;
}

ScramExchange::Step ScramExchange::ClientFinal(std::string_view serverFirst,
                                               std::string& clientFinal) {
    if (serverFirst.starts_with("m=")) {
        return Step::Malformed;  // a mandatory extension this client does not know
    }
    const auto nonce = AttributeOf(serverFirst, 'r');
    const auto salt64 = AttributeOf(serverFirst, 's');
    const auto count = AttributeOf(serverFirst, 'i');
    if (!nonce || !salt64 || !count) {
        return Step::Malformed;
    }
    if (nonce->size() <= m_nonce.size() || !nonce->starts_with(m_nonce)) {
        return Step::NonceMismatch;
    }
    const std::optional<std::string> salt = DecodeBase64(*salt64);
    unsigned iterations = 0;
    const auto parsed = std::from_chars(count->data(), count->data() + count->size(), iterations);
    if (!salt || parsed.ec != std::errc{} || parsed.ptr != count->data() + count->size()) {
        return Step::Malformed;
    }
    if (iterations == 0 || iterations > kScramIterationLimit) {
        return Step::Iterations;
    }
    const std::string salted = Platform::SaltedPassword(m_hash, m_password, *salt, iterations);
    const std::string clientKey = Platform::HmacOf(m_hash, salted, "Client Key");
    const std::string storedKey = Platform::HashOf(m_hash, clientKey);
    const std::string withoutProof = std::string(kChannelBinding) + ",r=" + std::string(*nonce);
    const std::string authMessage = ClientFirst().substr(kGs2Header.size()) + "," +
                                    std::string(serverFirst) + "," + withoutProof;
    const std::string clientSignature = Platform::HmacOf(m_hash, storedKey, authMessage);
    const std::string serverKey = Platform::HmacOf(m_hash, salted, "Server Key");
    m_serverSignature = Platform::HmacOf(m_hash, serverKey, authMessage);
    clientFinal = withoutProof + ",p=" + EncodeBase64(Xor(clientKey, clientSignature));
    return Step::Ok;
}

ScramExchange::Step ScramExchange::CheckServerFinal(std::string_view serverFinal,
                                                    std::string& error) {
    if (const auto failure = AttributeOf(serverFinal, 'e')) {
        error.assign(*failure);
        return Step::ServerError;
    }
    const auto verifier = AttributeOf(serverFinal, 'v');
    const std::optional<std::string> signature = verifier ? DecodeBase64(*verifier) : std::nullopt;
    if (m_serverSignature.empty() || !signature || !SameBytes(*signature, m_serverSignature)) {
        return Step::NotProven;
    }
    m_proven = true;
    return Step::Ok;
}

}  // namespace Korvel::Sasl
