// POP3 security against scripted servers: STLS not offered (CAPA without it, or
// neither CAPA nor STLS), STLS refused, bytes slipped in after the "+OK" to STLS,
// and a handshake the server breaks off or never answers. USER and PASS never go
// out in any of them.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "protocol/pop3/Pop3Fixture.h"

namespace Korvel::Test {
namespace {

constexpr const char* kGreeting = "S: +OK POP3 ready\n";
constexpr const char* kCapaWithStls =
    "C: CAPA\n"
    "S: +OK\n"
    "S: USER\n"
    "S: stls\n"
    "S: .\n"
    "C: STLS\n";

class Pop3TlsTest : public Pop3Test {
  protected:
    Pop3TlsTest() { pop3.SetSecurity(tkSecurityStartTls); }

    void ExpectRefused(int16_t status, const std::string& number) {
        EXPECT_EQ(pop3.Connect(), status);
        EXPECT_FALSE(pop3.IsConnected());
        EXPECT_EQ(ShownNumbers(), std::vector<std::string>{number});
        EXPECT_EQ(pop3.Authenticate(), 1121) << "no login on a refused connection";
    }
};

struct Pop3RefusalCase {
    const char* label;
    std::string dialogue;  // after the greeting
    int16_t status;
    const char* number;
};

void PrintTo(const Pop3RefusalCase& c, std::ostream* os) {
    *os << c.label;
}

const Pop3RefusalCase kPop3Refusals[] = {
    {"capa_without_stls", "C: CAPA\nS: +OK\nS: USER\nS: XSTLS\nS: .\nC: QUIT\n", 1204, "PE1204"},
    {"neither_capa_nor_stls", "C: CAPA\nS: -ERR unknown\nC: STLS\nS: -ERR unknown\nC: QUIT\n", 1204,
     "PE1204"},
    {"stls_refused", std::string(kCapaWithStls) + "S: -ERR not now\nC: QUIT\n", 1205, "PE1205"},
};

class Pop3StlsRefusal : public Pop3TlsTest,
                        public ::testing::WithParamInterface<Pop3RefusalCase> {};

TEST_P(Pop3StlsRefusal, FailsConnectAndSendsOnlyQuit) {
    const Pop3RefusalCase& c = GetParam();
    ScriptedServer server{Dialogue(kGreeting + c.dialogue).Close()};
    Aim(server);
    pop3.SetShowErrorMessage(tkErrorMessageOn);
    shown.clear();
    EXPECT_EQ(pop3.Connect(), c.status);
    EXPECT_FALSE(pop3.IsConnected());
    EXPECT_EQ(ShownNumbers(), std::vector<std::string>{c.number});
    EXPECT_TRUE(server.Finish()) << server.TranscriptText();
}

INSTANTIATE_TEST_SUITE_P(Pop3, Pop3StlsRefusal, ::testing::ValuesIn(kPop3Refusals),
                         [](const auto& info) { return std::string(info.param.label); });

TEST_F(Pop3TlsTest, BytesAfterTheStlsReplyAreRefused) {
    ScriptedServer server{
        Dialogue(std::string(kGreeting) + kCapaWithStls).Send("+OK begin TLS\r\n+OK forged\r\n")};
    Aim(server);
    ExpectRefused(1206, "PE1206");
    EXPECT_EQ(pop3.LastErrorText(), "the server sent 12 bytes before the TLS handshake");
    EXPECT_TRUE(server.Finish()) << server.TranscriptText();
}

TEST_F(Pop3TlsTest, AHandshakeBrokenOffOrNeverAnsweredGives1201) {
    for (const bool answered : {true, false}) {
        shown.clear();
        Script script = Dialogue(std::string(kGreeting) + kCapaWithStls + "S: +OK begin TLS\n");
        if (answered) {
            script.CaptureTlsRecord("hello").Close();
        } else {
            script.Silent();
        }
        ScriptedServer server{std::move(script)};
        Aim(server);
        pop3.SetReceiveTimeOut(answered ? 5000 : 500);
        ExpectRefused(1201, "PE1201");
        EXPECT_EQ(pop3.LastSockError(), -1);
        EXPECT_EQ(pop3.LastErrorText(),
                  answered ? "the server closed the connection during the TLS handshake"
                           : "the TLS handshake timed out");
        EXPECT_TRUE(server.Finish()) << server.TranscriptText();
    }
}

}  // namespace
}  // namespace Korvel::Test
