// POP3 AUTH against the real Dovecot over implicit TLS: PLAIN, SCRAM-SHA-1 and
// SCRAM-SHA-256 from its password file, XOAUTH2 and OAUTHBEARER through its oauth2
// passdb and the token-introspection server; each works with the right secret and
// fails with a wrong one; the automatic choice signs in too.
#include <korvel/Pop3.h>

#include <gtest/gtest.h>

#include <string>

#include "support/SaslCases.h"
#include "support/TlsSessionFixture.h"

namespace Korvel::Test {
namespace {

class Pop3Sasl : public TlsSessionFixture<Pop3>,
                 public testing::WithParamInterface<SaslSignInCase> {
  protected:
    void SetUp() override {
        TlsSessionFixture::SetUp();
        if (IsSkipped() || HasFailure()) {
            return;
        }
        Aim(tkSecurityTlsOnConnect, MailServers::Pop3Host(), MailServers::Tls().pop3sPort);
        pop3.SetUserID(MailServers::User(0).name);
    }
    Pop3& pop3 = component;
};

TEST_P(Pop3Sasl, SignsInWithTheRightSecretAndNotWithAWrongOne) {
    const SaslSignInCase& c = GetParam();
    pop3.SetAuthType(c.pop3Type);
    for (const bool right : {true, false}) {
        GiveSecret(pop3, c, right);
        ASSERT_EQ(pop3.Connect(), 0) << pop3.LastErrorText();
        const int16_t status = pop3.Authenticate();
        if (right) {
            EXPECT_EQ(status, 0) << pop3.LastErrorText();
        } else {
            EXPECT_EQ(status, c.usesToken ? 1214 : 1124) << pop3.LastErrorText();
        }
        (void)pop3.Quit();
    }
    const std::string text = Trace();
    EXPECT_EQ(text.find(MailServers::User(0).password), std::string::npos);
    EXPECT_EQ(text.find(OAuthToken()), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Dovecot, Pop3Sasl, testing::ValuesIn(kSaslSignInCases),
                         [](const auto& info) { return std::string(info.param.name); });

class Pop3SaslAuto : public TlsSessionFixture<Pop3> {};

TEST_F(Pop3SaslAuto, TheStrongestOfferedMechanismSignsIn) {
    Aim(tkSecurityTlsOnConnect, MailServers::Pop3Host(), MailServers::Tls().pop3sPort);
    component.SetUserID(MailServers::User(0).name);
    component.SetPassword(MailServers::User(0).password);
    component.SetAuthType(tkAuthAuto);
    ASSERT_EQ(component.Connect(), 0) << component.LastErrorText();
    EXPECT_EQ(component.Authenticate(), 0) << component.LastErrorText();
    EXPECT_EQ(component.Quit(), 0);
    EXPECT_NE(Trace().find("AUTH SCRAM-SHA-256 ****"), std::string::npos) << Trace();
}

}  // namespace
}  // namespace Korvel::Test
