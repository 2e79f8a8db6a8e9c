// The line-protocol SASL exchange of SaslExchange.h.
#include "sasl/SaslExchange.h"

#include <string>

namespace Korvel::Sasl {

namespace {

/// A server that keeps on challenging gets the cancel after this many rounds;
/// no mechanism here needs more than three.
constexpr int kChallengeLimit = 8;

/// Whether the answer to challenge `index` carries a secret: all do but LOGIN's
/// first, the user name.
bool AnswerIsSecret(Mechanism mechanism, int index) {
    return !(mechanism == Mechanism::Login && index == 0);
}

}  // namespace

ExchangeResult RunLineExchange(SaslClient& client, std::string_view command, std::size_t lineLimit,
                               SaslLink& link) {
    std::string line(command);
    line += ' ';
    line += NameOf(client.mechanism());
    std::optional<TraceSecret> secret;
    if (const std::optional<std::string> initial = client.InitialResponse()) {
        if (line.size() + 1 + initial->size() <= lineLimit) {
            line += ' ';
            secret = TraceSecret::After(line.size());
            line += *initial;
        } else {
            client.DeferInitialResponse();
        }
    }
    if (client.failure() != Failure::None) {
        return {Outcome::ClientFailed, 0};
    }
    if (const int16_t sent = link.SendSaslLine(line, secret); sent != 0) {
        return {Outcome::LinkFailed, sent};
    }
    bool cancelled = false;
    for (int round = 0;; ++round) {
        ServerStep step;
        if (const int16_t received = link.ReceiveSaslStep(step); received != 0) {
            return {Outcome::LinkFailed, received};
        }
        if (step.kind == ServerStep::Kind::Success) {
            const bool believed = client.AcceptSuccess(
                step.text.empty() ? std::nullopt : std::optional<std::string_view>(step.text));
            return {believed ? Outcome::Authenticated : Outcome::ClientFailed, 0};
        }
        if (step.kind == ServerStep::Kind::Failure) {
            return {client.failure() != Failure::None ? Outcome::ClientFailed : Outcome::Refused,
                    0};
        }
        if (cancelled) {
            // A server that challenges after the cancel is not followed further.
            return {Outcome::ClientFailed, 0};
        }
        const std::string answer = round < kChallengeLimit ? client.Answer(step.text) : "*";
        cancelled = answer == "*";
        const std::optional<TraceSecret> mask =
            AnswerIsSecret(client.mechanism(), round) && !cancelled
                ? std::optional<TraceSecret>(TraceSecret::WholeLine())
                : std::nullopt;
        if (const int16_t sent = link.SendSaslLine(answer, mask); sent != 0) {
            return {Outcome::LinkFailed, sent};
        }
    }
}

}  // namespace Korvel::Sasl
