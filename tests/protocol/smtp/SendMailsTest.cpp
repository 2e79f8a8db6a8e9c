// Smtp.SendMails against scripted servers: several Mail records in one call, each
// its own transaction and verdict. Where PIPELINING is offered the envelope of a
// record goes out in the same write as the "." of the one before; refusals of any
// step of any record keep the statuses and messages SendMail has, and the call
// stops where the session cannot go on.
#include <korvel/Mail.h>

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "protocol/smtp/PartsFixture.h"

namespace Korvel::Test {
namespace {

/// EHLO (credentials are set) to a server offering PIPELINING and no AUTH.
const char* const kPipeliningOpening =
    "S: 220 mail.example ESMTP\n"
    "C: EHLO client.example\n"
    "S: 250-mail.example\n"
    "S: 250 PIPELINING\n";

const std::string kMail = "MAIL FROM:<taro@example.test>\r\n";
const std::string kRcptHanako = "RCPT TO:<hanako@example.test>\r\n";
const std::string kRcptNobody = "RCPT TO:<nobody@example.test>\r\n";
const std::string kData = "DATA\r\n";
const std::string kEnvelopeHanako = kMail + kRcptHanako + kData;
const std::string kEnvelopeNobody = kMail + kRcptNobody + kData;
const std::string kEnvelopeBoth = kMail + kRcptHanako + kRcptNobody;
const char* const kEnvelopeAccepted = "S: 250 ok\nS: 250 ok\nS: 354 go\n";

/// The DATA lines and "." of a record sent to `to` with subject and body `word`.
std::string Content(const std::string& word, const std::string& to = "hanako@example.test") {
    return "To: " + to + "\r\nSubject: " + word + "\r\nFrom: taro@example.test\r\n\r\n" + word +
           "\r\n.\r\n";
}

std::shared_ptr<Mail> Record(const std::string& word,
                             std::vector<std::string> to = {"hanako@example.test"}) {
    auto mail = std::make_shared<Mail>();
    mail->SetFrom("taro@example.test");
    mail->SetTo(std::move(to));
    mail->SetSubject(word);
    mail->SetBody(word);
    return mail;
}

/// One step of a scripted dialogue: bytes the client must send in one piece (a
/// message boundary), or server lines and plain client lines in dialogue form.
struct Step {
    enum class Kind { Write, Lines };
    Kind kind;
    std::string text;
};
Step Write(std::string bytes) {
    return Step{Step::Kind::Write, std::move(bytes)};
}
Step Lines(std::string dialogue) {
    return Step{Step::Kind::Lines, std::move(dialogue)};
}

struct BatchCase {
    const char* label;
    std::vector<std::shared_ptr<Mail>> records;
    /// After the opening, up to QUIT.
    std::vector<Step> steps;
    std::vector<int16_t> statuses;
    std::vector<std::string> shown;
    /// The session is still open after the call (QUIT follows).
    bool connected = true;
};

class SendMailsTest : public PartsTest, public testing::WithParamInterface<BatchCase> {
  protected:
    SendMailsTest() {
        smtp.SetUserID("taro");
        smtp.SetPassword("secret");
    }
};

TEST_P(SendMailsTest, EachRecordGetsItsOwnVerdictAndEachBoundaryIsOneWrite) {
    const BatchCase& c = GetParam();
    Script script = Dialogue(kPipeliningOpening);
    for (const Step& step : c.steps) {
        if (step.kind == Step::Kind::Write) {
            script.Expect(step.text);
        } else {
            script.Dialogue(step.text);
        }
    }
    if (c.connected) {
        script.Dialogue("C: QUIT\nS: 221 bye\n");
    }
    ScriptedServer server{script.Close()};
    ASSERT_TRUE(ConnectTo(server));
    std::optional<std::vector<int16_t>> statuses;
    const int16_t first = smtp.SendMails(c.records, statuses);
    ASSERT_TRUE(statuses.has_value());
    EXPECT_EQ(*statuses, c.statuses);
    int16_t expectedFirst = 0;
    for (const int16_t status : c.statuses) {
        expectedFirst = expectedFirst != 0 ? expectedFirst : status;
    }
    EXPECT_EQ(first, expectedFirst);
    EXPECT_EQ(ShownNumbers(), c.shown);
    EXPECT_EQ(smtp.IsConnected(), c.connected);
    if (smtp.IsConnected()) {
        EXPECT_EQ(smtp.Quit(), 0);
    }
    ASSERT_TRUE(server.Finish());
    // Every scripted write arrived in one piece: the content, its "." and the next
    // envelope were sent together.
    for (const Step& step : c.steps) {
        if (step.kind != Step::Kind::Write) {
            continue;
        }
        bool whole = false;
        for (const TranscriptEntry& entry : server.transcript()) {
            whole = whole || (entry.direction == TranscriptEntry::Direction::FromClient &&
                              entry.bytes == step.text);
        }
        EXPECT_TRUE(whole) << "in one write: " << step.text;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Batches, SendMailsTest,
    testing::Values(
        BatchCase{"AllAccepted",
                  {Record("one"), Record("two"), Record("three")},
                  {Write(kEnvelopeHanako), Lines(kEnvelopeAccepted),
                   Write(Content("one") + kEnvelopeHanako),
                   Lines(std::string("S: 250 queued 1\n") + kEnvelopeAccepted),
                   Write(Content("two") + kEnvelopeHanako),
                   Lines(std::string("S: 250 queued 2\n") + kEnvelopeAccepted),
                   Write(Content("three")), Lines("S: 250 queued 3\n")},
                  {0, 0, 0},
                  {}},
        // The refusal after "." ends that transaction; the next one has begun, so
        // no abort sequence follows.
        BatchCase{"FirstRefusedAfterItsDot",
                  {Record("one"), Record("two")},
                  {Write(kEnvelopeHanako), Lines(kEnvelopeAccepted),
                   Write(Content("one") + kEnvelopeHanako),
                   Lines(std::string("S: 554 5.7.1 spam\n") + kEnvelopeAccepted),
                   Write(Content("two")), Lines("S: 250 queued\n")},
                  {177, 0},
                  {"ME177"}},
        // The second record's only recipient refused: RSET, and the third record,
        // which could not follow a "." that never came, goes out on its own.
        BatchCase{"MiddleRecipientRefused",
                  {Record("one"), Record("two", {"nobody@example.test"}), Record("three")},
                  {Write(kEnvelopeHanako), Lines(kEnvelopeAccepted),
                   Write(Content("one") + kEnvelopeNobody),
                   Lines("S: 250 queued\nS: 250 ok\nS: 550 5.1.1 unknown\n"
                         "S: 554 5.5.1 no valid recipients\nC: RSET\nS: 250 ok\n"),
                   Write(kEnvelopeHanako), Lines(kEnvelopeAccepted), Write(Content("three")),
                   Lines("S: 250 queued\n")},
                  {0, 176, 0},
                  {"ME181"}},
        BatchCase{"MiddleSenderRefused",
                  {Record("one"), Record("two"), Record("three")},
                  {Write(kEnvelopeHanako), Lines(kEnvelopeAccepted),
                   Write(Content("one") + kEnvelopeHanako),
                   Lines("S: 250 queued\nS: 553 5.7.1 not yours\nS: 503 5.5.1 need MAIL\n"
                         "S: 503 5.5.1 need RCPT\nC: RSET\nS: 250 ok\n"),
                   Write(kEnvelopeHanako), Lines(kEnvelopeAccepted), Write(Content("three")),
                   Lines("S: 250 queued\n")},
                  {0, 175, 0},
                  {"ME553"}},
        BatchCase{"MiddleDataRefused",
                  {Record("one"), Record("two")},
                  {Write(kEnvelopeHanako), Lines(kEnvelopeAccepted),
                   Write(Content("one") + kEnvelopeHanako),
                   Lines("S: 250 queued\nS: 250 ok\nS: 250 ok\nS: 451 4.3.0 later\n"
                         "C: RSET\nS: 250 ok\n")},
                  {0, 177},
                  {"ME177"}},
        // Every record refused, each at another step.
        BatchCase{"EveryRecordRefused",
                  {Record("one"), Record("two", {"nobody@example.test"})},
                  {Write(kEnvelopeHanako), Lines(kEnvelopeAccepted),
                   Write(Content("one") + kEnvelopeNobody),
                   Lines("S: 552 5.3.4 too big\nS: 250 ok\nS: 550 5.1.1 unknown\n"
                         "S: 554 5.5.1 no valid recipients\nC: RSET\nS: 250 ok\n")},
                  {177, 176},
                  {"ME177", "ME181"}},
        // Two recipients: RCPT TO for both behind the ".", DATA only after both
        // were accepted.
        BatchCase{"NextWithTwoRecipients",
                  {Record("one"), Record("two", {"hanako@example.test", "nobody@example.test"})},
                  {Write(kEnvelopeHanako), Lines(kEnvelopeAccepted),
                   Write(Content("one") + kEnvelopeBoth),
                   Lines("S: 250 queued\nS: 250 ok\nS: 250 ok\nS: 250 ok\nC: DATA\nS: 354 go\n"),
                   Write(Content("two", "hanako@example.test,nobody@example.test")),
                   Lines("S: 250 queued\n")},
                  {0, 0},
                  {}},
        // A null entry sends nothing; the record after it waits for no "." then.
        BatchCase{"NullEntryInTheMiddle",
                  {Record("one"), nullptr, Record("three")},
                  {Write(kEnvelopeHanako), Lines(kEnvelopeAccepted), Write(Content("one")),
                   Lines("S: 250 queued\n"), Write(kEnvelopeHanako), Lines(kEnvelopeAccepted),
                   Write(Content("three")), Lines("S: 250 queued\n")},
                  {0, 193, 0},
                  {"ME193"}},
        // A record whose From would add parameters is not sent ahead; it fails its
        // checks as SendMail's would, and the call goes on.
        BatchCase{"NextRecordFailsItsChecks",
                  {Record("one"),
                   [] {
                       auto mail = Record("two");
                       mail->SetFrom("taro@example.test SIZE=1");
                       return mail;
                   }(),
                   Record("three")},
                  {Write(kEnvelopeHanako), Lines(kEnvelopeAccepted), Write(Content("one")),
                   Lines("S: 250 queued\n"), Write(kEnvelopeHanako), Lines(kEnvelopeAccepted),
                   Write(Content("three")), Lines("S: 250 queued\n")},
                  {0, 175, 0},
                  {"ME175"}},
        // No reply to "." while the next envelope is out: a late reply could be
        // taken for another command's, so the connection is closed and the call
        // stops.
        BatchCase{"NoReplyToTheDotWithTheNextEnvelopeOut",
                  {Record("one"), Record("two"), Record("three")},
                  {Write(kEnvelopeHanako), Lines(kEnvelopeAccepted),
                   Write(Content("one") + kEnvelopeHanako)},
                  {111},
                  {},
                  false}),
    [](const auto& info) { return std::string(info.param.label); });

class SendMailsCall : public PartsTest {};

TEST_F(SendMailsCall, ARecordWithAnAttachmentWaitsForTheVerdictBeforeIt) {
    const std::string file = WriteFile("a.bin", "abc");
    auto attached = std::make_shared<Mail>();
    attached->SetFrom("taro@example.test");
    attached->SetTo(std::vector<std::string>{"hanako@example.test"});
    auto entry = std::make_shared<Attachment>();
    entry->SetFileName(file);
    attached->SetAttachments(std::vector<std::shared_ptr<Attachment>>{entry});
    smtp.SetUserID("taro");
    smtp.SetPassword("secret");
    ScriptedServer server{Dialogue(kPipeliningOpening)
                              .Expect(kEnvelopeHanako)
                              .Dialogue(kEnvelopeAccepted)
                              .Expect(Content("one"))
                              .Dialogue("S: 250 queued\n")
                              .Expect(kEnvelopeHanako)
                              .Dialogue(kEnvelopeAccepted)
                              .CaptureData("data")
                              .Dialogue("S: 250 queued\nC: QUIT\nS: 221 bye\n")
                              .Close()};
    ASSERT_TRUE(ConnectTo(server));
    std::optional<std::vector<int16_t>> statuses;
    EXPECT_EQ(smtp.SendMails({Record("one"), attached}, statuses), 0);
    EXPECT_EQ(statuses, (std::vector<int16_t>{0, 0}));
    EXPECT_EQ(smtp.CancelMultiMessage(1), 192) << "the part was released";
    EXPECT_EQ(smtp.Quit(), 0);
    if (server.Finish()) {
        EXPECT_NE(server.capture("data").find("YWJj"), std::string::npos) << "the part went";
    }
}

TEST_F(SendMailsCall, WithoutPipeliningWaitsForEachReplyAndSetsThePropertiesBack) {
    smtp.SetSubject("host subject");
    ScriptedServer server{Dialogue(kHeloOpening)
                              .Dialogue(kEnvelope)
                              .Expect(Content("one"))
                              .Dialogue("S: 250 queued\n")
                              .Dialogue(kEnvelope)
                              .Expect(Content("two"))
                              .Dialogue("S: 250 queued\nC: QUIT\nS: 221 bye\n")
                              .Close()};
    ASSERT_TRUE(ConnectTo(server));
    std::optional<std::vector<int16_t>> statuses;
    EXPECT_EQ(smtp.SendMails({Record("one"), Record("two")}, statuses), 0);
    EXPECT_EQ(statuses, (std::vector<int16_t>{0, 0}));
    EXPECT_EQ(smtp.Subject(), "host subject");
    EXPECT_EQ(smtp.Quit(), 0);
    EXPECT_TRUE(server.Finish());
}

TEST_F(SendMailsCall, NotConnectedStopsAtOnceAndAnEmptyListSucceeds) {
    std::optional<std::vector<int16_t>> statuses;
    EXPECT_EQ(smtp.SendMails({Record("one"), Record("two")}, statuses), 121);
    EXPECT_EQ(statuses, (std::vector<int16_t>{121})) << "the call stops at once";
    EXPECT_EQ(ShownNumbers(), (std::vector<std::string>{"ME121"}));
    EXPECT_EQ(smtp.SendMails({}, statuses), 0);
    EXPECT_EQ(statuses, (std::vector<int16_t>{}));
}

}  // namespace
}  // namespace Korvel::Test
