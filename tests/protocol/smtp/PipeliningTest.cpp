// Pipelined mail transactions (RFC 2920) against scripted servers: MAIL FROM, the
// RCPT TO commands and, for one recipient, DATA go out together; every reply is
// read in order; each refusal fails its step with the status and message it has
// without pipelining, and nothing of the message goes out after a refusal.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <unistd.h>

#include "protocol/smtp/SendFixture.h"

namespace Korvel::Test {
namespace {

/// EHLO (credentials are set, so EHLO is sent) to a server offering PIPELINING
/// and no AUTH, so that no authentication follows.
const char* const kPipeliningOpening =
    "S: 220 mail.example ESMTP\n"
    "C: EHLO client.example\n"
    "S: 250-mail.example\n"
    "S: 250 PIPELINING\n";

const std::string kMail = "MAIL FROM:<taro@example.test>\r\n";
const std::string kRcptHanako = "RCPT TO:<hanako@example.test>\r\n";
const std::string kRcptNobody = "RCPT TO:<nobody@example.test>\r\n";
const std::string kData = "DATA\r\n";

/// The content of the fixture's message and its final ".".
const char* const kContent =
    "C: To: hanako@example.test\nC: From: taro@example.test\nC:\nC: Hello\nC: .\n";

class Pipelining : public SendTest {
  protected:
    Pipelining() {
        smtp.SetUserID("taro");
        smtp.SetPassword("secret");
    }
};

struct PipelinedCase {
    const char* label;
    std::vector<std::string> to;
    /// What the client must send at once after the greeting.
    std::string group;
    /// The server's replies to the group and what follows, up to QUIT.
    std::string dialogue;
    int16_t status;
    std::vector<std::string> shown;
    /// The session is still open after the send.
    bool connected = true;
};

class PipelinedTransaction : public Pipelining,
                             public testing::WithParamInterface<PipelinedCase> {};

TEST_P(PipelinedTransaction, KeepsTheStatusesOfOneCommandAtATime) {
    const PipelinedCase& c = GetParam();
    smtp.SetTo(c.to);
    Script script = Dialogue(kPipeliningOpening).Expect(c.group).Dialogue(c.dialogue);
    if (c.connected) {
        script.Dialogue("C: QUIT\nS: 221 bye\n");
    }
    // Any byte after the last step (message content after a refusal, say) fails.
    ScriptedServer server{script.Close()};
    EXPECT_EQ(ConnectSendQuit(server), c.status);
    EXPECT_EQ(ShownNumbers(), c.shown);
    EXPECT_EQ(smtp.IsConnected(), false) << "Quit (or the close) ended the session";
    server.Finish();
}

const std::string kOneGroup = kMail + kRcptHanako + kData;
const std::string kTwoGroup = kMail + kRcptHanako + kRcptNobody;

INSTANTIATE_TEST_SUITE_P(
    Replies, PipelinedTransaction,
    testing::Values(
        PipelinedCase{"AllAccepted",
                      {"hanako@example.test"},
                      kOneGroup,
                      std::string("S: 250 2.1.0 Ok\nS: 250 2.1.5 Ok\nS: 354 go\n") + kContent +
                          "S: 250 2.0.0 queued\n",
                      0,
                      {}},
        PipelinedCase{"MailRefused",
                      {"hanako@example.test"},
                      kOneGroup,
                      "S: 553 5.7.1 not yours\nS: 503 5.5.1 need MAIL\nS: 503 5.5.1 need RCPT\n"
                      "C: RSET\nS: 250 ok\n",
                      175,
                      {"ME553"}},
        PipelinedCase{"OnlyRecipientRefused",
                      {"nobody@example.test"},
                      kMail + kRcptNobody + kData,
                      "S: 250 ok\nS: 550 5.1.1 unknown\nS: 554 5.5.1 no valid recipients\n"
                      "C: RSET\nS: 250 ok\n",
                      176,
                      {"ME181"}},
        // RFC 2920 section 3.1: DATA may still be accepted; a lone "." ends the
        // transaction that has no recipient, then RSET.
        PipelinedCase{"OnlyRecipientRefusedYet354",
                      {"nobody@example.test"},
                      kMail + kRcptNobody + kData,
                      "S: 250 ok\nS: 550 5.1.1 unknown\nS: 354 go\nC: .\n"
                      "S: 554 5.5.1 no valid recipients\nC: RSET\nS: 250 ok\n",
                      176,
                      {"ME181"}},
        // A recipient taken after a refused sender: a "." would deliver an empty
        // message, so the connection is closed without one.
        PipelinedCase{"MailRefusedRecipientTakenAnd354",
                      {"hanako@example.test"},
                      kOneGroup,
                      "S: 553 5.7.1 not yours\nS: 250 ok\nS: 354 go\n",
                      175,
                      {"ME553"},
                      false},
        PipelinedCase{"DataRefused",
                      {"hanako@example.test"},
                      kOneGroup,
                      "S: 250 ok\nS: 250 ok\nS: 451 4.3.0 try later\nC: RSET\nS: 250 ok\n",
                      177,
                      {"ME177"}},
        // Several recipients: DATA waits until each is accepted.
        PipelinedCase{"TwoRecipientsAccepted",
                      {"hanako@example.test", "nobody@example.test"},
                      kTwoGroup,
                      std::string("S: 250 ok\nS: 250 ok\nS: 250 ok\nC: DATA\nS: 354 go\n") +
                          "C: To: hanako@example.test,nobody@example.test\n"
                          "C: From: taro@example.test\nC:\nC: Hello\nC: .\nS: 250 queued\n",
                      0,
                      {}},
        PipelinedCase{"OneOfTwoRecipientsRefused",
                      {"hanako@example.test", "nobody@example.test"},
                      kTwoGroup,
                      "S: 250 ok\nS: 250 ok\nS: 550 5.1.1 unknown\nC: RSET\nS: 250 ok\n",
                      176,
                      {"ME181"}},
        PipelinedCase{"BothRecipientsRefusedShowsTheFirst",
                      {"hanako@example.test", "nobody@example.test"},
                      kTwoGroup,
                      "S: 250 ok\nS: 452 4.5.3 too many\nS: 550 5.1.1 unknown\n"
                      "C: RSET\nS: 250 ok\n",
                      176,
                      {"ME452"}},
        PipelinedCase{"MailRefusedWithTwoRecipients",
                      {"hanako@example.test", "nobody@example.test"},
                      kTwoGroup,
                      "S: 553 5.7.1 not yours\nS: 503 need MAIL\nS: 503 need MAIL\n"
                      "C: RSET\nS: 250 ok\n",
                      175,
                      {"ME553"}}),
    [](const auto& info) { return std::string(info.param.label); });

TEST_F(Pipelining, TheGroupGoesOutInOneWrite) {
    ScriptedServer server{Dialogue(kPipeliningOpening)
                              .Expect(kOneGroup)
                              .Dialogue("S: 250 ok\nS: 250 ok\nS: 354 go\n")
                              .CaptureData("data")
                              .Dialogue(kAcceptAndQuit)
                              .Close()};
    EXPECT_EQ(ConnectSendQuit(server), 0);
    ASSERT_TRUE(server.Finish());
    bool whole = false;
    for (const TranscriptEntry& entry : server.transcript()) {
        whole = whole || (entry.direction == TranscriptEntry::Direction::FromClient &&
                          entry.bytes == kOneGroup);
    }
    EXPECT_TRUE(whole) << "MAIL FROM, RCPT TO and DATA arrive in one piece";
}

TEST_F(Pipelining, AReplyMissingInTheGroupIs111WithNothingShown) {
    ScriptedServer server{
        Dialogue(kPipeliningOpening).Expect(kOneGroup).Dialogue("S: 250 ok\n").Close()};
    Aim(server);
    ASSERT_EQ(smtp.Connect(), 0);
    EXPECT_EQ(smtp.SendMessage(), 111);
    EXPECT_TRUE(shown.empty()) << "as without pipelining";
}

TEST_F(Pipelining, TracedSessionStillSendsTheGroupBeforeReadingAndTracesEachLine) {
    const std::string trace = testing::TempDir() + std::to_string(::getpid()) + "-pipe-trace.txt";
    std::remove(trace.c_str());
    smtp.SetTraceOption(tkTraceToFile);
    smtp.SetTraceFileName(trace);
    ScriptedServer server{Dialogue(kPipeliningOpening)
                              .Expect(kOneGroup)
                              .Dialogue("S: 250 a\nS: 250 b\nS: 354 go\n")
                              .CaptureData("data")
                              .Dialogue(kAcceptAndQuit)
                              .Close()};
    EXPECT_EQ(ConnectSendQuit(server), 0);
    std::ifstream in(trace, std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(in)), {});
    std::remove(trace.c_str());
    EXPECT_NE(text.find("MAIL FROM:<taro@example.test>\r\n\r\n"
                        "RCPT TO:<hanako@example.test>\r\n\r\n"
                        "DATA\r\n\r\n"
                        "250 a\r\n250 b\r\n354 go\r\n"),
              std::string::npos)
        << text;
}

TEST_F(Pipelining, NextMessageOnTheSessionIsPipelinedToo) {
    ScriptedServer server{
        Dialogue(kPipeliningOpening)
            .Expect(kOneGroup)
            .Dialogue(std::string("S: 553 no\nS: 503 a\nS: 503 b\n") + "C: RSET\nS: 250 ok\n")
            .Expect(kOneGroup)
            .Dialogue("S: 250 ok\nS: 250 ok\nS: 354 go\n")
            .CaptureData("data")
            .Dialogue(kAcceptAndQuit)
            .Close()};
    Aim(server);
    ASSERT_EQ(smtp.Connect(), 0);
    EXPECT_EQ(smtp.SendMessage(), 175);
    EXPECT_EQ(smtp.SendMessage(), 0);
    EXPECT_EQ(smtp.Quit(), 0);
    if (server.Finish()) {
        EXPECT_EQ(BodyOf(server.capture("data")), "Hello\r\n");
    }
}

}  // namespace
}  // namespace Korvel::Test
