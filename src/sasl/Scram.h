// SCRAM (RFC 5802, RFC 7677) without channel binding: the client-first message,
// the proof for the server-first message, and the check of the server-final one.
// Used by SaslClient; the unit tests drive it with the RFCs' example exchanges.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/Crypto.h"

namespace Korvel::Sasl {

/// Escapes a user name for "n=" and "a=": "=" as "=3D", "," as "=2C".
std::string EscapeSaslName(std::string_view name);

class ScramExchange {
  public:
    enum class Step { Ok, Malformed, NonceMismatch, Iterations, ServerError, NotProven };

    ScramExchange(Platform::HashKind hash, std::string user, std::string password,
                  std::string nonce);

    /// "n,," followed by the client-first-message-bare.
    std::string ClientFirst() const;
    /// The client-final message for `serverFirst`, in `clientFinal`.
    Step ClientFinal(std::string_view serverFirst, std::string& clientFinal);
    /// Checks the server-final message; "e=" gives ServerError with its value in
    /// `error`.
    Step CheckServerFinal(std::string_view serverFinal, std::string& error);
    /// True once CheckServerFinal found the signature right.
    bool ServerProven() const { return m_proven; }

  private:
    Platform::HashKind m_hash;
    std::string m_user;
    std::string m_password;
    std::string m_nonce;
    std::string m_serverSignature;
    bool m_proven = false;
};

}  // namespace Korvel::Sasl
