// IMAP over TLS against the real Dovecot of scripts/mail-servers.sh: STARTTLS and
// implicit TLS with LOGIN, the certificate failures (unknown CA, a host name the
// certificate does not carry, an expired certificate), verification turned off,
// and a trace that holds the protocol lines and no password.
#include <korvel/Imap4.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "support/MailServers.h"
#include "support/TlsSessionFixture.h"

namespace Korvel::Test {
namespace {

class Imap4Tls : public TlsSessionFixture<Imap4> {
  protected:
    void SetUp() override {
        TlsSessionFixture::SetUp();
        if (IsSkipped() || HasFailure()) {
            return;
        }
        imap.SetUserID(MailServers::User(0).name);
        imap.SetPassword(MailServers::User(0).password);
    }

    void Aim(SecurityValues security, std::uint16_t port) {
        TlsSessionFixture::Aim(security, MailServers::ImapHost(), port);
    }

    Imap4& imap = component;
};

struct LoginCase {
    const char* name;
    SecurityValues security;
    bool implicit;
};

class Imap4TlsLogins : public Imap4Tls, public testing::WithParamInterface<LoginCase> {};

TEST_P(Imap4TlsLogins, LogInUnderTlsAndTraceNoPassword) {
    const LoginCase& c = GetParam();
    Aim(c.security, c.implicit ? MailServers::Tls().imapsPort : MailServers::ImapPort());

    ASSERT_EQ(imap.Connect(), 0) << imap.LastErrorText().value_or("");
    ASSERT_EQ(imap.LogIn(), 0) << imap.LastErrorText().value_or("");
    EXPECT_EQ(imap.Noop(), 0);
    EXPECT_EQ(imap.LogOut(), 0);

    const std::string text = Trace();
    const size_t tlsEntry = text.find("[TLS TLSv1.");
    ASSERT_NE(tlsEntry, std::string::npos) << text;
    EXPECT_NE(text.find(", certificate verified for " + MailServers::ImapHost() + "]"),
              std::string::npos);
    const std::string plain = text.substr(0, tlsEntry);
    if (c.security == tkSecurityStartTls) {
        EXPECT_NE(plain.find(" CAPABILITY\r\n"), std::string::npos) << plain;
        EXPECT_NE(plain.find(" STARTTLS\r\n"), std::string::npos) << plain;
    } else {
        EXPECT_EQ(tlsEntry, 0U) << "implicit TLS begins before the greeting";
    }
    // The command, not the AUTH=LOGIN capability: "LOGIN" and the user name.
    const std::string login = "LOGIN " + MailServers::User(0).name;
    EXPECT_EQ(plain.find(login), std::string::npos) << "LOGIN went in the clear";
    EXPECT_NE(text.find(login, tlsEntry), std::string::npos) << text;
    EXPECT_EQ(text.find(MailServers::User(0).password), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Dovecot, Imap4TlsLogins,
                         testing::Values(LoginCase{"StartTls", tkSecurityStartTls, false},
                                         LoginCase{"Implicit", tkSecurityTlsOnConnect, true}),
                         [](const testing::TestParamInfo<LoginCase>& info) {
                             return std::string(info.param.name);
                         });

struct FailureCase {
    const char* name;
    SecurityValues security;
    std::uint16_t (*port)();
    const char* host;  // null: the servers' address
    bool withTestCa;
    int16_t status;
    const char* reason;
};

class Imap4TlsFailures : public Imap4Tls, public testing::WithParamInterface<FailureCase> {};

TEST_P(Imap4TlsFailures, RefuseTheSessionBeforeAnyLogin) {
    const FailureCase& c = GetParam();
    Aim(c.security, c.port());
    if (c.host != nullptr) {
        imap.SetRemoteHost(c.host);
    }
    if (!c.withTestCa) {
        imap.SetTlsCAFile("");
    }
    EXPECT_EQ(imap.Connect(), c.status);
    EXPECT_FALSE(imap.IsConnected());
    const std::string reason = imap.LastErrorText().value_or("");
    EXPECT_NE(reason.find(c.reason), std::string::npos) << reason;
    EXPECT_EQ(Trace().find("LOGIN " + MailServers::User(0).name), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(
    Dovecot, Imap4TlsFailures,
    testing::Values(FailureCase{"UnknownCaOnConnect", tkSecurityTlsOnConnect,
                                [] { return MailServers::Tls().imapsPort; }, nullptr, false, 2102,
                                "unable to get local issuer certificate"},
                    FailureCase{"UnknownCaAfterStartTls", tkSecurityStartTls,
                                &MailServers::ImapPort, nullptr, false, 2102,
                                "unable to get local issuer certificate"},
                    FailureCase{"HostNameNotInTheCertificate", tkSecurityStartTls,
                                &MailServers::ImapPort, "localhost", true, 2103,
                                "hostname mismatch"},
                    // The expired certificate is served on an SMTPS port: the handshake fails
                    // before either protocol says a word.
                    FailureCase{"Expired", tkSecurityTlsOnConnect,
                                [] { return MailServers::Tls().smtpsExpiredPort; }, nullptr, true,
                                2102, "certificate has expired"}),
    [](const testing::TestParamInfo<FailureCase>& info) { return std::string(info.param.name); });

TEST_F(Imap4Tls, VerificationTurnedOffAcceptsAnUntrustedCertificateAndSaysSo) {
    Aim(tkSecurityTlsOnConnect, MailServers::Tls().imapsPort);
    imap.SetTlsCAFile("");
    imap.SetTlsNoVerify(true);
    ASSERT_EQ(imap.Connect(), 0) << imap.LastErrorText().value_or("");
    EXPECT_EQ(imap.LogIn(), 0);
    EXPECT_EQ(imap.LogOut(), 0);
    EXPECT_NE(Trace().find(", certificate NOT verified: verification is turned off]"),
              std::string::npos);
}

}  // namespace
}  // namespace Korvel::Test
