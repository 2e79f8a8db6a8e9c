// The sign-in cases the SASL integration tests of Smtp, Pop3 and Imap4 share:
// each mechanism against the real servers with the right and with a wrong secret.
// The access token for the first test user is the one mail-servers.sh made for its
// token-introspection server.
#pragma once

#include <string>

#include "support/MailServers.h"

namespace Korvel::Test {

struct SaslSignInCase {
    const char* name;
    const char* mechanism;  // IMAP's name; the tests map it to their AuthType
    bool usesToken;
};

inline constexpr SaslSignInCase kSaslSignInCases[] = {
    {"Plain", "PLAIN", false},
    {"ScramSha1", "SCRAM-SHA-1", false},
    {"ScramSha256", "SCRAM-SHA-256", false},
    {"XOAuth2", "XOAUTH2", true},
    {"OAuthBearer", "OAUTHBEARER", true},
};

/// The token the introspection server takes for the first test user.
inline std::string OAuthToken() {
    return MailServers::Value("KORVEL_OAUTH2_TOKEN");
}

}  // namespace Korvel::Test
