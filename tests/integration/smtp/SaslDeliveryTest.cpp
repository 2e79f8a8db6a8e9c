// SMTP AUTH through Postfix's Dovecot SASL over implicit TLS: PLAIN, SCRAM-SHA-1,
// SCRAM-SHA-256, XOAUTH2 and OAUTHBEARER each deliver with the right secret and are
// refused with a wrong one; the trace holds neither secret.
#include <korvel/Smtp.h>

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "support/SaslCases.h"
#include "support/TlsSessionFixture.h"

namespace Korvel::Test {
namespace {

SmtpAuthTypeValues TypeOf(std::string_view mechanism) {
    if (mechanism == "PLAIN") {
        return tkSmtpAuthPlain;
    }
    if (mechanism == "SCRAM-SHA-1") {
        return tkSmtpAuthScramSha1;
    }
    if (mechanism == "SCRAM-SHA-256") {
        return tkSmtpAuthScramSha256;
    }
    return mechanism == "XOAUTH2" ? tkSmtpAuthXOAuth2 : tkSmtpAuthOAuthBearer;
}

class SmtpSasl : public TlsSessionFixture<Smtp>,
                 public testing::WithParamInterface<SaslSignInCase> {
  protected:
    void SetUp() override {
        TlsSessionFixture::SetUp();
        if (IsSkipped() || HasFailure()) {
            return;
        }
        Aim(tkSecurityTlsOnConnect, MailServers::SmtpHost(), MailServers::Tls().smtpsPort);
        smtp.SetDomainAddress("client.example.test");
        smtp.SetFrom(MailServers::User(0).address);
        smtp.SetTo(std::vector<std::string>{MailServers::User(1).address});
        smtp.SetSubject("SASL");
        smtp.SetDocInput("Signed in with SASL.");
        smtp.SetUserID(MailServers::User(0).name);
        smtp.SetSmtpAuthType(TypeOf(GetParam().mechanism));
    }
    Smtp& smtp = component;
};

TEST_P(SmtpSasl, DeliversWithTheRightSecretAndIsRefusedWithAWrongOne) {
    const SaslSignInCase& c = GetParam();
    for (const bool right : {true, false}) {
        if (c.usesToken) {
            smtp.SetAccessToken(right ? OAuthToken() : "korvel-not-a-token");
        } else {
            smtp.SetPassword(right ? MailServers::User(0).password : "not-the-password");
        }
        ASSERT_EQ(smtp.Connect(), 0) << smtp.LastErrorText();
        const int16_t status = smtp.SendMessage();
        if (right) {
            EXPECT_EQ(status, 0) << smtp.LastErrorText();
        } else {
            EXPECT_EQ(status, c.usesToken ? 614 : 194) << smtp.LastErrorText();
        }
        (void)smtp.Quit();
    }
    const std::string text = Trace();
    EXPECT_EQ(text.find(MailServers::User(0).password), std::string::npos);
    EXPECT_EQ(text.find(OAuthToken()), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(PostfixDovecotSasl, SmtpSasl, testing::ValuesIn(kSaslSignInCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace Korvel::Test
