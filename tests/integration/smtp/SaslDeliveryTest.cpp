// SMTP AUTH through Postfix's Dovecot SASL over implicit TLS: PLAIN, SCRAM-SHA-1,
// SCRAM-SHA-256, XOAUTH2 and OAUTHBEARER each deliver with the right secret and are
// refused with a wrong one; the trace holds neither secret.
#include <korvel/Smtp.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/SaslCases.h"
#include "support/TlsSessionFixture.h"

namespace Korvel::Test {
namespace {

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
        smtp.SetSmtpAuthType(GetParam().smtpType);
    }
    Smtp& smtp = component;
};

TEST_P(SmtpSasl, DeliversWithTheRightSecretAndIsRefusedWithAWrongOne) {
    const SaslSignInCase& c = GetParam();
    for (const bool right : {true, false}) {
        GiveSecret(smtp, c, right);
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
