// The three components against the real servers over IPv6 loopback: Dovecot and
// Postfix listen on ::1 too; IMAPS, POP3S and SMTPS are reached as "::1" and
// "[::1]", the certificate checked against its IPv6 address (the SAN holds
// IP:::1), and a SASL sign-in runs over each.
#include <korvel/Imap4.h>
#include <korvel/Pop3.h>
#include <korvel/Smtp.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/MailServers.h"
#include "support/TlsSessionFixture.h"

namespace Korvel::Test {
namespace {

std::string Host6(bool brackets) {
    const std::string host = MailServers::Value("KORVEL_MAIL_HOST6");
    return brackets ? "[" + host + "]" : host;
}

class Ipv6Imap : public TlsSessionFixture<Imap4> {};
class Ipv6Pop3 : public TlsSessionFixture<Pop3> {};
class Ipv6Smtp : public TlsSessionFixture<Smtp> {};

TEST_F(Ipv6Imap, ImapsOnLoopbackSixVerifiesTheAddressAndSignsIn) {
    ASSERT_FALSE(Host6(false).empty()) << "mail-servers.sh gave no IPv6 address";
    for (const bool brackets : {false, true}) {
        Aim(tkSecurityTlsOnConnect, Host6(brackets), MailServers::Tls().imapsPort);
        component.SetUserID(MailServers::User(0).name);
        component.SetPassword(MailServers::User(0).password);
        ASSERT_EQ(component.Connect(), 0) << component.LastErrorText().value_or("");
        EXPECT_EQ(component.Authenticate("SCRAM-SHA-256"), 0)
            << component.LastErrorText().value_or("");
        EXPECT_EQ(component.SelectMailBox(), 0);
        EXPECT_EQ(component.LogOut(), 0);
    }
    EXPECT_NE(Trace().find("certificate verified for ::1]"), std::string::npos) << Trace();
}

TEST_F(Ipv6Pop3, Pop3sOnLoopbackSixSignsInWithScram) {
    Aim(tkSecurityTlsOnConnect, Host6(true), MailServers::Tls().pop3sPort);
    component.SetUserID(MailServers::User(0).name);
    component.SetPassword(MailServers::User(0).password);
    component.SetAuthType(tkAuthScramSha1);
    ASSERT_EQ(component.Connect(), 0) << component.LastErrorText();
    EXPECT_EQ(component.Authenticate(), 0) << component.LastErrorText();
    EXPECT_EQ(component.Quit(), 0);
}

TEST_F(Ipv6Smtp, SmtpsOnLoopbackSixDeliversWithAuth) {
    Aim(tkSecurityTlsOnConnect, Host6(false), MailServers::Tls().smtpsPort);
    component.SetDomainAddress("client.example.test");
    component.SetFrom(MailServers::User(0).address);
    component.SetTo(std::vector<std::string>{MailServers::User(1).address});
    component.SetDocInput("Over IPv6.");
    component.SetUserID(MailServers::User(0).name);
    component.SetPassword(MailServers::User(0).password);
    component.SetSmtpAuthType(tkSmtpAuthAuto);
    ASSERT_EQ(component.Connect(), 0) << component.LastErrorText();
    EXPECT_EQ(component.SendMessage(), 0) << component.LastErrorText();
    EXPECT_EQ(component.Quit(), 0);
}

TEST_F(Ipv6Imap, APlainPortOnLoopbackSixIsReachedAsTheLiteral) {
    Aim(tkSecurityNone, Host6(false), MailServers::ImapPort());
    component.SetUserID(MailServers::User(0).name);
    component.SetPassword(MailServers::User(0).password);
    ASSERT_EQ(component.Connect(), 0);
    EXPECT_EQ(component.LogIn(), 0);
    EXPECT_EQ(component.LogOut(), 0);
}

}  // namespace
}  // namespace Korvel::Test
