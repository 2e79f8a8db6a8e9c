// The SASL exchanges the scripted-server tests of the three engines play, in
// Base64 as they go on the wire: RFC 7677's SCRAM-SHA-256 example (user "user",
// password "pencil", client nonce "rOprNGfwEbeRWgbNEkqO"), a forged server
// signature, and the OAuth 2.0 initial responses for user "user" and token
// "tok-123" with an error JSON.
#pragma once

namespace Korvel::Test::SaslWire {

inline constexpr const char* kScramNonce = "rOprNGfwEbeRWgbNEkqO";
inline constexpr const char* kScramClientFirst = "biwsbj11c2VyLHI9ck9wck5HZndFYmVSV2diTkVrcU8=";
inline constexpr const char* kScramServerFirst =
    "cj1yT3ByTkdmd0ViZVJXZ2JORWtxTyVodllEcFdVYTJSYVRDQWZ1eEZJbGopaE5sRiRrMCxzPVcyMlphSjBTTlk3c2"
    "9Fc1VFamI2Z1E9PSxpPTQwOTY=";
inline constexpr const char* kScramClientFinal =
    "Yz1iaXdzLHI9ck9wck5HZndFYmVSV2diTkVrcU8laHZZRHBXVWEyUmFUQ0FmdXhGSWxqKWhObEYkazAscD1kSHpiWm"
    "FwV0lrNGpVaE4rVXRlOXl0YWc5empmTUhnc3FtbWl6N0FuZFZRPQ==";
inline constexpr const char* kScramServerFinal =
    "dj02cnJpVFJCaTIzV3BSUi93dHVwK21NaFVaVW4vZEI1bkxUSlJzamw5NUc0PQ==";
/// The server final message with one character of the signature changed.
inline constexpr const char* kScramForgedServerFinal =
    "dj03cnJpVFJCaTIzV3BSUi93dHVwK21NaFVaVW4vZEI1bkxUSlJzamw5NUc0PQ==";

inline constexpr const char* kOAuthBearerInitial = "bixhPXVzZXIsAWF1dGg9QmVhcmVyIHRvay0xMjMBAQ==";
inline constexpr const char* kXOAuth2Initial = "dXNlcj11c2VyAWF1dGg9QmVhcmVyIHRvay0xMjMBAQ==";
inline constexpr const char* kOAuthErrorJson = R"({"status":"invalid_token","scope":"mail"})";
inline constexpr const char* kOAuthErrorChallenge =
    "eyJzdGF0dXMiOiJpbnZhbGlkX3Rva2VuIiwic2NvcGUiOiJtYWlsIn0=";
/// "user" NUL "user" NUL "pencil".
inline constexpr const char* kPlainInitial = "dXNlcgB1c2VyAHBlbmNpbA==";

}  // namespace Korvel::Test::SaslWire
