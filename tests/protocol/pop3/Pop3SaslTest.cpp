// POP3 AUTH (RFC 5034) with the SASL mechanisms, against scripted servers: CAPA's
// SASL line, the exact lines of PLAIN, SCRAM-SHA-256 and the OAuth mechanisms, an
// initial response too long for the command line, the automatic choice, and the
// failures (a forged SCRAM signature, an OAuth error JSON, a mechanism not
// offered, a clear connection refused before anything is sent).
#include <gtest/gtest.h>

#include <string>

#include "protocol/pop3/Pop3Fixture.h"
#include "sasl/Sasl.h"
#include "support/SaslExchanges.h"

namespace Korvel::Test {
namespace {

using namespace SaslWire;

std::string Capa(const std::string& mechanisms) {
    return "S: +OK POP3 ready\nC: CAPA\nS: +OK\nS: USER\nS: SASL " + mechanisms + "\nS: .\n";
}

const std::string kStat = "C: STAT\nS: +OK 2 320\n";
const std::string kScramExchange = std::string("C: AUTH SCRAM-SHA-256 ") + kScramClientFirst +
                                   "\nS: + " + kScramServerFirst + "\nC: " + kScramClientFinal +
                                   "\n";

/// The XOAUTH2 response for user "user" and a token of 300 "t": 421 bytes in
/// Base64, too long for a 255-byte AUTH line.
std::string ReadLongTokenResponse() {
    return "dXNlcj11c2VyAWF1dGg9QmVhcmVyIHR0dHR0dHR0dHR0dHR0dHR0dHR0dHR0dHR0dHR0dHR0dHR0dHR0dHR0dHR"
           "0dHR0dHR0dHR0dHR0dHR0dHR0dHR0dHR0dHR0dHR0dHR0dHR0dHR0dHR0dHR0dHR0dHR0dHR0dHR0dHR0dHR0dH"
           "R0dHR0dHR0dHR0dHR0dHR0dHR0dHR0dHR0dHR0dHR0dHR0dHR0dHR0dHR0dHR0dHR0dHR0dHR0dHR0dHR0dHR0d"
           "HR0dHR0dHR0dHR0dHR0dHR0dHR0dHR0dHR0dHR0dHR0dHR0dHR0dHR0dHR0dHR0dHR0dHR0dHR0dHR0dHR0dHR0"
           "dHR0dHR0dHR0dHR0dHR0dHR0dHR0dHR0dHR0dHR0dHR0dHR0dHR0dHR0dHR0dHR0dHR0dHR0dHR0dHR0dAEB";
}

class Pop3SaslTest : public Pop3Test {
  protected:
    Pop3SaslTest() {
        pop3.SetUserID("user");
        pop3.SetPassword("pencil");
        pop3.SetAccessToken("tok-123");
        pop3.SetAllowClearTextAuth(true);
    }
    Sasl::ScopedTestNonce nonce{kScramNonce};
};

struct Pop3SaslCase {
    const char* label;
    PopAuthTypeValues type;
    std::string dialogue;  // from the greeting to the AUTH exchange's end
    int16_t status;
    const char* shownPrefix;  // "" when nothing is shown
};

class Pop3SaslSignIn : public Pop3SaslTest, public testing::WithParamInterface<Pop3SaslCase> {};

TEST_P(Pop3SaslSignIn, GivesItsStatus) {
    const Pop3SaslCase& c = GetParam();
    pop3.SetAuthType(c.type);
    ScriptedServer server{Dialogue(c.dialogue + (c.status == 0 ? kStat : "") + kQuit).Close()};
    Aim(server);
    ASSERT_EQ(pop3.Connect(), 0);
    EXPECT_EQ(pop3.Authenticate(), c.status);
    EXPECT_EQ(pop3.Quit(), 0);
    if (*c.shownPrefix == '\0') {
        EXPECT_TRUE(shown.empty());
    } else {
        EXPECT_EQ(ShownNumbers(), std::vector<std::string>{c.shownPrefix});
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Pop3SaslSignIn,
    testing::Values(
        Pop3SaslCase{"Plain", tkAuthSaslPlain,
                     Capa("PLAIN") + "C: AUTH PLAIN " + kPlainInitial + "\nS: +OK welcome\n", 0,
                     ""},
        Pop3SaslCase{"ScramSha256", tkAuthScramSha256,
                     Capa("PLAIN SCRAM-SHA-256") + kScramExchange + "S: + " + kScramServerFinal +
                         "\nC:\nS: +OK\n",
                     0, ""},
        Pop3SaslCase{
            "OAuthBearer", tkAuthOAuthBearer,
            Capa("OAUTHBEARER") + "C: AUTH OAUTHBEARER " + kOAuthBearerInitial + "\nS: +OK\n", 0,
            ""},
        Pop3SaslCase{"AutoTakesScram", tkAuthAuto,
                     Capa("PLAIN SCRAM-SHA-1 SCRAM-SHA-256 LOGIN") + kScramExchange + "S: + " +
                         kScramServerFinal + "\nC:\nS: +OK\n",
                     0, ""},
        Pop3SaslCase{"ServerWithoutCapaIsTriedAllTheSame", tkAuthSaslPlain,
                     std::string("S: +OK POP3 ready\nC: CAPA\nS: -ERR unknown command\n"
                                 "C: AUTH PLAIN ") +
                         kPlainInitial + "\nS: +OK\n",
                     0, ""},
        Pop3SaslCase{"ForgedServerSignature", tkAuthScramSha256,
                     Capa("SCRAM-SHA-256") + kScramExchange + "S: + " + kScramForgedServerFinal +
                         "\nC: *\nS: -ERR cancelled\n",
                     1213, "PE1213"},
        Pop3SaslCase{"OAuthErrorJson", tkAuthOAuthBearer,
                     Capa("OAUTHBEARER") + "C: AUTH OAUTHBEARER " + kOAuthBearerInitial +
                         "\nS: + " + kOAuthErrorChallenge + "\nC: AQ==\nS: -ERR bad token\n",
                     1214, "PE1214"},
        Pop3SaslCase{"WrongPassword", tkAuthScramSha256,
                     Capa("SCRAM-SHA-256") + kScramExchange + "S: -ERR [AUTH] failed\n", 1124,
                     "PE1124"},
        Pop3SaslCase{"NotOffered", tkAuthScramSha1, Capa("PLAIN SCRAM-SHA-256"), 1211, "PE1211"},
        Pop3SaslCase{"AutoFindsNothing", tkAuthAuto, Capa("GSSAPI"), 1211, "PE1211"}),
    [](const auto& info) { return std::string(info.param.label); });

TEST_F(Pop3SaslTest, AnInitialResponseTooLongForTheLineWaitsForTheEmptyChallenge) {
    pop3.SetAuthType(tkAuthXOAuth2);
    pop3.SetAccessToken(std::string(300, 't'));
    const std::string initial = ReadLongTokenResponse();
    ScriptedServer server{Dialogue(Capa("XOAUTH2") + "C: AUTH XOAUTH2\nS: +\nC: " + initial +
                                   "\nS: +OK\n" + kStat + kQuit)
                              .Close()};
    Aim(server);
    ASSERT_EQ(pop3.Connect(), 0);
    EXPECT_EQ(pop3.Authenticate(), 0);
    EXPECT_EQ(pop3.Quit(), 0);
}

TEST_F(Pop3SaslTest, TheOAuthErrorJsonIsInLastErrorText) {
    pop3.SetAuthType(tkAuthXOAuth2);
    ScriptedServer server{Dialogue(Capa("XOAUTH2") + "C: AUTH XOAUTH2 " + kXOAuth2Initial +
                                   "\nS: + " + kOAuthErrorChallenge + "\nC:\nS: -ERR no\n" + kQuit)
                              .Close()};
    Aim(server);
    ASSERT_EQ(pop3.Connect(), 0);
    EXPECT_EQ(pop3.Authenticate(), 1214);
    EXPECT_EQ(pop3.LastErrorText(), kOAuthErrorJson);
    EXPECT_EQ(pop3.Quit(), 0);
}

TEST_F(Pop3SaslTest, AClearConnectionSendsNothingForPlainLoginOrTokens) {
    pop3.SetAllowClearTextAuth(false);
    for (const PopAuthTypeValues type :
         {tkAuthSaslPlain, tkAuthSaslLogin, tkAuthXOAuth2, tkAuthOAuthBearer}) {
        ScriptedServer server{Dialogue(std::string("S: +OK POP3 ready\n") + kQuit).Close()};
        pop3.SetAuthType(type);
        Aim(server);
        ASSERT_EQ(pop3.Connect(), 0);
        EXPECT_EQ(pop3.Authenticate(), 1212) << type;
        EXPECT_EQ(pop3.Quit(), 0);
    }
}

}  // namespace
}  // namespace Korvel::Test
