// The SASL client against made-up challenges: the first byte picks the mechanism,
// the rest is split at newlines into challenges (Base64 text as a server sends
// it, and the same bytes encoded, so that both the decoder and the mechanisms'
// parsers see them). The answers must be Base64 or the cancel "*", and a client
// that failed must never believe a success.
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz/FuzzInput.h"
#include "sasl/Sasl.h"

namespace {

constexpr std::array<Korvel::Sasl::Mechanism, 7> kMechanisms{
    Korvel::Sasl::Mechanism::Login,       Korvel::Sasl::Mechanism::Plain,
    Korvel::Sasl::Mechanism::CramMd5,     Korvel::Sasl::Mechanism::ScramSha1,
    Korvel::Sasl::Mechanism::ScramSha256, Korvel::Sasl::Mechanism::XOAuth2,
    Korvel::Sasl::Mechanism::OAuthBearer,
};

bool IsBase64OrCancel(const std::string& line) {
    return line == "*" || Korvel::Sasl::DecodeBase64(line).has_value();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) {
        return 0;
    }
    const Korvel::Sasl::Mechanism mechanism = kMechanisms[data[0] % kMechanisms.size()];
    const bool encode = (data[0] & 0x80U) != 0;
    Korvel::Sasl::SaslClient client(mechanism, {"user", "pencil", "token"}, "nonce");
    (void)client.InitialResponse();
    std::string_view rest(reinterpret_cast<const char*>(data + 1), size - 1);
    while (!rest.empty()) {
        const std::size_t end = std::min(rest.find('\n'), rest.size());
        const std::string_view piece = rest.substr(0, end);
        const std::string challenge =
            encode ? Korvel::Sasl::EncodeBase64(piece) : std::string(piece);
        Korvel::Fuzz::Check(IsBase64OrCancel(client.Answer(challenge)));
        rest.remove_prefix(std::min(end + 1, rest.size()));
    }
    const bool failed = client.failure() != Korvel::Sasl::Failure::None;
    const bool believed = client.AcceptSuccess();
    Korvel::Fuzz::Check(!(failed && believed));
    return 0;
}
