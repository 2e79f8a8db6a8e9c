// The POP3 session against scripted servers: the greeting, USER/PASS and APOP
// (the RFC 1939 digest, no timestamp, a refusal, unsafe values), STAT forms,
// NOOP, RSET, DELE and QUIT with their failure numbers, the trace mask, and the
// state after a lost connection.
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "protocol/pop3/Pop3Fixture.h"

namespace Korvel::Test {
namespace {

TEST_F(Pop3Test, ConnectRefusesAGreetingNotBeginningWithPlus) {
    ScriptedServer server{Dialogue("S: -ERR busy\nC: QUIT\n").Close()};
    Aim(server);
    EXPECT_EQ(pop3.Connect(), 1108);
    EXPECT_FALSE(pop3.IsConnected());
    EXPECT_EQ(engine().m_bSockInit, 0);
    EXPECT_EQ(ShownNumbers(), std::vector<std::string>{"PE1108"});
}

TEST_F(Pop3Test, ConnectTwiceGives1101AndAuthenticateBeforeConnect1121) {
    EXPECT_EQ(pop3.Authenticate(), 1121);
    ScriptedServer server{Dialogue("S: +OK ready\n" + std::string(kQuit)).Close()};
    Aim(server);
    ASSERT_EQ(pop3.Connect(), 0);
    EXPECT_EQ(pop3.Connect(), 1101);
    EXPECT_EQ(pop3.Quit(), 0);
    EXPECT_FALSE(pop3.IsConnected());
}

TEST_F(Pop3Test, ApopSendsTheRfc1939Digest) {
    // RFC 1939 section 7: timestamp <1896.697170952@dbc.mtview.ca.us>, secret "tanstaaf".
    pop3.SetUserID("mrose");
    pop3.SetPassword("tanstaaf");
    ScriptedServer server{Dialogue("S: +OK POP3 server ready <1896.697170952@dbc.mtview.ca.us>\n"
                                   "C: APOP mrose c4c9334bac560ecc979e58001b3e22fb\n"
                                   "S: +OK maildrop has 1 message (369 octets)\n"
                                   "C: STAT\n"
                                   "S: +OK 1 369\n" +
                                   std::string(kQuit))
                              .Close()};
    ASSERT_TRUE(LogIn(server));
    EXPECT_EQ(pop3.MessageCount(), 0);  // the property keeps what was assigned
    EXPECT_EQ(engine().m_sMessageCount, 1);
    EXPECT_EQ(pop3.Quit(), 0);
}

TEST_F(Pop3Test, ApopAskedWithoutTimestampLogsInWithUserPass) {
    ASSERT_EQ(pop3.AuthType(), tkAuthApop);
    ScriptedServer server{LoggedIn("")};
    ASSERT_TRUE(LogIn(server));
    EXPECT_EQ(pop3.Quit(), 0);
}

struct UserPassGreetingCase {
    const char* label;
    const char* greeting;
    PopAuthTypeValues type;
};

class UserPassGreeting : public Pop3Test,
                         public testing::WithParamInterface<UserPassGreetingCase> {};

TEST_P(UserPassGreeting, LogsInWithUserPass) {
    const UserPassGreetingCase& c = GetParam();
    pop3.SetAuthType(c.type);
    const std::string greeting = std::string("S: ") + c.greeting + "\n";
    ScriptedServer server{Dialogue(greeting +
                                   "C: USER taro\nS: +OK\nC: PASS taro-pass\nS: +OK\n"
                                   "C: STAT\nS: +OK 0 0\n" +
                                   kQuit)
                              .Close()};
    ASSERT_TRUE(LogIn(server));
    EXPECT_EQ(pop3.Quit(), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, UserPassGreeting,
    testing::Values(UserPassGreetingCase{"AGreaterThanBeforeTheLessThanGivesNoTimestamp",
                                         "+OK > odd <no-close", tkAuthApop},
                    UserPassGreetingCase{"PlainAuthTypeIgnoresTheTimestamp", "+OK ready <1.2@host>",
                                         tkAuthPlain}),
    [](const auto& info) { return std::string(info.param.label); });

TEST_F(Pop3Test, RefusedApopGives1173WithoutUserAfterIt) {
    ScriptedServer server{Dialogue("S: +OK ready <1.2@host>\n"
                                   "C~ APOP taro [0-9a-f]{32}\n"
                                   "S: -ERR authentication failed\n" +
                                   std::string(kQuit))
                              .Close()};
    Aim(server);
    ASSERT_EQ(pop3.Connect(), 0);
    EXPECT_EQ(pop3.Authenticate(), 1173);
    EXPECT_EQ(pop3.LastErrorText(), "-ERR authentication failed");
    EXPECT_EQ(ShownNumbers(), std::vector<std::string>{"PE1173"});
    EXPECT_EQ(pop3.Quit(), 0);
}

struct LoginFailureCase {
    const char* label;
    const char* dialogue;
    int16_t status;
};

class LoginFailure : public Pop3Test, public testing::WithParamInterface<LoginFailureCase> {};

TEST_P(LoginFailure, ReturnsItsNumberAndKeepsTheSession) {
    const LoginFailureCase& c = GetParam();
    ScriptedServer server{Dialogue(std::string("S: +OK ready\n") + c.dialogue + kQuit).Close()};
    Aim(server);
    ASSERT_EQ(pop3.Connect(), 0);
    EXPECT_EQ(pop3.Authenticate(), c.status);
    EXPECT_TRUE(pop3.IsConnected());
    EXPECT_EQ(pop3.Quit(), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, LoginFailure,
    testing::Values(LoginFailureCase{"UserRefused", "C: USER taro\nS: -ERR no such user\n", 1123},
                    LoginFailureCase{"PassRefused",
                                     "C: USER taro\nS: +OK\nC: PASS taro-pass\nS: -ERR wrong\n",
                                     1124},
                    LoginFailureCase{"StatRefusedIsNoError",
                                     "C: USER taro\nS: +OK\nC: PASS taro-pass\nS: +OK\n"
                                     "C: STAT\nS: -ERR later\n",
                                     0}),
    [](const auto& info) { return std::string(info.param.label); });

struct UnsafeValueCase {
    const char* label;
    std::string user;
    std::string password;
    int16_t status;
};

class UnsafeLoginValue : public Pop3Test, public testing::WithParamInterface<UnsafeValueCase> {};

TEST_P(UnsafeLoginValue, IsRefusedBeforeAnythingIsSent) {
    const UnsafeValueCase& c = GetParam();
    pop3.SetUserID(c.user);
    pop3.SetPassword(c.password);
    for (const char* greeting : {"S: +OK ready\n", "S: +OK ready <1.2@host>\n"}) {
        ScriptedServer server{Dialogue(std::string(greeting) + kQuit).Close()};
        Aim(server);
        ASSERT_EQ(pop3.Connect(), 0);
        EXPECT_EQ(pop3.Authenticate(), c.status) << greeting;
        EXPECT_EQ(pop3.Quit(), 0);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, UnsafeLoginValue,
    testing::Values(UnsafeValueCase{"UserCrLf", "taro\r\nDELE 1", "pw", 1123},
                    UnsafeValueCase{"UserLf", "taro\nx", "pw", 1123},
                    UnsafeValueCase{"UserEmpty", "", "pw", 1123},
                    UnsafeValueCase{"PasswordCr", "taro", "pw\rDELE 1", 1124},
                    UnsafeValueCase{"PasswordLf", "taro", "pw\nDELE 1", 1124},
                    UnsafeValueCase{"UserNul", std::string("taro\0x", 6), "pw", 1123},
                    UnsafeValueCase{"PasswordNul", "taro", std::string("pw\0x", 4), 1124}),
    [](const auto& info) { return std::string(info.param.label); });

TEST_F(Pop3Test, LongUserNameAndPasswordGoOutWhole) {
    const std::string user(600, 'u');
    const std::string password(2000, 'p');
    pop3.SetUserID(user);
    pop3.SetPassword(password);
    ScriptedServer server{Dialogue("S: +OK ready\nC: USER " + user + "\nS: +OK\nC: PASS " +
                                   password + "\nS: +OK\nC: STAT\nS: +OK 0 0\n" + kQuit)
                              .Close()};
    ASSERT_TRUE(LogIn(server));
    EXPECT_EQ(pop3.Quit(), 0);
}

TEST_F(Pop3Test, CredentialsKeepTheirShiftJisBytesWhereShiftJisHoldsThem) {
    // A Japanese name and password go out as the Shift-JIS bytes every earlier
    // release sent (an account that worked keeps working); a password Shift-JIS
    // cannot hold goes out as UTF-8 instead of "?".
    struct Case {
        std::string user;
        std::string password;
        std::string wireUser;
        std::string wirePassword;
    };
    const std::vector<Case> cases = {
        {"太郎", "ひみつ①", "\x91\xBE\x98\x59", "\x82\xD0\x82\xDD\x82\xC2\x87\x40"},
        {"taro", "mot de passe é😀", "taro", "mot de passe é😀"},
    };
    for (const Case& c : cases) {
        pop3.SetUserID(c.user);
        pop3.SetPassword(c.password);
        ScriptedServer server{Dialogue("S: +OK ready\nC: USER " + c.wireUser +
                                       "\nS: +OK\nC: PASS " + c.wirePassword +
                                       "\nS: +OK\nC: STAT\nS: +OK 0 0\n" + kQuit)
                                  .Close()};
        ASSERT_TRUE(LogIn(server)) << c.user;
        EXPECT_EQ(pop3.Quit(), 0) << c.user;
    }
}

TEST_F(Pop3Test, LongApopInputIsDigestedWhole) {
    const std::string password(1000, 'k');
    pop3.SetPassword(password);
    // md5("<a@b>" + 1000 x "k"), computed independently.
    ScriptedServer server{Dialogue("S: +OK ready <a@b>\n"
                                   "C: APOP taro 065c6251396f67a2b2bf392efbab1b6c\n"
                                   "S: +OK\nC: STAT\nS: +OK 0 0\n" +
                                   std::string(kQuit))
                              .Close()};
    ASSERT_TRUE(LogIn(server));
    EXPECT_EQ(pop3.Quit(), 0);
}

TEST_F(Pop3Test, PasswordAndDigestAreMaskedInTheTrace) {
    char dir[] = "/tmp/korvel-pop3-trace-XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    const std::string trace = std::string(dir) + "/trace.txt";
    pop3.SetTraceOption(tkTraceToFile);
    pop3.SetTraceFileName(trace);
    {
        ScriptedServer server{LoggedIn("")};
        ASSERT_TRUE(LogIn(server));
        EXPECT_EQ(pop3.Quit(), 0);
    }
    pop3.SetAuthType(tkAuthApop);
    {
        ScriptedServer server{Dialogue("S: +OK <1.2@host>\nC~ APOP taro [0-9a-f]{32}\nS: +OK\n"
                                       "C: STAT\nS: +OK 0 0\n" +
                                       std::string(kQuit))
                                  .Close()};
        ASSERT_TRUE(LogIn(server));
        EXPECT_EQ(pop3.Quit(), 0);
    }
    std::ifstream in(trace);
    std::stringstream text;
    text << in.rdbuf();
    EXPECT_EQ(text.str().find("taro-pass"), std::string::npos);
    EXPECT_NE(text.str().find("PASS ****\r\n"), std::string::npos);
    EXPECT_NE(text.str().find("APOP taro ****\r\n"), std::string::npos);
    EXPECT_NE(text.str().find("USER taro\r\n"), std::string::npos);
    std::remove(trace.c_str());
    rmdir(dir);
}

struct StatCase {
    const char* label;
    const char* reply;
    int16_t count;
    int32_t size;
};

class StatForms : public Pop3Test, public testing::WithParamInterface<StatCase> {};

TEST_P(StatForms, ReadsCountAndSize) {
    const StatCase& c = GetParam();
    ScriptedServer server{LoggedIn(std::string("C: STAT\nS: ") + c.reply + "\n")};
    ASSERT_TRUE(LogIn(server));
    int16_t count = -5;
    int32_t size = -5;
    EXPECT_EQ(pop3.Stat(count, size), 0);
    EXPECT_EQ(count, c.count);
    EXPECT_EQ(size, c.size);
    EXPECT_EQ(engine().m_sMessageCount, c.count);
    EXPECT_EQ(pop3.Quit(), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, StatForms,
    testing::Values(StatCase{"CountAndSize", "+OK 3 1200", 3, 1200}, StatCase{"Alone", "+OK", 0, 0},
                    StatCase{"CountOnly", "+OK 7", 7, 0},
                    StatCase{"HugeCountSaturates", "+OK 99999999 5", 32767, 5},
                    StatCase{"CountAbove32767Saturates", "+OK 40000 1", 32767, 1},
                    StatCase{"NegativeCountIsZero", "+OK -4 1", 0, 1}),
    [](const auto& info) { return std::string(info.param.label); });

TEST_F(Pop3Test, StatThatFailsBeforeTheServerAnsweredLeavesZero) {
    pop3.SetReceiveTimeOut(0);  // the closed connection fails the receive at once
    ScriptedServer server{Dialogue(kUserPassLogin).Dialogue("C: STAT\n").Close()};
    ASSERT_TRUE(LogIn(server));
    int16_t count = 9;
    int32_t size = 9;
    EXPECT_EQ(pop3.Stat(count, size), 1111);
    EXPECT_EQ(count, 0);
    EXPECT_EQ(size, 0);
    EXPECT_FALSE(pop3.IsConnected()) << "a lost connection ends the session";
}

struct CommandCase {
    const char* label;
    const char* exchange;
    int16_t (*run)(Pop3&);
    int16_t status;
};

class Commands : public Pop3Test, public testing::WithParamInterface<CommandCase> {};

TEST_P(Commands, ReturnTheirNumbers) {
    const CommandCase& c = GetParam();
    ScriptedServer server{LoggedIn(c.exchange)};
    ASSERT_TRUE(LogIn(server));
    EXPECT_EQ(c.run(pop3), c.status);
    if (c.status > 1000) {
        EXPECT_FALSE(pop3.LastErrorText().empty());
    }
    EXPECT_EQ(pop3.Quit(), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Commands,
    testing::Values(CommandCase{"Noop", "C: NOOP\nS: +OK\n", [](Pop3& p) { return p.Noop(); }, 0},
                    CommandCase{"NoopRefused", "C: NOOP\nS: -ERR no\n",
                                [](Pop3& p) { return p.Noop(); }, 1161},
                    CommandCase{"Reset", "C: RSET\nS: +OK\n", [](Pop3& p) { return p.Reset(); }, 0},
                    CommandCase{"ResetRefused", "C: RSET\nS: -ERR no\n",
                                [](Pop3& p) { return p.Reset(); }, 1161},
                    CommandCase{"Delete", "C: DELE 2\nS: +OK deleted\n",
                                [](Pop3& p) { return p.Delete(2); }, 0},
                    CommandCase{"DeleteRefused", "C: DELE 9\nS: -ERR no such message\n",
                                [](Pop3& p) { return p.Delete(9); }, 1141},
                    CommandCase{"StatRefused", "C: STAT\nS: -ERR later\n",
                                [](Pop3& p) {
                                    int16_t n = 0;
                                    int32_t s = 0;
                                    return p.Stat(n, s);
                                },
                                1132}),
    [](const auto& info) { return std::string(info.param.label); });

TEST_F(Pop3Test, DeleteWorksWithoutLoginAndLowersTheCount) {
    ScriptedServer server{
        Dialogue("S: +OK ready\nC: DELE 1\nS: +OK\n" + std::string(kQuit)).Close()};
    Aim(server);
    ASSERT_EQ(pop3.Connect(), 0);
    engine().m_sMessageCount = 3;
    EXPECT_EQ(pop3.Delete(1), 0);
    EXPECT_EQ(engine().m_sMessageCount, 2);
    int16_t n = 0;
    int32_t s = 0;
    EXPECT_EQ(pop3.Stat(n, s), 1131);
    EXPECT_EQ(pop3.Quit(), 0);
}

TEST_F(Pop3Test, QuitRefusedStillClosesTheSession) {
    ScriptedServer server{Dialogue(kUserPassLogin).Dialogue("C: QUIT\nS: -ERR cannot\n").Close()};
    ASSERT_TRUE(LogIn(server));
    EXPECT_EQ(pop3.Quit(), 1133);
    EXPECT_FALSE(pop3.IsConnected());
    EXPECT_EQ(pop3.Quit(), 1121);
}

TEST_F(Pop3Test, QuitAfterTheServerClosedLeavesTheEngineClosedAndConnectWorksAgain) {
    pop3.SetReceiveTimeOut(0);
    ScriptedServer first{Dialogue(kUserPassLogin).Close()};
    ASSERT_TRUE(LogIn(first));
    first.Finish();
    const int16_t status = pop3.Quit();
    EXPECT_TRUE(status == 1111 || status == 1112) << status;
    EXPECT_FALSE(pop3.IsConnected());
    EXPECT_EQ(engine().m_bSockInit, 0);
    ScriptedServer second{LoggedIn("")};
    ASSERT_TRUE(LogIn(second));
    EXPECT_EQ(pop3.Quit(), 0);
}

TEST_F(Pop3Test, AuthenticateTwiceGives1122) {
    ScriptedServer server{LoggedIn("")};
    ASSERT_TRUE(LogIn(server));
    EXPECT_EQ(pop3.Authenticate(), 1122);
    EXPECT_EQ(pop3.Quit(), 0);
}

TEST_F(Pop3Test, ConnectChecksPortAndHostBeforeAnyConnection) {
    pop3.SetRemotePort(0);
    EXPECT_EQ(pop3.Connect(), 1105);
    pop3.SetRemoteHost("");
    pop3.SetRemotePort(110);
    EXPECT_EQ(pop3.Connect(), 1104);
    EXPECT_EQ(ShownNumbers(), (std::vector<std::string>{"PE1105", "PE1104"}));
}

TEST_F(Pop3Test, ARefusedConnectionGives1106WithTheSocketError) {
    pop3.SetRemotePort(static_cast<int16_t>(ClosedLoopbackPort()));
    EXPECT_EQ(pop3.Connect(), 1106);
    EXPECT_EQ(pop3.LastSockError(), 10061);
    ASSERT_EQ(shown.size(), 1U);
    EXPECT_NE(shown[0].find("10061"), std::string::npos) << shown[0];
    EXPECT_FALSE(pop3.IsConnected());
}

TEST_F(Pop3Test, DestroyingAConnectedComponentClosesWithoutQuit) {
    ScriptedServer server{Dialogue(kUserPassLogin)};
    {
        Pop3 other;
        other.SetRemoteHost(ScriptedServer::host());
        other.SetRemotePort(static_cast<int16_t>(server.port()));
        other.SetReceiveTimeOut(5000);
        other.SetUserID("taro");
        other.SetPassword("taro-pass");
        ASSERT_EQ(other.Connect(), 0);
        ASSERT_EQ(other.Authenticate(), 0);
    }
    EXPECT_TRUE(server.Finish());
    EXPECT_EQ(server.received().find("QUIT"), std::string::npos);
}

}  // namespace
}  // namespace Korvel::Test
