// TLS against the real Postfix of scripts/mail-servers.sh: STARTTLS and implicit
// TLS with each AUTH mechanism, a server without STARTTLS while it is required,
// the certificate failures (unknown CA, expired, another name, another host name),
// verification turned off, a 20 MB attachment over TLS, and what the trace holds.
#include <korvel/Smtp.h>

#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <array>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "support/MailServers.h"
#include "support/TestData.h"
#include "support/TlsSessionFixture.h"

namespace Korvel::Test {
namespace {

namespace fs = std::filesystem;

/// The hexadecimal SHA-256 of `bytes`, as mailparse.py reports an attachment's.
std::string Sha256Hex(const std::string& bytes) {
    std::array<unsigned char, EVP_MAX_MD_SIZE> digest{};
    unsigned int length = 0;
    EVP_Digest(bytes.data(), bytes.size(), digest.data(), &length, EVP_sha256(), nullptr);
    static constexpr char kHex[] = "0123456789abcdef";
    std::string hex;
    for (unsigned int i = 0; i < length; ++i) {
        hex += kHex[digest[i] >> 4];
        hex += kHex[digest[i] & 0x0F];
    }
    return hex;
}

/// The Base64 form of `bytes` (to look for an encoded password in the trace).
std::string Base64(const std::string& bytes) {
    std::string out(4 * ((bytes.size() + 2) / 3) + 1, '\0');
    const int length = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                       reinterpret_cast<const unsigned char*>(bytes.data()),
                                       static_cast<int>(bytes.size()));
    out.resize(static_cast<size_t>(length));
    return out;
}

class TlsDelivery : public TlsSessionFixture<Smtp> {
  protected:
    void SetUp() override {
        TlsSessionFixture::SetUp();
        if (IsSkipped() || HasFailure()) {
            return;
        }
        token = "korvel-" + dir.filename().string();
        smtp.SetRemoteHost(MailServers::SmtpHost());
        smtp.SetDomainAddress("client.example.test");
        smtp.SetFrom(MailServers::User(0).address);
        smtp.SetTo(std::vector<std::string>{Recipient().address});
        smtp.SetSubject("TLS");
        smtp.SetDocInput("Sent over TLS.");
        smtp.SetHeader("X-Korvel-Test: " + token);
        before = SnapshotMaildir(Recipient().maildir);
    }

    static const MailUser& Recipient() { return MailServers::User(1); }

    void Aim(SecurityValues security, std::uint16_t port) {
        TlsSessionFixture::Aim(security, MailServers::SmtpHost(), port);
    }

    void Authenticate(SmtpAuthTypeValues mechanism) {
        const MailUser& taro = MailServers::User(0);
        smtp.SetSmtpAuthType(mechanism);
        smtp.SetUserID(taro.name);
        smtp.SetPassword(taro.password);
    }

    Smtp& smtp = component;
    std::string token;
    MaildirSnapshot before;
};

struct SecureCase {
    const char* name;
    SecurityValues security;
    bool implicit;
    SmtpAuthTypeValues mechanism;
};

class TlsSessions : public TlsDelivery, public testing::WithParamInterface<SecureCase> {};

TEST_P(TlsSessions, AuthenticateAndDeliverUnderTlsAndTraceNoSecret) {
    const SecureCase& c = GetParam();
    const TlsServers& tls = MailServers::Tls();
    Aim(c.security, c.implicit ? tls.smtpsPort : MailServers::SmtpPort());
    Authenticate(c.mechanism);

    ASSERT_EQ(smtp.Connect(), 0) << smtp.LastErrorText();
    ASSERT_EQ(smtp.SendMessage(), 0);
    EXPECT_EQ(smtp.Quit(), 0);

    const auto message = WaitForNewMessageContaining(Recipient().maildir, before, token);
    ASSERT_TRUE(message);
    // Postfix records the protection and the login in its Received field.
    EXPECT_NE(message->find("with ESMTPSA"), std::string::npos);
    EXPECT_NE(message->find("Sent over TLS."), std::string::npos);

    const std::string text = Trace();
    const size_t tlsEntry = text.find("[TLS TLSv1.");
    ASSERT_NE(tlsEntry, std::string::npos) << text;
    EXPECT_NE(text.find(", certificate verified for " + MailServers::SmtpHost() + "]"),
              std::string::npos);
    // Every command of the session went after the handshake; the plain part of a
    // STARTTLS session is EHLO and STARTTLS only.
    const std::string before = text.substr(0, tlsEntry);
    EXPECT_EQ(before.find("AUTH"), before.rfind("AUTH PLAIN LOGIN CRAM-MD5"));
    EXPECT_EQ(before.find("MAIL FROM"), std::string::npos);
    if (c.security == tkSecurityStartTls) {
        EXPECT_NE(before.find("EHLO client.example.test\r\n"), std::string::npos);
        EXPECT_NE(before.find("STARTTLS\r\n"), std::string::npos);
        EXPECT_NE(text.find("EHLO client.example.test", tlsEntry), std::string::npos);
    } else {
        EXPECT_EQ(tlsEntry, 0U) << "implicit TLS begins before the greeting";
    }
    const std::string after = text.substr(tlsEntry);
    EXPECT_NE(after.find("AUTH "), std::string::npos);
    EXPECT_NE(after.find("235 "), std::string::npos);
    EXPECT_NE(after.find("MAIL FROM:<" + MailServers::User(0).address + ">"), std::string::npos);
    const MailUser& taro = MailServers::User(0);
    const std::string plain = std::string(taro.name) + '\0' + taro.name + '\0' + taro.password;
    EXPECT_EQ(text.find(taro.password), std::string::npos);
    EXPECT_EQ(text.find(Base64(taro.password)), std::string::npos);
    EXPECT_EQ(text.find(Base64(plain)), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(
    Postfix, TlsSessions,
    testing::Values(SecureCase{"StartTlsPlain", tkSecurityStartTls, false, tkSmtpAuthPlain},
                    SecureCase{"StartTlsLogin", tkSecurityStartTls, false, tkSmtpAuthLogin},
                    SecureCase{"StartTlsCramMd5", tkSecurityStartTls, false, tkSmtpAuthCRAMMD5},
                    SecureCase{"ImplicitPlain", tkSecurityTlsOnConnect, true, tkSmtpAuthPlain},
                    SecureCase{"ImplicitLogin", tkSecurityTlsOnConnect, true, tkSmtpAuthLogin},
                    SecureCase{"ImplicitCramMd5", tkSecurityTlsOnConnect, true, tkSmtpAuthCRAMMD5}),
    [](const testing::TestParamInfo<SecureCase>& info) { return std::string(info.param.name); });

TEST_F(TlsDelivery, RequiredStartTlsThatIsNotOfferedFailsBeforeAnySecret) {
    Aim(tkSecurityStartTls, MailServers::Tls().smtpNoStartTlsPort);
    Authenticate(tkSmtpAuthPlain);
    smtp.SetShowErrorMessage(tkErrorMessageOn);

    EXPECT_EQ(smtp.Connect(), 604);
    EXPECT_FALSE(smtp.IsConnected());
    EXPECT_EQ(smtp.SendMessage(), 121);
    ASSERT_EQ(shown.size(), 2U);
    EXPECT_EQ(shown[0], "ME604 サーバーがSTARTTLSに対応していません。");
    EXPECT_NE(smtp.LastErrorText().find("250 "), std::string::npos);

    const std::string text = Trace();
    EXPECT_NE(text.find("EHLO client.example.test\r\n"), std::string::npos);
    EXPECT_NE(text.find("QUIT\r\n"), std::string::npos);
    EXPECT_EQ(text.find("STARTTLS\r\n"), std::string::npos);
    EXPECT_EQ(text.find("AUTH PLAIN ****"), std::string::npos);
    EXPECT_EQ(text.find("MAIL FROM"), std::string::npos);
    EXPECT_EQ(text.find("[TLS"), std::string::npos);
}

struct CertificateCase {
    const char* name;
    SecurityValues security;
    std::uint16_t (*port)();
    const char* host;  // null: the servers' address
    bool withTestCa;
    int16_t status;
    const char* reason;  // in LastErrorText
};

class CertificateFailures : public TlsDelivery,
                            public testing::WithParamInterface<CertificateCase> {};

TEST_P(CertificateFailures, RefuseTheSessionWithTheirOwnStatus) {
    const CertificateCase& c = GetParam();
    Aim(c.security, c.port());
    if (c.host != nullptr) {
        smtp.SetRemoteHost(c.host);
    }
    if (!c.withTestCa) {
        smtp.SetTlsCAFile("");
    }
    Authenticate(tkSmtpAuthPlain);

    EXPECT_EQ(smtp.Connect(), c.status);
    EXPECT_FALSE(smtp.IsConnected());
    EXPECT_NE(smtp.LastErrorText().find(c.reason), std::string::npos) << smtp.LastErrorText();
    const std::string text = Trace();
    EXPECT_NE(text.find(std::string("[TLS failed: ") + c.reason), std::string::npos) << text;
    EXPECT_EQ(text.find("AUTH PLAIN ****"), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(
    Postfix, CertificateFailures,
    testing::Values(CertificateCase{"UnknownCaOnConnect", tkSecurityTlsOnConnect,
                                    [] { return MailServers::Tls().smtpsPort; }, nullptr, false,
                                    602, "unable to get local issuer certificate"},
                    CertificateCase{"UnknownCaAfterStartTls", tkSecurityStartTls,
                                    &MailServers::SmtpPort, nullptr, false, 602,
                                    "unable to get local issuer certificate"},
                    CertificateCase{"Expired", tkSecurityTlsOnConnect,
                                    [] { return MailServers::Tls().smtpsExpiredPort; }, nullptr,
                                    true, 602, "certificate has expired"},
                    CertificateCase{"IssuedForAnotherName", tkSecurityTlsOnConnect,
                                    [] { return MailServers::Tls().smtpsOtherNamePort; }, nullptr,
                                    true, 603, "IP address mismatch"},
                    CertificateCase{"HostNameNotInTheCertificate", tkSecurityStartTls,
                                    &MailServers::SmtpPort, "localhost", true, 603,
                                    "hostname mismatch"}),
    [](const testing::TestParamInfo<CertificateCase>& info) {
        return std::string(info.param.name);
    });

TEST_F(TlsDelivery, VerificationTurnedOffAcceptsAnyCertificateAndSaysSo) {
    Aim(tkSecurityTlsOnConnect, MailServers::Tls().smtpsExpiredPort);
    smtp.SetTlsCAFile("");
    smtp.SetTlsNoVerify(true);

    ASSERT_EQ(smtp.Connect(), 0) << smtp.LastErrorText();
    ASSERT_EQ(smtp.SendMessage(), 0);
    EXPECT_EQ(smtp.Quit(), 0);
    EXPECT_TRUE(WaitForNewMessageContaining(Recipient().maildir, before, token));
    EXPECT_NE(Trace().find(", certificate NOT verified: verification is turned off]"),
              std::string::npos);
}

TEST_F(TlsDelivery, TwentyMegabyteAttachmentArrivesIntactOverImplicitTls) {
    const std::string large = RandomBytes(20U * 1024 * 1024, 0x54534c31);
    const fs::path file = dir / "archive.bin";
    std::ofstream(file, std::ios::binary) << large;
    Aim(tkSecurityTlsOnConnect, MailServers::Tls().smtpsPort);
    Authenticate(tkSmtpAuthPlain);
    // Tracing 20 MB would take long; the session traces nothing here.
    smtp.SetTraceOption(tkTraceOff);

    ASSERT_EQ(smtp.Connect(), 0) << smtp.LastErrorText();
    smtp.SetDocInType(tkDocInFileName);
    smtp.SetDocInFileName(file.string());
    int16_t part = 0;
    ASSERT_EQ(smtp.SendMultiMessage(part, std::string("application/octet-stream")), 0);
    smtp.SetDocInType(tkDocInProperty);
    ASSERT_EQ(smtp.SendMessage(), 0);
    EXPECT_EQ(smtp.Quit(), 0);

    const auto message = WaitForNewMessageContaining(Recipient().maildir, before, token,
                                                     std::chrono::milliseconds(120000));
    ASSERT_TRUE(message);
    EXPECT_EQ(MailParse(*message, "attachments.0.sha256"), Sha256Hex(large));
}

}  // namespace
}  // namespace Korvel::Test
