// The sign-in cases the SASL integration tests of Smtp, Pop3 and Imap4 share:
// each mechanism against the real servers with the right and with a wrong secret.
// The access token for the first test user is the one mail-servers.sh made for its
// token-introspection server.
#pragma once

#include <korvel/SmtpValues.h>
#include <korvel/Values.h>

#include <string>

#include "support/MailServers.h"

namespace Korvel::Test {

/// The token the introspection server takes for the first test user.
inline std::string OAuthToken() {
    return MailServers::Value("KORVEL_OAUTH2_TOKEN");
}

struct SaslSignInCase {
    const char* name;
    const char* mechanism;  // the name Imap4::Authenticate takes
    SmtpAuthTypeValues smtpType;
    PopAuthTypeValues pop3Type;
    bool usesToken;
};

inline constexpr SaslSignInCase kSaslSignInCases[] = {
    {"Plain", "PLAIN", tkSmtpAuthPlain, tkAuthSaslPlain, false},
    {"ScramSha1", "SCRAM-SHA-1", tkSmtpAuthScramSha1, tkAuthScramSha1, false},
    {"ScramSha256", "SCRAM-SHA-256", tkSmtpAuthScramSha256, tkAuthScramSha256, false},
    {"XOAuth2", "XOAUTH2", tkSmtpAuthXOAuth2, tkAuthXOAuth2, true},
    {"OAuthBearer", "OAUTHBEARER", tkSmtpAuthOAuthBearer, tkAuthOAuthBearer, true},
};

/// Gives `component` the right or a wrong secret of `c`'s mechanism.
template <typename Component>
void GiveSecret(Component& component, const SaslSignInCase& c, bool right) {
    if (c.usesToken) {
        component.SetAccessToken(right ? OAuthToken() : "korvel-not-a-token");
    } else {
        component.SetPassword(right ? MailServers::User(0).password : "not-the-password");
    }
}

}  // namespace Korvel::Test
