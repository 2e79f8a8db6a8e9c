// IMAP AUTHENTICATE against the real Dovecot over implicit TLS: PLAIN, SCRAM-SHA-1
// and SCRAM-SHA-256 from its password file, XOAUTH2 and OAUTHBEARER through its
// oauth2 passdb and the token-introspection server; each works with the right
// secret and fails with a wrong one, and the trace holds neither.
#include <korvel/Imap4.h>

#include <gtest/gtest.h>

#include <string>

#include "support/SaslCases.h"
#include "support/TlsSessionFixture.h"

namespace Korvel::Test {
namespace {

class Imap4Sasl : public TlsSessionFixture<Imap4>,
                  public testing::WithParamInterface<SaslSignInCase> {
  protected:
    void SetUp() override {
        TlsSessionFixture::SetUp();
        if (IsSkipped() || HasFailure()) {
            return;
        }
        Aim(tkSecurityTlsOnConnect, MailServers::ImapHost(), MailServers::Tls().imapsPort);
        imap.SetUserID(MailServers::User(0).name);
    }
    Imap4& imap = component;
};

TEST_P(Imap4Sasl, SignsInWithTheRightSecret) {
    GiveSecret(imap, GetParam(), true);
    ASSERT_EQ(imap.Connect(), 0) << imap.LastErrorText().value_or("");
    EXPECT_EQ(imap.Authenticate(GetParam().mechanism), 0) << imap.LastErrorText().value_or("");
    EXPECT_EQ(imap.SelectMailBox(), 0);
    EXPECT_EQ(imap.LogOut(), 0);
    const std::string text = Trace();
    EXPECT_EQ(text.find(MailServers::User(0).password), std::string::npos);
    EXPECT_EQ(text.find(OAuthToken()), std::string::npos);
}

TEST_P(Imap4Sasl, FailsWithAWrongSecret) {
    GiveSecret(imap, GetParam(), false);
    ASSERT_EQ(imap.Connect(), 0) << imap.LastErrorText().value_or("");
    const int16_t status = imap.Authenticate(GetParam().mechanism);
    EXPECT_EQ(status, GetParam().usesToken ? 2114 : 2013) << imap.LastErrorText().value_or("");
    if (GetParam().usesToken) {
        EXPECT_NE(imap.LastErrorText().value_or("").find("\"status\""), std::string::npos)
            << imap.LastErrorText().value_or("");
    }
    EXPECT_NE(imap.SelectMailBox(), 0) << "not signed in";
    EXPECT_EQ(imap.LogOut(), 0);
}

INSTANTIATE_TEST_SUITE_P(Dovecot, Imap4Sasl, testing::ValuesIn(kSaslSignInCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace Korvel::Test
