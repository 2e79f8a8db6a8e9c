// POP3 over TLS against the real Dovecot of scripts/mail-servers.sh: STLS and
// implicit TLS with USER/PASS and APOP, the certificate failures (unknown CA, a
// host name the certificate does not carry, an expired certificate), verification
// turned off, and a trace that holds the protocol lines and no password; a 20 MB
// attachment sent through Postfix retrieved byte for byte over STLS and over
// implicit TLS.
#include <unistd.h>

#include <korvel/Pop3.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "support/MailServers.h"
#include "support/Maildrop.h"
#include "support/TestData.h"
#include "support/TlsSessionFixture.h"

namespace Korvel::Test {
namespace {

class Pop3Tls : public TlsSessionFixture<Pop3> {
  protected:
    void SetUp() override {
        TlsSessionFixture::SetUp();
        if (IsSkipped() || HasFailure()) {
            return;
        }
        pop3.SetUserID(MailServers::User(0).name);
        pop3.SetPassword(MailServers::User(0).password);
    }

    void Aim(SecurityValues security, std::uint16_t port) {
        TlsSessionFixture::Aim(security, MailServers::Pop3Host(), port);
    }

    Pop3& pop3 = component;
};

struct LoginCase {
    const char* name;
    SecurityValues security;
    bool implicit;
    PopAuthTypeValues login;
};

class Pop3TlsLogins : public Pop3Tls, public testing::WithParamInterface<LoginCase> {};

TEST_P(Pop3TlsLogins, LogInUnderTlsAndTraceNoPassword) {
    const LoginCase& c = GetParam();
    Aim(c.security, c.implicit ? MailServers::Tls().pop3sPort : MailServers::Pop3Port());
    pop3.SetAuthType(c.login);

    ASSERT_EQ(pop3.Connect(), 0) << pop3.LastErrorText();
    ASSERT_EQ(pop3.Authenticate(), 0) << pop3.LastErrorText();
    int16_t count = -1;
    int32_t size = -1;
    EXPECT_EQ(pop3.Stat(count, size), 0);
    EXPECT_GE(count, 0);
    EXPECT_EQ(pop3.Quit(), 0);

    const std::string text = Trace();
    const size_t tlsEntry = text.find("[TLS TLSv1.");
    ASSERT_NE(tlsEntry, std::string::npos) << text;
    EXPECT_NE(text.find(", certificate verified for " + MailServers::Pop3Host() + "]"),
              std::string::npos);
    const std::string plain = text.substr(0, tlsEntry);
    if (c.security == tkSecurityStartTls) {
        EXPECT_NE(plain.find("+OK"), std::string::npos) << "the greeting came in the clear";
        EXPECT_NE(plain.find("CAPA\r\n"), std::string::npos);
        EXPECT_NE(plain.find("STLS\r\n"), std::string::npos);
    } else {
        EXPECT_EQ(tlsEntry, 0U) << "implicit TLS begins before the greeting";
    }
    for (const char* command : {"USER ", "PASS ", "APOP ", "STAT"}) {
        EXPECT_EQ(plain.find(command), std::string::npos) << command << " went in the clear";
    }
    EXPECT_NE(text.find(c.login == tkAuthApop ? "APOP " : "PASS ****", tlsEntry), std::string::npos)
        << text;
    EXPECT_EQ(text.find(MailServers::User(0).password), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(
    Dovecot, Pop3TlsLogins,
    testing::Values(LoginCase{"StlsUserPass", tkSecurityStartTls, false, tkAuthPlain},
                    LoginCase{"StlsApop", tkSecurityStartTls, false, tkAuthApop},
                    LoginCase{"ImplicitUserPass", tkSecurityTlsOnConnect, true, tkAuthPlain},
                    LoginCase{"ImplicitApop", tkSecurityTlsOnConnect, true, tkAuthApop}),
    [](const testing::TestParamInfo<LoginCase>& info) { return std::string(info.param.name); });

struct FailureCase {
    const char* name;
    SecurityValues security;
    std::uint16_t (*port)();
    const char* host;  // null: the servers' address
    bool withTestCa;
    int16_t status;
    const char* reason;
};

class Pop3TlsFailures : public Pop3Tls, public testing::WithParamInterface<FailureCase> {};

TEST_P(Pop3TlsFailures, RefuseTheSessionBeforeAnyLogin) {
    const FailureCase& c = GetParam();
    Aim(c.security, c.port());
    if (c.host != nullptr) {
        pop3.SetRemoteHost(c.host);
    }
    if (!c.withTestCa) {
        pop3.SetTlsCAFile("");
    }
    EXPECT_EQ(pop3.Connect(), c.status);
    EXPECT_FALSE(pop3.IsConnected());
    EXPECT_NE(pop3.LastErrorText().find(c.reason), std::string::npos) << pop3.LastErrorText();
    EXPECT_EQ(pop3.Authenticate(), 1121);
    const std::string text = Trace();
    EXPECT_EQ(text.find("USER "), std::string::npos);
    EXPECT_EQ(text.find("PASS "), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(
    Dovecot, Pop3TlsFailures,
    testing::Values(FailureCase{"UnknownCaOnConnect", tkSecurityTlsOnConnect,
                                [] { return MailServers::Tls().pop3sPort; }, nullptr, false, 1202,
                                "unable to get local issuer certificate"},
                    FailureCase{"UnknownCaAfterStls", tkSecurityStartTls, &MailServers::Pop3Port,
                                nullptr, false, 1202, "unable to get local issuer certificate"},
                    FailureCase{"HostNameNotInTheCertificate", tkSecurityStartTls,
                                &MailServers::Pop3Port, "localhost", true, 1203,
                                "hostname mismatch"},
                    // The expired certificate is served on an SMTPS port: the handshake fails
                    // before either protocol says a word.
                    FailureCase{"Expired", tkSecurityTlsOnConnect,
                                [] { return MailServers::Tls().smtpsExpiredPort; }, nullptr, true,
                                1202, "certificate has expired"}),
    [](const testing::TestParamInfo<FailureCase>& info) { return std::string(info.param.name); });

TEST_F(Pop3Tls, VerificationTurnedOffAcceptsAnUntrustedCertificateAndSaysSo) {
    Aim(tkSecurityTlsOnConnect, MailServers::Tls().pop3sPort);
    pop3.SetTlsCAFile("");
    pop3.SetTlsNoVerify(true);
    pop3.SetAuthType(tkAuthPlain);
    ASSERT_EQ(pop3.Connect(), 0) << pop3.LastErrorText();
    EXPECT_EQ(pop3.Authenticate(), 0);
    EXPECT_EQ(pop3.Quit(), 0);
    EXPECT_NE(Trace().find(", certificate NOT verified: verification is turned off]"),
              std::string::npos);
}

// One message, sent once, retrieved in two sessions: STLS (traced) and implicit TLS
// (not traced, which also deletes it). The maildrop "pop3tls" is this test's alone.
TEST_F(Pop3Tls, TwentyMegabyteAttachmentRetrievedIntactOverStlsAndImplicitTls) {
    const MailUser& user = MaildropUser("pop3tls");
    const std::string token = "pop3-tls-" + std::to_string(::getpid());
    const std::string mark = "X-Korvel-Test: " + token;
    const std::string large = RandomBytes(20U * 1024 * 1024, 0x544c5352);
    const std::filesystem::path file = dir / "archive.bin";
    std::ofstream(file, std::ios::binary) << large;
    const MaildirSnapshot before = SnapshotMaildir(user.maildir);
    ASSERT_EQ(SendAttachmentThroughPostfix(user.address, mark, "large over TLS", file.string()), 0);
    ASSERT_TRUE(WaitForNewMessageContaining(user.maildir, before, mark, std::chrono::seconds(120)));

    pop3.SetUserID(user.name);
    pop3.SetPassword(user.password);
    pop3.SetAuthType(tkAuthPlain);
    struct Session {
        const char* name;
        SecurityValues security;
        std::uint16_t port;
    };
    for (const Session& s :
         {Session{"stls", tkSecurityStartTls, MailServers::Pop3Port()},
          Session{"pop3s", tkSecurityTlsOnConnect, MailServers::Tls().pop3sPort}}) {
        SCOPED_TRACE(s.name);
        Aim(s.security, s.port);
        ASSERT_EQ(pop3.Connect(), 0) << pop3.LastErrorText();
        ASSERT_EQ(pop3.Authenticate(), 0) << pop3.LastErrorText();
        const auto numbers = MessageNumbersBy(pop3, "X-Korvel-Test: ");
        ASSERT_EQ(numbers.count(token), 1U);
        ASSERT_EQ(numbers.at(token).size(), 1U);
        const int16_t number = numbers.at(token).front();
        const std::filesystem::path folder = dir / s.name;
        std::filesystem::create_directories(folder);
        pop3.SetDocOutType(tkDocOutFileName);
        pop3.SetDocOutFilePath(folder.string() + "/");
        pop3.SetDocOutFileName((folder / "document.txt").string());
        OptionalList headers;
        OptionalList names;
        ASSERT_EQ(pop3.RetrieveMessage(number, headers, names), 0) << pop3.LastErrorText();
        const std::vector<std::string> written = names.value_or(std::vector<std::string>{});
        ASSERT_FALSE(written.empty());
        EXPECT_EQ(written.back(), "archive.bin");
        EXPECT_TRUE(ReadFile(folder / "archive.bin") == large) << "the 20 MB file differs";
        if (s.security == tkSecurityTlsOnConnect) {
            EXPECT_EQ(pop3.Delete(number), 0);
        }
        EXPECT_EQ(pop3.Quit(), 0);
        pop3.SetTraceOption(tkTraceOff);
    }

    // The traced STLS session: the protocol lines, the retrieval under TLS, no password.
    const std::string text = Trace();
    const size_t tlsEntry = text.find("[TLS TLSv1.");
    ASSERT_NE(tlsEntry, std::string::npos);
    const std::string plain = text.substr(0, tlsEntry);
    EXPECT_NE(plain.find("STLS\r\n"), std::string::npos);
    for (const char* command : {"USER ", "PASS ", "RETR ", "TOP "}) {
        EXPECT_EQ(plain.find(command), std::string::npos) << command << " went in the clear";
        EXPECT_NE(text.find(command, tlsEntry), std::string::npos) << command;
    }
    EXPECT_NE(text.find("PASS ****", tlsEntry), std::string::npos);
    EXPECT_NE(text.find("QUIT", tlsEntry), std::string::npos);
    EXPECT_EQ(text.find(user.password), std::string::npos);
}

}  // namespace
}  // namespace Korvel::Test
