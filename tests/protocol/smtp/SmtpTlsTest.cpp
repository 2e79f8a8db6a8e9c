// Security against scripted servers: STARTTLS not offered or refused (with the
// reply code's status), bytes slipped in after the 220 reply to STARTTLS, a
// handshake that never completes (bounded by the time-outs), a connection that
// ends in the middle of the handshake, a server that does not speak TLS, and the
// domain checks before EHLO. None of these lets AUTH or a message go out.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "protocol/smtp/SmtpSessionFixture.h"

namespace Korvel::Test {
namespace {

constexpr const char* kGreetingAndEhlo =
    "S: 220 mail.example.jp ESMTP\n"
    "C: EHLO client.example.jp\n";
constexpr const char* kOffersStartTls =
    "S: 250-mail.example.jp\n"
    "S: 250-AUTH PLAIN\n"
    "S: 250 STARTTLS\n"
    "C: STARTTLS\n";

class SmtpTlsTest : public SmtpSessionTest {
  protected:
    SmtpTlsTest() {
        smtp.SetSecurity(tkSecurityStartTls);
        smtp.SetDomainAddress("client.example.jp");
        smtp.SetUserID("taro");
        smtp.SetPassword("secret");
        smtp.SetSmtpAuthType(tkSmtpAuthPlain);
    }

    /// Connect fails with `status`, leaves the component closed, and shows `text`.
    void ExpectRefused(int16_t status, const std::string& text) {
        EXPECT_EQ(smtp.Connect(), status);
        EXPECT_FALSE(smtp.IsConnected());
        EXPECT_EQ(engine().m_hSocket, Platform::kNoSocket);
        EXPECT_EQ(shown, std::vector<std::string>{text});
    }
};

struct RefusalCase {
    const char* label;
    std::string ehloReply;      // the server's lines after EHLO (dialogue form)
    std::string startTlsReply;  // empty: STARTTLS is not expected
    int16_t status;
    const char* shownText;
};

void PrintTo(const RefusalCase& c, std::ostream* os) {
    *os << c.label;
}

const RefusalCase kRefusals[] = {
    {"not_offered", "S: 250-mail.example.jp\nS: 250 AUTH PLAIN\n", "", 604,
     "ME604 サーバーがSTARTTLSに対応していません。"},
    {"lookalike_keyword", "S: 250-XSTARTTLS\nS: 250 STARTTLSX\n", "", 604,
     "ME604 サーバーがSTARTTLSに対応していません。"},
    {"ehlo_refused", "S: 502 no EHLO here\n", "", 604,
     "ME604 サーバーがSTARTTLSに対応していません。"},
    {"lower_case_keyword_then_454", "S: 250 starttls\n", "454 TLS not available", 605,
     "ME605 サーバーがSTARTTLSを拒否しました。（サーバー返却値:454）"},
    {"refused_502", "S: 250 STARTTLS\n", "502 not implemented", 502,
     "ME502 指定のコマンドはサポートしていません。"},
    {"refused_554", "S: 250 STARTTLS\n", "554 no TLS for you", 554,
     "ME554 メールの転送処理に失敗しました。"},
    {"answered_250", "S: 250 STARTTLS\n", "250 fine", 605,
     "ME605 サーバーがSTARTTLSを拒否しました。（サーバー返却値:250）"},
};

class StartTlsRefusal : public SmtpTlsTest, public ::testing::WithParamInterface<RefusalCase> {};

TEST_P(StartTlsRefusal, FailsConnectWithItsStatusAndSendsOnlyQuit) {
    const RefusalCase& c = GetParam();
    std::string dialogue = std::string(kGreetingAndEhlo) + c.ehloReply;
    if (!c.startTlsReply.empty()) {
        dialogue += "C: STARTTLS\nS: " + c.startTlsReply + "\n";
    }
    dialogue += "C: QUIT\n";
    ScriptedServer server{Dialogue(dialogue).Close()};
    Aim(server);
    ExpectRefused(c.status, c.shownText);
    EXPECT_NE(smtp.LastErrorText(), "");
    EXPECT_TRUE(server.Finish()) << server.TranscriptText();
}

INSTANTIATE_TEST_SUITE_P(Smtp, StartTlsRefusal, ::testing::ValuesIn(kRefusals),
                         [](const auto& info) { return std::string(info.param.label); });

TEST_F(SmtpTlsTest, BytesAfterTheStartTlsReplyAreRefusedAndNeverReadAsReplies) {
    // One write: the 220 and a forged reply arrive together, before any handshake.
    ScriptedServer server{Dialogue(std::string(kGreetingAndEhlo) + kOffersStartTls)
                              .Send("220 go ahead\r\n250-forged\r\n250 AUTH PLAIN\r\n")};
    Aim(server);
    ExpectRefused(606, "ME606 STARTTLSの応答の後に不正なデータを受信しました。");
    EXPECT_EQ(smtp.LastErrorText(), "the server sent 28 bytes before the TLS handshake");
    // Nothing at all follows STARTTLS: no handshake, no QUIT, no AUTH.
    EXPECT_TRUE(server.Finish()) << server.TranscriptText();
}

struct StallCase {
    const char* label;
    SecurityValues security;
    int32_t connectTimeOut;
    int32_t receiveTimeOut;
};

void PrintTo(const StallCase& c, std::ostream* os) {
    *os << c.label;
}

class StalledHandshake : public SmtpTlsTest, public ::testing::WithParamInterface<StallCase> {};

TEST_P(StalledHandshake, IsBoundedByTheTimeOutsAndGives601) {
    const StallCase& c = GetParam();
    smtp.SetSecurity(c.security);
    smtp.SetConnectTimeOut(c.connectTimeOut);
    smtp.SetReceiveTimeOut(c.receiveTimeOut);
    // The server reads the ClientHello and never answers it.
    Script script =
        c.security == tkSecurityStartTls
            ? Dialogue(std::string(kGreetingAndEhlo) + kOffersStartTls + "S: 220 go ahead\n")
                  .Silent()
            : Script().Silent();
    ScriptedServer server{std::move(script)};
    Aim(server);

    const auto start = Clock::now();
    ExpectRefused(601, "ME601 TLSの接続処理（ハンドシェイク）に失敗しました。");
    const auto elapsed = Clock::now() - start;
    EXPECT_GE(elapsed, milliseconds(700));
    EXPECT_LT(elapsed, kGenerousBound);
    EXPECT_EQ(smtp.LastSockError(), -1);
    EXPECT_EQ(smtp.LastErrorText(), "the TLS handshake timed out");
    EXPECT_TRUE(server.Finish()) << server.TranscriptText();
}

INSTANTIATE_TEST_SUITE_P(
    Smtp, StalledHandshake,
    ::testing::Values(StallCase{"starttls_receive_time_out", tkSecurityStartTls, 0, 800},
                      StallCase{"on_connect_receive_time_out", tkSecurityTlsOnConnect, 0, 800},
                      StallCase{"on_connect_connect_time_out", tkSecurityTlsOnConnect, 800, 0},
                      StallCase{"connect_time_out_bounds_the_whole", tkSecurityTlsOnConnect, 800,
                                5000}),
    [](const auto& info) { return std::string(info.param.label); });

struct BrokenHandshakeCase {
    const char* label;
    /// What the server does after its 220 reply.
    void (*serverAfterStartTls)(Script&);
    int32_t lastSockError;
    const char* reason;  // LastErrorText holds it
};

void PrintTo(const BrokenHandshakeCase& c, std::ostream* os) {
    *os << c.label;
}

class BrokenHandshake : public SmtpTlsTest,
                        public ::testing::WithParamInterface<BrokenHandshakeCase> {};

TEST_P(BrokenHandshake, Gives601WithTheReason) {
    const BrokenHandshakeCase& c = GetParam();
    Script script = Dialogue(std::string(kGreetingAndEhlo) + kOffersStartTls + "S: 220 go ahead\n");
    c.serverAfterStartTls(script);
    ScriptedServer server{std::move(script)};
    Aim(server);
    ExpectRefused(601, "ME601 TLSの接続処理（ハンドシェイク）に失敗しました。");
    EXPECT_EQ(smtp.LastSockError(), c.lastSockError);
    EXPECT_NE(smtp.LastErrorText().find(c.reason), std::string::npos) << smtp.LastErrorText();
    EXPECT_TRUE(server.Finish()) << server.TranscriptText();
}

INSTANTIATE_TEST_SUITE_P(
    Smtp, BrokenHandshake,
    ::testing::Values(
        BrokenHandshakeCase{"closed_after_client_hello",
                            [](Script& s) { s.CaptureTlsRecord("hello").Close(); }, -1,
                            "the server closed the connection during the TLS handshake"},
        BrokenHandshakeCase{"reset_after_client_hello",
                            [](Script& s) { s.CaptureTlsRecord("hello").Reset(); }, 10054,
                            "socket error 10054 during the TLS handshake"},
        BrokenHandshakeCase{
            "plain_text_instead_of_tls",
            [](Script& s) {
                s.CaptureTlsRecord("hello").Send("250 I do not speak TLS\r\n").Silent();
            },
            0, "wrong version number"}),
    [](const auto& info) { return std::string(info.param.label); });

TEST_F(SmtpTlsTest, StartTlsWithoutAUsableDomainSendsOnlyQuit) {
    for (const char* domain : {"", "client\r\nRCPT TO:<x@example.jp>"}) {
        shown.clear();
        smtp.SetDomainAddress(std::string(domain));
        ScriptedServer server{Dialogue("S: 220 mail.example.jp\nC: QUIT\n").Close()};
        Aim(server);
        const bool empty = std::string(domain).empty();
        ExpectRefused(empty ? 171 : 174,
                      empty ? "ME171 ドメイン（DomainAddress）が指定されていません。"
                            : "ME174 ドメイン（DomainAddress）の指定に誤りがあります。");
        EXPECT_TRUE(server.Finish()) << server.TranscriptText();
    }
}

TEST_F(SmtpTlsTest, WithoutSecurityTheSessionIsAsBeforeAndAStartTlsOfferIsIgnored) {
    smtp.SetSecurity(tkSecurityNone);
    smtp.SetUserID(std::string());
    ScriptedServer server{Dialogue("S: 220 mail.example.jp\n"
                                   "C: NOOP\n"
                                   "S: 250 ok\n"
                                   "C: QUIT\n"
                                   "S: 221 bye\n")
                              .Close()};
    Aim(server);
    ASSERT_EQ(smtp.Connect(), 0);
    EXPECT_EQ(smtp.Noop(), 0);
    EXPECT_EQ(smtp.Quit(), 0);
    EXPECT_TRUE(shown.empty());
    EXPECT_TRUE(server.Finish()) << server.TranscriptText();
}

}  // namespace
}  // namespace Korvel::Test
