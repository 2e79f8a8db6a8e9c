// The client side of SASL (RFC 4422), written once for SMTP, POP3 and IMAP: the
// mechanisms PLAIN (RFC 4616), LOGIN, CRAM-MD5 (RFC 2195), SCRAM-SHA-1 and
// SCRAM-SHA-256 (RFC 5802, RFC 7677; no channel binding), XOAUTH2 (the form the
// large providers take: "user=" U ^A "auth=Bearer " T ^A ^A) and OAUTHBEARER
// (RFC 7628).
//
// A SaslClient knows nothing of the protocol around it: the engine sends the
// command with the mechanism's name and InitialResponse(), passes the Base64 text
// of each server challenge to Answer() and sends the line it returns, and on the
// server's success asks AcceptSuccess() whether to believe it (SCRAM believes only
// a server that proved it knows the password). Every line the engine sends in an
// exchange carries a secret or a proof and is masked in the trace.
//
// Failures the client finds itself: a challenge that is not Base64 or not what the
// mechanism expects, a SCRAM server nonce that does not extend ours, an iteration
// count outside 1 .. kScramIterationLimit, a server signature that does not match;
// an OAuth error challenge is acknowledged as RFC 7628 section 3.2.3 says and its
// JSON kept for the host. Answer() then returns the cancel "*" (or the
// acknowledgement) and failure() says why.
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace Korvel::Sasl {

/// The mechanisms, weakest first.
enum class Mechanism {
    Login,
    Plain,
    CramMd5,
    ScramSha1,
    ScramSha256,
    XOAuth2,
    OAuthBearer,
};

/// The registered name ("SCRAM-SHA-256").
std::string_view NameOf(Mechanism mechanism);
/// The mechanism whose name is `name` (any case), if this module has it.
std::optional<Mechanism> MechanismNamed(std::string_view name);
/// True for the mechanisms that hand the secret itself to the server (PLAIN, LOGIN,
/// XOAUTH2, OAUTHBEARER): they go only over TLS unless the host allows otherwise.
bool RevealsSecret(Mechanism mechanism);
/// True for XOAUTH2 and OAUTHBEARER, whose secret is an access token.
bool UsesToken(Mechanism mechanism);
/// True when `offered` (mechanism names separated by blanks, as EHLO's AUTH line,
/// POP3's "SASL" capability and IMAP's "AUTH=" capabilities give them) names
/// `mechanism`.
bool IsOffered(std::string_view offered, Mechanism mechanism);

/// What an automatic choice may use.
struct ChoiceLimits {
    bool havePassword = false;
    bool haveToken = false;
    /// The connection is under TLS, or the host allows secrets in the clear.
    bool mayRevealSecret = false;
};

/// The strongest mechanism in `offered` that the limits allow: with a token,
/// OAUTHBEARER then XOAUTH2; with a password, SCRAM-SHA-256, SCRAM-SHA-1, CRAM-MD5,
/// PLAIN, LOGIN.
std::optional<Mechanism> StrongestOffered(std::string_view offered, const ChoiceLimits& limits);

/// Why an exchange failed on the client's side.
enum class Failure {
    None,
    /// A challenge that is not Base64, or not what the mechanism expects.
    BadChallenge,
    /// SCRAM: the server's signature did not match, or it claimed success without one.
    ServerNotProven,
    /// SCRAM: the server sent "e=..." (the text is in ServerErrorText()).
    ServerError,
    /// OAUTHBEARER / XOAUTH2: the server refused the token with an error JSON.
    TokenRefused,
    /// No random bytes could be had for a nonce.
    NoRandom,
};

/// A SCRAM server asking for more iterations than this is refused (a hostile
/// server could otherwise keep the client busy for as long as it likes).
inline constexpr unsigned kScramIterationLimit = 1000000;
/// Bytes of randomness in a SCRAM client nonce (Base64-encoded on the wire).
inline constexpr std::size_t kScramNonceBytes = 18;

/// What the mechanisms need. Texts are bytes as they go on the wire.
struct Credentials {
    std::string user;
    std::string password;
    std::string token;
};

class MechanismState;

/// One exchange of one mechanism.
class SaslClient {
  public:
    /// `nonce`: the SCRAM client nonce; empty draws kScramNonceBytes random bytes.
    SaslClient(Mechanism mechanism, Credentials credentials, std::string nonce = {});
    ~SaslClient();
    SaslClient(const SaslClient&) = delete;
    SaslClient& operator=(const SaslClient&) = delete;

    Mechanism mechanism() const { return m_mechanism; }
    /// The initial response in Base64 ("=" for one that is empty, RFC 4954 and
    /// 5034), or nothing for LOGIN and CRAM-MD5, which begin with a challenge.
    /// Nothing too when it cannot be made (failure() says why).
    std::optional<std::string> InitialResponse();
    /// The initial response could not go with the command: the first (empty)
    /// challenge gets it instead.
    void DeferInitialResponse();
    /// The line that answers a challenge whose Base64 text is `challenge` (the
    /// empty text is an empty challenge): the Base64 of the response ("" for an
    /// empty one), or "*" (cancel) when the client refuses to go on.
    std::string Answer(std::string_view challenge);
    /// Whether a success reply from the server is to be believed. `additional`: the
    /// Base64 of data the success carried (RFC 4422 section 5), if any. SCRAM:
    /// only when the server signature was seen and matched.
    bool AcceptSuccess(std::optional<std::string_view> additional = std::nullopt);

    Failure failure() const { return m_failure; }
    /// The server's own error text: the OAuth error JSON, or SCRAM's "e=" value.
    const std::string& ServerErrorText() const { return m_serverError; }

  private:
    std::string Fail(Failure failure);

    Mechanism m_mechanism;
    Credentials m_credentials;
    std::unique_ptr<MechanismState> m_state;
    Failure m_failure = Failure::None;
    std::string m_serverError;
    int m_challenges = 0;
};

/// Tests only: while one lives, a SaslClient made without a nonce of its own uses
/// `nonce` instead of random bytes, so that a scripted server can expect exact
/// bytes. Not for concurrent use.
class ScopedTestNonce {
  public:
    explicit ScopedTestNonce(std::string nonce);
    ~ScopedTestNonce();
    ScopedTestNonce(const ScopedTestNonce&) = delete;
    ScopedTestNonce& operator=(const ScopedTestNonce&) = delete;
};

/// The Base64 of `bytes` on one line, padded.
std::string EncodeBase64(std::string_view bytes);
/// Strict Base64 (RFC 4648 section 4, padding required): nothing for any other byte
/// or a bad length.
std::optional<std::string> DecodeBase64(std::string_view text);

}  // namespace Korvel::Sasl
