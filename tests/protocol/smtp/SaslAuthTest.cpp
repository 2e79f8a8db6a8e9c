// SMTP AUTH with the SASL mechanisms beyond PLAIN, LOGIN and CRAM-MD5, against
// scripted servers: SCRAM-SHA-256 (RFC 7677's exchange, the server signature
// checked), OAUTHBEARER and XOAUTH2 with their error JSON, the automatic choice,
// a mechanism the server does not list, the refusal over a clear connection, and
// the trace that never shows a token.
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>

#include "protocol/smtp/SendFixture.h"
#include "sasl/Sasl.h"
#include "support/SaslExchanges.h"
#include "support/TestData.h"

namespace Korvel::Test {
namespace {

using namespace SaslWire;

std::string Ehlo(const std::string& mechanisms) {
    return "S: 220 mail.example ESMTP\nC: EHLO client.example\nS: 250-mail.example\n"
           "S: 250-AUTH " +
           mechanisms + "\nS: 250 HELP\n";
}

const std::string kScramExchange = std::string("C: AUTH SCRAM-SHA-256 ") + kScramClientFirst +
                                   "\nS: 334 " + kScramServerFirst + "\nC: " + kScramClientFinal +
                                   "\n";

class SmtpSaslTest : public SendTest {
  protected:
    SmtpSaslTest() {
        smtp.SetUserID("user");
        smtp.SetPassword("pencil");
        smtp.SetAccessToken("tok-123");
        smtp.SetAllowClearTextAuth(true);
    }
    Sasl::ScopedTestNonce nonce{kScramNonce};
};

struct SignInCase {
    const char* label;
    SmtpAuthTypeValues type;
    const char* offered;
    std::string exchange;  // from the AUTH command to the 235
};

class SmtpSignIn : public SmtpSaslTest, public testing::WithParamInterface<SignInCase> {};

TEST_P(SmtpSignIn, SendsTheMechanismsExactLines) {
    smtp.SetSmtpAuthType(GetParam().type);
    ScriptedServer server{
        AcceptedMessage((Ehlo(GetParam().offered) + GetParam().exchange).c_str())};
    EXPECT_EQ(ConnectSendQuit(server), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Mechanisms, SmtpSignIn,
    testing::Values(
        SignInCase{"ScramSha256", tkSmtpAuthScramSha256, "SCRAM-SHA-256",
                   kScramExchange + "S: 334 " + kScramServerFinal + "\nC:\nS: 235 2.7.0 ok\n"},
        SignInCase{"OAuthBearer", tkSmtpAuthOAuthBearer, "OAUTHBEARER",
                   std::string("C: AUTH OAUTHBEARER ") + kOAuthBearerInitial + "\nS: 235 ok\n"},
        SignInCase{"XOAuth2", tkSmtpAuthXOAuth2, "XOAUTH2",
                   std::string("C: AUTH XOAUTH2 ") + kXOAuth2Initial + "\nS: 235 ok\n"},
        SignInCase{"AutoTakesTheTokenFirst", tkSmtpAuthAuto, "PLAIN SCRAM-SHA-256 OAUTHBEARER",
                   std::string("C: AUTH OAUTHBEARER ") + kOAuthBearerInitial + "\nS: 235 ok\n"},
        SignInCase{"AutoTakesScramOverPlain", tkSmtpAuthAuto, "LOGIN PLAIN SCRAM-SHA-256",
                   kScramExchange + "S: 334 " + kScramServerFinal + "\nC:\nS: 235 ok\n"},
        SignInCase{"OfferedInAnyCase", tkSmtpAuthPlain, "plain",
                   std::string("C: AUTH PLAIN ") + kPlainInitial + "\nS: 235 ok\n"}),
    [](const auto& info) { return std::string(info.param.label); });

struct RefusalCase {
    const char* label;
    SmtpAuthTypeValues type;
    const char* offered;
    std::string exchange;  // from the AUTH command on; empty: nothing sent
    int16_t status;
};

class SmtpSignInRefused : public SmtpSaslTest, public testing::WithParamInterface<RefusalCase> {};

TEST_P(SmtpSignInRefused, EndsTheSendWithItsStatus) {
    const RefusalCase& c = GetParam();
    smtp.SetSmtpAuthType(c.type);
    ScriptedServer server{
        Dialogue(Ehlo(c.offered) + c.exchange).Dialogue("C: QUIT\nS: 221 bye").Close()};
    EXPECT_EQ(ConnectSendQuit(server), c.status);
    EXPECT_TRUE(shown.empty());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SmtpSignInRefused,
    testing::Values(RefusalCase{"ForgedServerSignatureIsCancelled", tkSmtpAuthScramSha256,
                                "SCRAM-SHA-256",
                                kScramExchange + "S: 334 " + kScramForgedServerFinal +
                                    "\nC: *\nS: 501 5.7.0 cancelled\n",
                                613},
                    RefusalCase{"SuccessWithoutServerSignature", tkSmtpAuthScramSha256,
                                "SCRAM-SHA-256", kScramExchange + "S: 235 ok\n", 613},
                    RefusalCase{"WrongPassword", tkSmtpAuthScramSha256, "SCRAM-SHA-256",
                                kScramExchange + "S: 535 5.7.8 bad\n", 194},
                    RefusalCase{"OAuthErrorIsAcknowledged", tkSmtpAuthOAuthBearer, "OAUTHBEARER",
                                std::string("C: AUTH OAUTHBEARER ") + kOAuthBearerInitial +
                                    "\nS: 334 " + kOAuthErrorChallenge +
                                    "\nC: AQ==\nS: 535 5.7.8 bad token\n",
                                614},
                    RefusalCase{"XOAuth2ErrorIsAnsweredEmpty", tkSmtpAuthXOAuth2, "XOAUTH2",
                                std::string("C: AUTH XOAUTH2 ") + kXOAuth2Initial + "\nS: 334 " +
                                    kOAuthErrorChallenge + "\nC:\nS: 535 5.7.8 bad token\n",
                                614},
                    RefusalCase{"NotOffered", tkSmtpAuthScramSha256, "PLAIN LOGIN", "", 611},
                    RefusalCase{"AutoFindsNothing", tkSmtpAuthAuto, "GSSAPI NTLM", "", 611},
                    RefusalCase{"ChallengeNotBase64", tkSmtpAuthScramSha256, "SCRAM-SHA-256",
                                std::string("C: AUTH SCRAM-SHA-256 ") + kScramClientFirst +
                                    "\nS: 334 not base64!\nC: *\nS: 501 cancelled\n",
                                194}),
    [](const auto& info) { return std::string(info.param.label); });

TEST_F(SmtpSaslTest, ScramTakesTheUserNameAndPasswordAsUtf8) {
    // The engine holds them as CP932; SCRAM hashes UTF-8 (RFC 5802 section 5.1).
    smtp.SetUserID("太郎");
    smtp.SetPassword("鉛筆");
    smtp.SetSmtpAuthType(tkSmtpAuthScramSha256);
    Sasl::SaslClient expected(Sasl::Mechanism::ScramSha256, {"太郎", "鉛筆", ""}, kScramNonce);
    const std::string first = expected.InitialResponse().value_or("");
    const std::string serverFirst = Sasl::EncodeBase64(std::string("r=") + kScramNonce +
                                                       "srv,s=W22ZaJ0SNY7soEsUEjb6gQ==,i=4096");
    const std::string final = expected.Answer(serverFirst);
    ScriptedServer server{Dialogue(Ehlo("SCRAM-SHA-256") + "C: AUTH SCRAM-SHA-256 " + first +
                                   "\nS: 334 " + serverFirst + "\nC: " + final +
                                   "\nS: 535 5.7.8 stop here\nC: QUIT\nS: 221 bye")
                              .Close()};
    EXPECT_EQ(ConnectSendQuit(server), 194);
}

TEST_F(SmtpSaslTest, TheOAuthErrorJsonIsInLastErrorText) {
    smtp.SetSmtpAuthType(tkSmtpAuthOAuthBearer);
    ScriptedServer server{Dialogue(Ehlo("OAUTHBEARER") + "C: AUTH OAUTHBEARER " +
                                   kOAuthBearerInitial + "\nS: 334 " + kOAuthErrorChallenge +
                                   "\nC: AQ==\nS: 535 5.7.8 bad token\nC: QUIT\nS: 221 bye")
                              .Close()};
    EXPECT_EQ(ConnectSendQuit(server), 614);
    EXPECT_EQ(smtp.LastErrorText(), kOAuthErrorJson);
}

struct ClearCase {
    const char* label;
    SmtpAuthTypeValues type;
};

class SmtpClearConnection : public SmtpSaslTest, public testing::WithParamInterface<ClearCase> {};

TEST_P(SmtpClearConnection, RefusesSecretRevealingMechanismsBeforeSendingThem) {
    smtp.SetAllowClearTextAuth(false);
    smtp.SetSmtpAuthType(GetParam().type);
    ScriptedServer server{
        Dialogue(Ehlo("PLAIN LOGIN XOAUTH2 OAUTHBEARER") + "C: QUIT\nS: 221 bye").Close()};
    EXPECT_EQ(ConnectSendQuit(server), 612);
}

INSTANTIATE_TEST_SUITE_P(Mechanisms, SmtpClearConnection,
                         testing::Values(ClearCase{"Plain", tkSmtpAuthPlain},
                                         ClearCase{"Login", tkSmtpAuthLogin},
                                         ClearCase{"XOAuth2", tkSmtpAuthXOAuth2},
                                         ClearCase{"OAuthBearer", tkSmtpAuthOAuthBearer}),
                         [](const auto& info) { return std::string(info.param.label); });

TEST_F(SmtpSaslTest, AutoOverAClearConnectionSkipsWhatWouldRevealTheSecret) {
    smtp.SetAllowClearTextAuth(false);
    smtp.SetSmtpAuthType(tkSmtpAuthAuto);
    ScriptedServer server{
        AcceptedMessage((Ehlo("PLAIN OAUTHBEARER CRAM-MD5") +
                         "C: AUTH CRAM-MD5\nS: 334 PDE+\nC~ [A-Za-z0-9+/=]+\nS: 235 ok\n")
                            .c_str())};
    EXPECT_EQ(ConnectSendQuit(server), 0);
}

TEST_F(SmtpSaslTest, TheTraceShowsNoTokenAndNoProof) {
    const std::string trace =
        testing::TempDir() + std::to_string(::getpid()) + "-korvel-sasl-trace.txt";
    Platform::RemoveFile(trace.c_str());
    smtp.SetTraceOption(tkTraceToFile);
    smtp.SetTraceFileName(trace);
    smtp.SetSmtpAuthType(tkSmtpAuthXOAuth2);
    ScriptedServer oauth{AcceptedMessage(
        (Ehlo("XOAUTH2") + "C: AUTH XOAUTH2 " + kXOAuth2Initial + "\nS: 235 ok\n").c_str())};
    EXPECT_EQ(ConnectSendQuit(oauth), 0);
    smtp.SetSmtpAuthType(tkSmtpAuthScramSha256);
    ScriptedServer scram{AcceptedMessage((Ehlo("SCRAM-SHA-256") + kScramExchange + "S: 334 " +
                                          kScramServerFinal + "\nC:\nS: 235 ok\n")
                                             .c_str())};
    EXPECT_EQ(ConnectSendQuit(scram), 0);

    const std::string text = ReadFile(trace);
    EXPECT_EQ(text.find(kXOAuth2Initial), std::string::npos);
    EXPECT_EQ(text.find(kScramClientFinal), std::string::npos);
    EXPECT_NE(text.find("AUTH XOAUTH2 ****\r\n"), std::string::npos);
    EXPECT_NE(text.find("AUTH SCRAM-SHA-256 ****\r\n"), std::string::npos);
    Platform::RemoveFile(trace.c_str());
}

}  // namespace
}  // namespace Korvel::Test
