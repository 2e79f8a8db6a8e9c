// The exchange of a line protocol's SASL command (SMTP AUTH of RFC 4954, POP3 AUTH
// of RFC 5034): "AUTH mechanism [initial-response]", then one line per server
// challenge, until the server's success or failure reply. The engine supplies
// the line transport and says how its replies read (SaslLink); the mechanism is a
// SaslClient. IMAP's AUTHENTICATE runs inside the IMAP command exchange instead.
//
// Trace: the initial response is masked after the command's name, every answer
// line but LOGIN's user name is masked whole.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include "foundation/Trace.h"
#include "sasl/Sasl.h"

namespace Korvel::Sasl {

/// One reply of the server during the exchange.
struct ServerStep {
    enum class Kind { Challenge, Success, Failure };
    Kind kind = Kind::Failure;
    /// Challenge: its Base64 text. Success: data it carried (empty: none).
    std::string_view text;
};

/// What an engine gives the exchange.
class SaslLink {
  public:
    virtual ~SaslLink() = default;
    /// Sends `line` and CR LF, the trace masking `secret` when given. 0 or the
    /// engine's send-failure status.
    virtual int16_t SendSaslLine(std::string_view line, std::optional<TraceSecret> secret) = 0;
    /// Reads one reply into `step` (its text stays valid until the next call). 0
    /// or the engine's receive-failure status.
    virtual int16_t ReceiveSaslStep(ServerStep& step) = 0;
};

/// How an exchange ended.
enum class Outcome {
    /// The server said success and the client believes it.
    Authenticated,
    /// The server refused (the client had nothing against the exchange).
    Refused,
    /// The client refused or doubted the server: SaslClient::failure() says why.
    ClientFailed,
    /// The link failed: `linkStatus` holds the engine's status.
    LinkFailed,
};

struct ExchangeResult {
    Outcome outcome = Outcome::Refused;
    int16_t linkStatus = 0;
};

/// Runs `client`'s exchange: "<command> <NAME>[ <initial>]", then the answers.
/// The initial response goes on the command line only while the line (without
/// CR LF) stays within `lineLimit` bytes (POP3: 255, RFC 5034 section 4); a
/// longer one is sent as the answer to the server's empty challenge.
ExchangeResult RunLineExchange(SaslClient& client, std::string_view command, std::size_t lineLimit,
                               SaslLink& link);

}  // namespace Korvel::Sasl
