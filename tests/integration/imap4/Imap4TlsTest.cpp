// IMAP over TLS against the real Dovecot of scripts/mail-servers.sh: STARTTLS and
// implicit TLS with LOGIN, the certificate failures (unknown CA, a host name the
// certificate does not carry, an expired certificate), verification turned off,
// and a trace that holds the protocol lines and no password; a 20 MB attachment
// sent through Postfix saved byte for byte over STARTTLS and over implicit TLS.
#include <unistd.h>

#include <korvel/Imap4.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "support/MailServers.h"
#include "support/Maildrop.h"
#include "support/TestData.h"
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

// One message, sent once to hanako's INBOX (shared with other tests, so found by a
// header token), saved in two sessions: STARTTLS (traced) and implicit TLS (not
// traced, which also deletes it).
TEST_F(Imap4Tls, TwentyMegabyteAttachmentSavedIntactOverStartTlsAndImplicitTls) {
    const MailUser& user = MailServers::User(1);
    const std::string token = "imap-tls-" + std::to_string(::getpid());
    const std::string large = RandomBytes(20U * 1024 * 1024, 0x544c5349);
    const std::filesystem::path file = dir / "archive.bin";
    std::ofstream(file, std::ios::binary) << large;
    const MaildirSnapshot before = SnapshotMaildir(user.maildir);
    ASSERT_EQ(SendAttachmentThroughPostfix(user.address, "X-Korvel-Test: " + token,
                                           "large over TLS", file.string()),
              0);
    ASSERT_TRUE(
        WaitForNewMessageContaining(user.maildir, before, token, std::chrono::seconds(120)));

    imap.SetUserID(user.name);
    imap.SetPassword(user.password);
    struct Session {
        const char* name;
        SecurityValues security;
        std::uint16_t port;
    };
    for (const Session& s :
         {Session{"starttls", tkSecurityStartTls, MailServers::ImapPort()},
          Session{"imaps", tkSecurityTlsOnConnect, MailServers::Tls().imapsPort}}) {
        SCOPED_TRACE(s.name);
        Aim(s.security, s.port);
        ASSERT_EQ(imap.Connect(), 0) << imap.LastErrorText().value_or("");
        ASSERT_EQ(imap.LogIn(), 0) << imap.LastErrorText().value_or("");
        imap.SetMailBoxName("INBOX");
        ASSERT_EQ(imap.SelectMailBox(), 0);
        // Dovecot may not have indexed the new file yet: NOOP and search again.
        Imap4::OptionalNumbers found;
        for (int attempt = 0; attempt < 100 && !(found && !found->empty()); ++attempt) {
            if (attempt > 0) {
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
                ASSERT_EQ(imap.Noop(), 0);
            }
            ASSERT_EQ(imap.Search("HEADER X-Korvel-Test " + token, found), 0);
        }
        ASSERT_TRUE(found);
        ASSERT_EQ(found->size(), 1U);
        const std::filesystem::path folder = dir / s.name;
        std::filesystem::create_directories(folder);
        imap.SetDocOutFilePath(folder.string());
        ASSERT_EQ(imap.FetchMailAttachment(found->front(), 2), 0)
            << imap.LastErrorText().value_or("");
        EXPECT_TRUE(ReadFile(folder / "archive.bin") == large) << "the 20 MB file differs";
        if (s.security == tkSecurityTlsOnConnect) {
            EXPECT_EQ(imap.DeleteMail(std::to_string(found->front())), 0);
            EXPECT_EQ(imap.Expunge(), 0);
        }
        EXPECT_EQ(imap.LogOut(), 0);
        imap.SetTraceOption(tkTraceOff);
    }

    // The traced STARTTLS session: the protocol lines, the fetch under TLS, no password.
    const std::string text = Trace();
    const size_t tlsEntry = text.find("[TLS TLSv1.");
    ASSERT_NE(tlsEntry, std::string::npos);
    const std::string plain = text.substr(0, tlsEntry);
    EXPECT_NE(plain.find(" STARTTLS\r\n"), std::string::npos) << plain;
    for (const std::string& command : {"LOGIN " + user.name, std::string(" SELECT "),
                                       std::string(" FETCH "), std::string(" LOGOUT")}) {
        EXPECT_EQ(plain.find(command), std::string::npos) << command << " went in the clear";
        EXPECT_NE(text.find(command, tlsEntry), std::string::npos) << command;
    }
    EXPECT_EQ(text.find(user.password), std::string::npos);
}

}  // namespace
}  // namespace Korvel::Test
