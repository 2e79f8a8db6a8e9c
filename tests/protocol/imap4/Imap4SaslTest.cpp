// IMAP AUTHENTICATE with the SASL mechanisms, against scripted servers: CAPABILITY
// asked first, the initial response on the line only with SASL-IR (RFC 4959),
// else after the empty challenge; PLAIN built from UserID and Password; SCRAM
// with the server signature checked; the OAuth error JSON; the automatic choice;
// a mechanism not offered and a clear connection refused before AUTHENTICATE.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <string>

#include "protocol/imap4/Imap4SessionFixture.h"
#include "sasl/Sasl.h"
#include "support/SaslExchanges.h"
#include "support/TestData.h"

namespace Korvel::Test {
namespace {

using namespace SaslWire;

std::string Capability(const std::string& words) {
    return "C: tk2 CAPABILITY\nS: * CAPABILITY IMAP4rev1 " + words + "\nS: tk2 OK done\n";
}

const std::string kScram =
    std::string("S: + ") + kScramServerFirst + "\nC: " + kScramClientFinal + "\n";

class Imap4SaslTest : public Imap4SessionTest {
  protected:
    Imap4SaslTest() {
        imap.SetUserID("user");
        imap.SetPassword("pencil");
        imap.SetAccessToken("tok-123");
        imap.SetAllowClearTextAuth(true);
    }
    Sasl::ScopedTestNonce nonce{kScramNonce};
};

struct ImapSaslCase {
    const char* label;
    const char* mechanism;  // "" for Authenticate()
    std::string dialogue;   // after the greeting
    int16_t status;
};

class Imap4SaslSignIn : public Imap4SaslTest, public testing::WithParamInterface<ImapSaslCase> {};

TEST_P(Imap4SaslSignIn, GivesItsStatus) {
    const ImapSaslCase& c = GetParam();
    const bool sentAuthenticate = c.dialogue.find("AUTHENTICATE") != std::string::npos;
    ScriptedServer server{Greeted(
        c.dialogue + (sentAuthenticate ? "C: tk4 NOOP\nS: tk4 OK\n" : "C: tk3 NOOP\nS: tk3 OK\n"))};
    Open(server);
    EXPECT_EQ(*c.mechanism == '\0' ? imap.Authenticate() : imap.Authenticate(c.mechanism),
              c.status);
    EXPECT_EQ(imap.Noop(), 0);
    EXPECT_TRUE(server.Finish()) << server.TranscriptText();
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Imap4SaslSignIn,
    testing::Values(
        ImapSaslCase{"PlainWithSaslIr", "PLAIN",
                     Capability("SASL-IR AUTH=PLAIN") + "C: tk3 AUTHENTICATE PLAIN " +
                         kPlainInitial + "\nS: tk3 OK logged in\n",
                     0},
        ImapSaslCase{"PlainWithoutSaslIrAnswersTheEmptyChallenge", "plain",
                     Capability("AUTH=PLAIN") + "C: tk3 AUTHENTICATE PLAIN\nS: +\nC: " +
                         kPlainInitial + "\nS: tk3 OK logged in\n",
                     0},
        ImapSaslCase{"ScramSha256", "SCRAM-SHA-256",
                     Capability("SASL-IR AUTH=SCRAM-SHA-256") +
                         "C: tk3 AUTHENTICATE SCRAM-SHA-256 " + kScramClientFirst + "\n" + kScram +
                         "S: + " + kScramServerFinal + "\nC:\nS: tk3 OK logged in\n",
                     0},
        ImapSaslCase{"AutoTakesOAuthBearer", "",
                     Capability("SASL-IR AUTH=PLAIN AUTH=OAUTHBEARER AUTH=SCRAM-SHA-1") +
                         "C: tk3 AUTHENTICATE OAUTHBEARER " + kOAuthBearerInitial + "\nS: tk3 OK\n",
                     0},
        ImapSaslCase{"ForgedServerSignature", "SCRAM-SHA-256",
                     Capability("SASL-IR AUTH=SCRAM-SHA-256") +
                         "C: tk3 AUTHENTICATE SCRAM-SHA-256 " + kScramClientFirst + "\n" + kScram +
                         "S: + " + kScramForgedServerFinal + "\nC: *\nS: tk3 BAD aborted\n",
                     2113},
        ImapSaslCase{"OkWithoutServerSignature", "SCRAM-SHA-256",
                     Capability("SASL-IR AUTH=SCRAM-SHA-256") +
                         "C: tk3 AUTHENTICATE SCRAM-SHA-256 " + kScramClientFirst + "\n" + kScram +
                         "S: tk3 OK\n",
                     2113},
        ImapSaslCase{"OAuthErrorJson", "OAUTHBEARER",
                     Capability("SASL-IR AUTH=OAUTHBEARER") + "C: tk3 AUTHENTICATE OAUTHBEARER " +
                         kOAuthBearerInitial + "\nS: + " + kOAuthErrorChallenge +
                         "\nC: AQ==\nS: tk3 NO [AUTHENTICATIONFAILED] bad token\n",
                     2114},
        ImapSaslCase{"WrongPassword", "SCRAM-SHA-256",
                     Capability("SASL-IR AUTH=SCRAM-SHA-256") +
                         "C: tk3 AUTHENTICATE SCRAM-SHA-256 " + kScramClientFirst + "\n" + kScram +
                         "S: tk3 NO [AUTHENTICATIONFAILED]\n",
                     2013},
        ImapSaslCase{"NotOffered", "SCRAM-SHA-1", Capability("AUTH=PLAIN AUTH=SCRAM-SHA-256"),
                     2111},
        ImapSaslCase{"AutoFindsNothing", "", Capability("AUTH=GSSAPI"), 2111}),
    LabelOf<ImapSaslCase>);

TEST_F(Imap4SaslTest, TheOAuthErrorJsonIsInLastErrorText) {
    ScriptedServer server{Greeted(Capability("AUTH=XOAUTH2") +
                                  "C: tk3 AUTHENTICATE XOAUTH2\nS: +\nC: " + kXOAuth2Initial +
                                  "\nS: + " + kOAuthErrorChallenge + "\nC:\nS: tk3 NO bad\n")};
    Open(server);
    EXPECT_EQ(imap.Authenticate("XOAUTH2"), 2114);
    EXPECT_EQ(imap.LastErrorText(), kOAuthErrorJson);
    EXPECT_EQ(ShownNumbers(), std::vector<std::string>{"IM114"});
}

TEST_F(Imap4SaslTest, AClearConnectionSendsNothingForPlainLoginOrTokens) {
    imap.SetAllowClearTextAuth(false);
    ScriptedServer server{Greeted("C: tk2 NOOP\nS: tk2 OK\n")};
    Open(server);
    for (const char* mechanism : {"PLAIN", "LOGIN", "XOAUTH2", "OAUTHBEARER"}) {
        EXPECT_EQ(imap.Authenticate(mechanism), 2112) << mechanism;
    }
    EXPECT_EQ(imap.Noop(), 0);
    EXPECT_TRUE(server.Finish()) << server.TranscriptText();
}

TEST_F(Imap4SaslTest, MissingSecretsAreRefusedBeforeAnythingIsSent) {
    imap.SetAccessToken(std::nullopt);
    imap.SetAccessToken("");
    ScriptedServer server{Greeted("C: tk2 NOOP\nS: tk2 OK\n")};
    Open(server);
    EXPECT_EQ(imap.Authenticate("XOAUTH2"), 2011);
    imap.SetPassword("");
    EXPECT_EQ(imap.Authenticate("SCRAM-SHA-256"), 2011);
    EXPECT_EQ(imap.Noop(), 0);
    EXPECT_TRUE(server.Finish()) << server.TranscriptText();
}

TEST_F(Imap4SaslTest, TheTraceShowsNeitherTheInitialResponseNorTheAnswers) {
    const std::filesystem::path trace =
        std::filesystem::temp_directory_path() /
        ("korvel-imap-sasl-trace-" + std::to_string(::getpid()) + ".txt");
    std::filesystem::remove(trace);
    imap.SetTraceOption(tkTraceToFile);
    imap.SetTraceFileName(trace.string());
    ScriptedServer server{Greeted(Capability("SASL-IR AUTH=SCRAM-SHA-256") +
                                  "C: tk3 AUTHENTICATE SCRAM-SHA-256 " + kScramClientFirst + "\n" +
                                  kScram + "S: + " + kScramServerFinal + "\nC:\nS: tk3 OK\n")};
    Open(server);
    EXPECT_EQ(imap.Authenticate("SCRAM-SHA-256"), 0);
    const std::string text = ReadFile(trace);
    EXPECT_NE(text.find("tk3 AUTHENTICATE SCRAM-SHA-256 ****\r\n"), std::string::npos) << text;
    EXPECT_EQ(text.find(kScramClientFirst), std::string::npos) << text;
    EXPECT_EQ(text.find(kScramClientFinal), std::string::npos) << text;
    std::filesystem::remove(trace);
}

}  // namespace
}  // namespace Korvel::Test
