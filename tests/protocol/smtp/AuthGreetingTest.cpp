// The greeting exchange and SMTP authentication against scripted servers: the
// choice of EHLO or HELO, EHLO replies of several lines, the case-sensitive AUTH
// test, the exact lines of PLAIN, LOGIN and CRAM-MD5, their failure numbers, and
// the exchange repeated after a failure on the same connection.
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "protocol/smtp/SendFixture.h"

namespace Korvel::Test {
namespace {

struct HeloCase {
    const char* label;
    DeliveryStatusNotifyValues notify;
    std::optional<std::string> user;
    std::optional<std::string> password;
    const char* command;
};

class HeloChoice : public SendTest, public testing::WithParamInterface<HeloCase> {};

TEST_P(HeloChoice, FollowsDsnAndCredentials) {
    const HeloCase& c = GetParam();
    smtp.SetDeliveryStatusNotify(c.notify);
    smtp.SetUserID(c.user);
    smtp.SetPassword(c.password);
    smtp.SetSmtpAuthType(tkSmtpAuthLogin);
    const std::string mailFrom = c.notify == tkNoNotify
                                     ? "C: MAIL FROM:<taro@example.test>\n"
                                     : "C: MAIL FROM:<taro@example.test> RET=HDRS\n";
    const std::string rcpt = c.notify == tkNoNotify
                                 ? "C: RCPT TO:<hanako@example.test>\n"
                                 : "C: RCPT TO:<hanako@example.test> NOTIFY=FAILURE\n";
    // The reply offers no AUTH, so credentials alone change only the command; it
    // lists DSN, so the DSN parameters go out.
    const std::string reply = std::string(c.command) == "EHLO" ? "S: 250-mail.example\nS: 250 DSN\n"
                                                               : "S: 250 mail.example\n";
    ScriptedServer server{Dialogue("S: 220 mail.example\nC: " + std::string(c.command) +
                                   " client.example\n" + reply + mailFrom + "S: 250 ok\n" + rcpt +
                                   "S: 250 ok\nC: DATA\nS: 354 go\n")
                              .CaptureData("data")
                              .Dialogue(kAcceptAndQuit)
                              .Close()};
    EXPECT_EQ(ConnectSendQuit(server), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, HeloChoice,
    testing::Values(HeloCase{"Nothing", tkNoNotify, std::nullopt, std::nullopt, "HELO"},
                    HeloCase{"Dsn", tkNotifyFail, std::nullopt, std::nullopt, "EHLO"},
                    HeloCase{"Credentials", tkNoNotify, "taro", "taro-pass", "EHLO"},
                    HeloCase{"UserWithoutPassword", tkNoNotify, "taro", "", "HELO"},
                    HeloCase{"PasswordWithoutUser", tkNoNotify, std::nullopt, "taro-pass", "HELO"}),
    [](const auto& info) { return std::string(info.param.label); });

/// The EHLO exchange of a client with credentials, the server offering `authLine`.
std::string EhloWith(const std::string& authLine) {
    return "S: 220 mail.example ESMTP\n"
           "C: EHLO client.example\n"
           "S: 250-mail.example\n"
           "S: " +
           authLine +
           "\n"
           "S: 250 HELP\n";
}

class AuthTest : public SendTest {
  protected:
    AuthTest() {
        smtp.SetUserID("taro");
        smtp.SetPassword("taro-pass");
        // The scripted server speaks without TLS.
        smtp.SetAllowClearTextAuth(true);
    }
};

TEST_F(AuthTest, LoginRunsAfterTheLastLineOfAThreeLineReply) {
    smtp.SetSmtpAuthType(tkSmtpAuthLogin);
    ScriptedServer server{
        AcceptedMessage((EhloWith("250-AUTH LOGIN PLAIN") +
                         "C: AUTH LOGIN\nS: 334 VXNlcm5hbWU6\nC: dGFybw==\nS: 334 UGFzc3dvcmQ6\n"
                         "C: dGFyby1wYXNz\nS: 235 2.7.0 Authentication successful\n")
                            .c_str())};
    EXPECT_EQ(ConnectSendQuit(server), 0);
}

TEST_F(AuthTest, PlainSendsTheInitialResponseOnTheCommandLine) {
    smtp.SetSmtpAuthType(tkSmtpAuthPlain);
    ScriptedServer server{AcceptedMessage(
        (EhloWith("250-AUTH PLAIN") + "C: AUTH PLAIN dGFybwB0YXJvAHRhcm8tcGFzcw==\nS: 235 ok\n")
            .c_str())};
    EXPECT_EQ(ConnectSendQuit(server), 0);
}

TEST_F(AuthTest, CramMd5AnswersTheChallengeWithTheKeyedDigest) {
    // RFC 2195's example exchange.
    smtp.SetUserID("tim");
    smtp.SetPassword("tanstaaftanstaaf");
    smtp.SetSmtpAuthType(tkSmtpAuthCRAMMD5);
    ScriptedServer server{
        AcceptedMessage((EhloWith("250-AUTH CRAM-MD5") +
                         "C: AUTH CRAM-MD5\n"
                         "S: 334 PDE4OTYuNjk3MTcwOTUyQHBvc3RvZmZpY2UucmVzdG9uLm1jaS5uZXQ+\n"
                         "C: dGltIGI5MTNhNjAyYzdlZGE3YTQ5NWI0ZTZlNzMzNGQzODkw\n"
                         "S: 235 ok\n")
                            .c_str())};
    EXPECT_EQ(ConnectSendQuit(server), 0);
}

TEST_F(AuthTest, LongUserNamesAreEncodedWhole) {
    smtp.SetUserID(std::string(60, 'u'));
    smtp.SetSmtpAuthType(tkSmtpAuthLogin);
    std::string encoded;  // 60 bytes of "u" are 20 groups "dXV1", on one line
    for (int i = 0; i < 20; ++i) {
        encoded += "dXV1";
    }
    ScriptedServer server{
        AcceptedMessage((EhloWith("250-AUTH LOGIN") + "C: AUTH LOGIN\nS: 334 x\nC: " + encoded +
                         "\nS: 334 x\nC: dGFyby1wYXNz\nS: 235 ok\n")
                            .c_str())};
    EXPECT_EQ(ConnectSendQuit(server), 0);
}

struct OfferCase {
    const char* label;
    const char* line;
    bool offered;
};

class AuthOffer : public AuthTest, public testing::WithParamInterface<OfferCase> {};

TEST_P(AuthOffer, IsTheTextAuthAnywhereInAnyLineCaseSensitive) {
    smtp.SetSmtpAuthType(tkSmtpAuthPlain);
    const std::string auth =
        GetParam().offered ? "C: AUTH PLAIN dGFybwB0YXJvAHRhcm8tcGFzcw==\nS: 235 ok\n" : "";
    ScriptedServer server{AcceptedMessage((EhloWith(GetParam().line) + auth).c_str())};
    EXPECT_EQ(ConnectSendQuit(server), 0);
}

INSTANTIATE_TEST_SUITE_P(Lines, AuthOffer,
                         testing::Values(OfferCase{"Blank", "250-AUTH PLAIN", true},
                                         OfferCase{"EqualsSign", "250-AUTH=PLAIN", true},
                                         OfferCase{"LowerCase", "250-auth plain", false},
                                         OfferCase{"NotOffered", "250-8BITMIME", false}),
                         [](const auto& info) { return std::string(info.param.label); });

TEST_F(AuthTest, TypeNoneContinuesUnauthenticated) {
    smtp.SetSmtpAuthType(tkSmtpAuthNone);
    ScriptedServer server{AcceptedMessage(EhloWith("250-AUTH PLAIN LOGIN").c_str())};
    EXPECT_EQ(ConnectSendQuit(server), 0);
}

TEST_F(AuthTest, NotOfferedMeansNotTriedWhateverTheType) {
    smtp.SetSmtpAuthType(tkSmtpAuthCRAMMD5);
    ScriptedServer server{
        AcceptedMessage("S: 220 mail.example\nC: EHLO client.example\nS: 250 mail.example\n")};
    EXPECT_EQ(ConnectSendQuit(server), 0);
}

struct AuthFailureCase {
    const char* label;
    SmtpAuthTypeValues type;
    std::string exchange;  // from the AUTH command on
    int16_t status;
};

class AuthFailure : public AuthTest, public testing::WithParamInterface<AuthFailureCase> {};

TEST_P(AuthFailure, EndsTheSendWithItsNumberAndNothingShown) {
    const AuthFailureCase& c = GetParam();
    smtp.SetSmtpAuthType(c.type);
    ScriptedServer server{Dialogue(EhloWith("250-AUTH PLAIN LOGIN CRAM-MD5") + c.exchange)
                              .Dialogue("C: QUIT\nS: 221 bye")
                              .Close()};
    EXPECT_EQ(ConnectSendQuit(server), c.status);
    EXPECT_TRUE(shown.empty()) << shown.front();
}

INSTANTIATE_TEST_SUITE_P(
    Replies, AuthFailure,
    testing::Values(
        AuthFailureCase{"PlainRefused", tkSmtpAuthPlain,
                        "C: AUTH PLAIN dGFybwB0YXJvAHRhcm8tcGFzcw==\nS: 535 5.7.8 bad\n", 194},
        AuthFailureCase{"LoginNoPrompt", tkSmtpAuthLogin, "C: AUTH LOGIN\nS: 504 no\n", 194},
        AuthFailureCase{"LoginUserRefused", tkSmtpAuthLogin,
                        "C: AUTH LOGIN\nS: 334 x\nC: dGFybw==\nS: 535 no\n", 194},
        AuthFailureCase{"LoginPasswordRefused", tkSmtpAuthLogin,
                        "C: AUTH LOGIN\nS: 334 x\nC: dGFybw==\nS: 334 x\nC: dGFyby1wYXNz\n"
                        "S: 535 5.7.8 Error: authentication failed\n",
                        194},
        // A refused mechanism gets no answer line that the server would read as a command.
        AuthFailureCase{"CramMd5Refused", tkSmtpAuthCRAMMD5, "C: AUTH CRAM-MD5\nS: 504 no\n", 194},
        AuthFailureCase{"CramMd5DigestRefused", tkSmtpAuthCRAMMD5,
                        "C: AUTH CRAM-MD5\nS: 334 PDE+\nC~ [A-Za-z0-9+/=]+\nS: 535 no\n", 194}),
    [](const auto& info) { return std::string(info.param.label); });

TEST_F(AuthTest, MissingReplyIs111) {
    smtp.SetSmtpAuthType(tkSmtpAuthLogin);
    ScriptedServer server{Dialogue(EhloWith("250-AUTH LOGIN") + "C: AUTH LOGIN").Close()};
    smtp.SetReceiveTimeOut(200);  // a closed connection fails the receive after this
    Aim(server);
    ASSERT_EQ(smtp.Connect(), 0);
    EXPECT_EQ(smtp.SendMessage(), 111);
    EXPECT_TRUE(shown.empty());
}

TEST_F(AuthTest, NextSendGreetsAgainAfterAFailure) {
    smtp.SetSmtpAuthType(tkSmtpAuthPlain);
    const std::string plain = "C: AUTH PLAIN dGFybwB0YXJvAHRhcm8tcGFzcw==\n";
    ScriptedServer server{Dialogue(EhloWith("250-AUTH PLAIN") + plain + "S: 535 no\n" +
                                   "C: EHLO client.example\nS: 250-mail.example\n"
                                   "S: 250 AUTH PLAIN\n" +
                                   plain + "S: 235 ok\n" + kEnvelope)
                              .CaptureData("data")
                              .Dialogue(kAcceptAndQuit)
                              .Close()};
    Aim(server);
    ASSERT_EQ(smtp.Connect(), 0);
    EXPECT_EQ(smtp.SendMessage(), 194);
    EXPECT_EQ(smtp.SendMessage(), 0);
    EXPECT_EQ(smtp.Quit(), 0);
}

TEST_F(SendTest, RefusedEhloIs174AfterRsetWithoutFallingBackToHelo) {
    smtp.SetDeliveryStatusNotify(tkNotifyBoth);
    ScriptedServer server{Dialogue("S: 220 mail.example\nC: EHLO client.example\n"
                                   "S: 502 5.5.2 not implemented\nC: RSET\nS: 250 ok\n"
                                   "C: QUIT\nS: 221 bye")
                              .Close()};
    EXPECT_EQ(ConnectSendQuit(server), 174);
    EXPECT_EQ(ShownNumbers(), (std::vector<std::string>{"ME502"}));
}

TEST_F(AuthTest, TheTraceMasksThePasswordOfPlainAndLogin) {
    const std::string trace =
        testing::TempDir() + std::to_string(::getpid()) + "-korvel-auth-trace.txt";
    Platform::RemoveFile(trace.c_str());
    smtp.SetTraceOption(tkTraceToFile);
    smtp.SetTraceFileName(trace);
    smtp.SetSmtpAuthType(tkSmtpAuthLogin);
    ScriptedServer server{AcceptedMessage(
        (EhloWith("250-AUTH LOGIN") +
         "C: AUTH LOGIN\nS: 334 x\nC: dGFybw==\nS: 334 x\nC: dGFyby1wYXNz\nS: 235 ok\n")
            .c_str())};
    EXPECT_EQ(ConnectSendQuit(server), 0);
    smtp.SetSmtpAuthType(tkSmtpAuthPlain);
    ScriptedServer plain{AcceptedMessage(
        (EhloWith("250-AUTH PLAIN") + "C: AUTH PLAIN dGFybwB0YXJvAHRhcm8tcGFzcw==\nS: 235 ok\n")
            .c_str())};
    EXPECT_EQ(ConnectSendQuit(plain), 0);

    int error = 0;
    Platform::File file = Platform::OpenFile(trace.c_str(), "rb", error);
    ASSERT_TRUE(file.IsOpen());
    std::string text(1 << 16, '\0');
    text.resize(file.Read(text.data(), text.size()));
    EXPECT_EQ(text.find("dGFyby1wYXNz"), std::string::npos);
    EXPECT_EQ(text.find("dGFybwB0YXJvAHRhcm8tcGFzcw=="), std::string::npos);
    EXPECT_NE(text.find("AUTH PLAIN ****\r\n"), std::string::npos);
    EXPECT_NE(text.find("dGFybw==\r\n"), std::string::npos) << "the user name stays readable";
    EXPECT_NE(text.find("****\r\n"), std::string::npos);
    Platform::RemoveFile(trace.c_str());
}

}  // namespace
}  // namespace Korvel::Test
