// The scripted server driven by a plain-socket client: dialogues, the failure
// reports a protocol test relies on, delivery in pieces, and the open-ended steps.
#include "support/ScriptedServer.h"

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "LoopbackClient.h"

namespace Korvel::Test {
namespace {

using namespace std::chrono_literals;
using Outcome = LoopbackClient::Outcome;
using Direction = TranscriptEntry::Direction;

TEST(ScriptedServerDialogue, PlaysTheDialogueAndRecordsBothDirections) {
    ScriptedServer server{Dialogue(R"(
        # greeting, one multi-line reply, quit
        S: 220 mail.example ESMTP
        C: EHLO client.example
        S: 250-mail.example
        S: 250 SIZE 1000
        C: QUIT
        S: 221 bye
    )")
                              .Close()};
    LoopbackClient client(server.port());
    EXPECT_EQ(client.ReadLine(), "220 mail.example ESMTP\r\n");
    client.Send("EHLO client.example\r\n");
    EXPECT_EQ(client.ReadLine(), "250-mail.example\r\n");
    EXPECT_EQ(client.ReadLine(), "250 SIZE 1000\r\n");
    client.Send("QUIT\r\n");
    const LoopbackClient::Read rest = client.ReadToEnd();
    EXPECT_EQ(rest.bytes, "221 bye\r\n");
    EXPECT_EQ(rest.outcome, Outcome::EndOfStream);

    EXPECT_TRUE(server.Finish());
    EXPECT_EQ(server.received(), "EHLO client.example\r\nQUIT\r\n");
    EXPECT_EQ(server.sent(),
              "220 mail.example ESMTP\r\n250-mail.example\r\n250 SIZE 1000\r\n221 bye\r\n");
    EXPECT_EQ(server.connectionCount(), 1U);
    EXPECT_EQ(server.TranscriptText(),
              "-- connection 1: accepted\n"
              "S: 220 mail.example ESMTP\\r\\n\n"
              "C: EHLO client.example\\r\\n\n"
              "S: 250-mail.example\\r\\n\n"
              "S: 250 SIZE 1000\\r\\n\n"
              "C: QUIT\\r\\n\n"
              "S: 221 bye\\r\\n\n"
              "-- connection 1: server closed\n");
}

TEST(ScriptedServerDialogue, KeepsTrailingSpacesAndEmptyLines) {
    ScriptedServer server{Dialogue("S: 334 \nC:\nC~ [A-Za-z0-9+/=]+\nS:").Close()};
    LoopbackClient client(server.port());
    EXPECT_EQ(client.ReadLine(), "334 \r\n");
    client.Send("\r\ndXNlcg==\r\n");
    EXPECT_EQ(client.ReadToEnd().bytes, "\r\n");
    EXPECT_TRUE(server.Finish());
}

TEST(ScriptedServerDialogue, RejectsMalformedScripts) {
    EXPECT_THROW(Dialogue("S: 220 ok\nX: what\n"), std::invalid_argument);
    EXPECT_THROW(Dialogue("220 ok"), std::invalid_argument);
    EXPECT_THROW(Script().Close().SendLine("250 ok"), std::logic_error);
    EXPECT_THROW(Script().Silent().ExpectLine("QUIT"), std::logic_error);
    EXPECT_THROW(Script().CaptureUntil("", "slot"), std::invalid_argument);
}

// ---------------------------------------------------------------------------
// Failure reports: each case runs a client against a script and names a part of
// the one failure the server must report.

struct FailureCase {
    const char* label;
    std::function<Script()> script;
    std::function<void(LoopbackClient&)> client;
    std::vector<std::string> reportParts;
};

void PrintTo(const FailureCase& c, std::ostream* out) {
    *out << c.label;
}

class ScriptedServerFailure : public testing::TestWithParam<FailureCase> {};

TEST_P(ScriptedServerFailure, IsReportedOnceWithAClearText) {
    const FailureCase& c = GetParam();
    ScriptedServer server{c.script()};
    {
        LoopbackClient client(server.port());
        c.client(client);
    }
    std::string report;
    {
        testing::TestPartResultArray results;
        {
            testing::ScopedFakeTestPartResultReporter reporter(
                testing::ScopedFakeTestPartResultReporter::INTERCEPT_ONLY_CURRENT_THREAD, &results);
            EXPECT_FALSE(server.Finish());
        }
        ASSERT_EQ(results.size(), 1);
        EXPECT_TRUE(results.GetTestPartResult(0).nonfatally_failed());
        report = results.GetTestPartResult(0).message();
    }
    for (const std::string& part : c.reportParts) {
        EXPECT_NE(report.find(part), std::string::npos) << "missing: " << part << "\n" << report;
    }
}

const FailureCase kFailureCases[] = {
    {"OtherByte",
     [] { return Dialogue("C: MAIL FROM:<a@b>"); },
     [](LoopbackClient& client) { client.Send("MAIL FROM: <a@b>\r\n"); },
     {"step 1 (expect \"MAIL FROM:<a@b>\\r\\n\")", "first difference at offset 10",
      "  expected: \"MAIL FROM:<a@b>\\r\\n\"\n  received: \"MAIL FROM: <a@b>\\r\\n\"\n"
      "                       ^"}},
    {"LoneLineFeed",
     [] { return Dialogue("C: EHLO x\nS: 250 ok"); },
     [](LoopbackClient& client) { client.Send("EHLO x\nQUIT\r\n"); },
     {"first difference at offset 6", "received: \"EHLO x\\nQUIT\\r\\n\"",
      "(1 later step(s) not run)"}},
    {"NulByte",
     [] { return Script().Expect(std::string("AB\0C", 4)); },
     [](LoopbackClient& client) { client.Send(std::string("AB\0D", 4)); },
     {"offset 3", "expected: \"AB\\0C\"", "received: \"AB\\0D\""}},
    {"ClientClosedEarly",
     [] { return Dialogue("C: EHLO x\nC: QUIT"); },
     [](LoopbackClient& client) { client.Send("EHLO x\r\nQU"); },
     {"step 2", "client closed before the step was met", "received only 2 of 6"}},
    {"TimedOut",
     [] { return Script().WithTimeout(200ms).ExpectLine("QUIT"); },
     [](LoopbackClient& client) {
         client.Send("QU");
         client.ReadOnce(600ms);  // stays connected past the server's time-out
     },
     {"timed out after 200 ms", "received only 2 of 6"}},
    {"LineNotMatching",
     [] { return Script().ExpectLineMatching("Message-Id: <[^>]+>", "id"); },
     [](LoopbackClient& client) { client.Send("Message-Id: none\r\n"); },
     {"expect a line matching /Message-Id: <[^>]+>/", "sent the line \"Message-Id: none\""}},
    {"ExtraBytesAfterTheScript",
     [] { return Dialogue("C: QUIT\nS: 221 bye"); },
     [](LoopbackClient& client) {
         client.Send("QUIT\r\n");
         client.ReadLine();
         client.Send("NOOP\r\n");
     },
     {"connection 1: 6 unexpected byte(s) after the last step: \"NOOP\\r\\n\""}},
    {"BytesBeforeClose",
     [] { return Script().Wait(200ms).Close(); },
     [](LoopbackClient& client) { client.Send("HELO\r\n"); },
     {"step 2 (close)", "unexpected byte(s) before the server closed: \"HELO\\r\\n\""}},
    {"LineWithoutLineEnd",
     [] { return Script().CaptureLine("line"); },
     [](LoopbackClient& client) { client.Send("no end"); },
     {"client closed", "received without CR LF: \"no end\""}},
};

INSTANTIATE_TEST_SUITE_P(Cases, ScriptedServerFailure, testing::ValuesIn(kFailureCases),
                         [](const auto& info) { return std::string(info.param.label); });

TEST(ScriptedServerFailureReport, WorksWithExpectNonfatalFailure) {
    ScriptedServer server{Dialogue("C: EHLO x")};
    {
        LoopbackClient client(server.port());
        client.Send("HELO x\r\n");
    }
    EXPECT_NONFATAL_FAILURE(server.Finish(), "first difference at offset 0");
    EXPECT_FALSE(server.Finish());  // reported once; the result stays
}

TEST(ScriptedServerFailureReport, NamesAConnectionThatNeverCame) {
    ScriptedServer server{Dialogue("S: 220 hi\nC: QUIT")};
    EXPECT_NONFATAL_FAILURE(server.Finish(),
                            "connection 1 of 1 never came (the test finished first); its 2 "
                            "step(s) not run");
}

TEST(ScriptedServerFailureReport, TimesOutWaitingForAConnection) {
    ServerOptions options;
    options.acceptTimeout = 200ms;
    ScriptedServer server{Dialogue("S: 220 hi"), options};
    std::this_thread::sleep_for(400ms);
    EXPECT_NONFATAL_FAILURE(server.Finish(), "never came (none within 200 ms)");
}

TEST(ScriptedServerFailureReport, NamesAConnectionBeyondTheScripts) {
    ScriptedServer server{Dialogue("S: 220 hi").Close()};
    LoopbackClient first(server.port());
    EXPECT_EQ(first.ReadToEnd().outcome, Outcome::EndOfStream);
    LoopbackClient second(server.port());
    EXPECT_EQ(second.ReadToEnd().outcome, Outcome::EndOfStream);
    EXPECT_NONFATAL_FAILURE(server.Finish(), "unexpected connection 2: the scripts cover 1");
}

TEST(ScriptedServerFailureReport, AnEmptyScriptListExpectsNoConnection) {
    ScriptedServer quiet{std::vector<Script>{}};
    EXPECT_TRUE(quiet.Finish());

    ScriptedServer server{std::vector<Script>{}};
    LoopbackClient client(server.port());
    EXPECT_EQ(client.ReadToEnd().outcome, Outcome::EndOfStream);
    EXPECT_NONFATAL_FAILURE(server.Finish(), "unexpected connection 1");
}

TEST(ScriptedServerFailureReport, FinishDoesNotWaitOutAStepTimeOut) {
    ScriptedServer server{Script().WithTimeout(30s).ExpectLine("QUIT")};
    LoopbackClient client(server.port());
    const auto start = std::chrono::steady_clock::now();
    EXPECT_NONFATAL_FAILURE(server.Finish(),
                            "the test finished while the server was still waiting");
    EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
}

TEST(ScriptedServerFailureReport, FindsADifferenceDeepInALargeBlock) {
    std::string block(8 * 1024 * 1024, 'm');
    ScriptedServer exact{Script().Expect(block).Close()};
    ScriptedServer differing{Script().Expect(block).Close()};
    {
        LoopbackClient good(exact.port());
        LoopbackClient bad(differing.port());
        good.Send(block);
        block[5000000] = 'M';
        try {
            bad.Send(block);
        } catch (const std::runtime_error&) {
            // the server closes once it has seen the difference
        }
        good.ReadToEnd();
    }
    EXPECT_TRUE(exact.Finish());
    EXPECT_NONFATAL_FAILURE(differing.Finish(), "first difference at offset 5000000");
}

// ---------------------------------------------------------------------------
// Delivery in pieces

struct SplitCase {
    const char* label;
    std::function<Script(const std::string&)> send;
    std::vector<std::size_t> writeSizes;
};

void PrintTo(const SplitCase& c, std::ostream* out) {
    *out << c.label;
}

class ScriptedServerSplit : public testing::TestWithParam<SplitCase> {};

TEST_P(ScriptedServerSplit, DeliversTheSameBytesInTheWritesAskedFor) {
    const std::string reply = "250-first\r\n250 last\r\n";
    ScriptedServer server{GetParam().send(reply).Close()};
    LoopbackClient client(server.port());
    const LoopbackClient::Read got = client.ReadToEnd();
    EXPECT_EQ(got.bytes, reply);
    EXPECT_EQ(got.outcome, Outcome::EndOfStream);
    ASSERT_TRUE(server.Finish());

    std::vector<std::size_t> writes;
    for (const TranscriptEntry& entry : server.transcript()) {
        if (entry.direction == Direction::FromServer) {
            writes.push_back(entry.bytes.size());
        }
    }
    EXPECT_EQ(writes, GetParam().writeSizes);
}

const SplitCase kSplitCases[] = {
    {"Whole", [](const std::string& s) { return Script().Send(s); }, {21}},
    {"InFives", [](const std::string& s) { return Script().SendSplit(s, 5); }, {5, 5, 5, 5, 1}},
    {"ByteByByte", [](const std::string& s) { return Script().SendByteByByte(s); },
     std::vector<std::size_t>(21, 1)},
};

INSTANTIATE_TEST_SUITE_P(Cases, ScriptedServerSplit, testing::ValuesIn(kSplitCases),
                         [](const auto& info) { return std::string(info.param.label); });

struct DeliveryCase {
    Delivery delivery;
    std::vector<std::size_t> writeSizes;
};

void PrintTo(const DeliveryCase& c, std::ostream* out) {
    *out << static_cast<int>(c.delivery);
}

class ScriptedServerDelivery : public testing::TestWithParam<DeliveryCase> {};

TEST_P(ScriptedServerDelivery, ReplaysOneDialogueInTheWritesChosen) {
    ScriptedServer server{Dialogue(R"(
        S: 220 hi
        C: EHLO x
        S: 250-a
        S: 250 b
    )",
                                   GetParam().delivery)
                              .Close()};
    LoopbackClient client(server.port());
    EXPECT_EQ(client.ReadLine(), "220 hi\r\n");
    client.Send("EHLO x\r\n");
    EXPECT_EQ(client.ReadToEnd().bytes, "250-a\r\n250 b\r\n");
    ASSERT_TRUE(server.Finish());

    std::vector<std::size_t> writes;
    for (const TranscriptEntry& entry : server.transcript()) {
        if (entry.direction == Direction::FromServer) {
            writes.push_back(entry.bytes.size());
        }
    }
    EXPECT_EQ(writes, GetParam().writeSizes);
}

INSTANTIATE_TEST_SUITE_P(Cases, ScriptedServerDelivery,
                         testing::Values(DeliveryCase{Delivery::PerStep, {8, 7, 7}},
                                         DeliveryCase{Delivery::Coalesced, {8, 14}},
                                         DeliveryCase{Delivery::BytePerWrite,
                                                      std::vector<std::size_t>(22, 1)}));

TEST(ScriptedServerSplitDelivery, ByteByByteReachesTheClientInManyReads) {
    const std::string reply = "220 one byte at a time\r\n";
    ScriptedServer server{Script().SendByteByByte(reply, 3ms).Close()};
    LoopbackClient client(server.port());
    EXPECT_EQ(client.ReadToEnd().bytes, reply);
    // The pauses let the client's reads return early; how many exactly is up to
    // the scheduler, so only "clearly more than one" is checked.
    EXPECT_GT(client.dataReads(), 4);
    EXPECT_TRUE(server.Finish());
}

TEST(ScriptedServerSplitDelivery, SendsAnOverLongLine) {
    ScriptedServer server{Script().Send("250 ").SendFillerLine(20000, 'A').Close()};
    LoopbackClient client(server.port());
    const std::string got = client.ReadToEnd().bytes;
    EXPECT_EQ(got, "250 " + std::string(20000, 'A') + "\r\n");
    EXPECT_TRUE(server.Finish());
}

// ---------------------------------------------------------------------------
// Endings: close, reset, half-close, silence

TEST(ScriptedServerEnding, CloseGivesEndOfStreamAndResetGivesAReset) {
    ScriptedServer server{
        std::vector<Script>{Dialogue("S: 220 a").Close(), Dialogue("S: 220 b").Wait(50ms).Reset()}};
    LoopbackClient first(server.port());
    const LoopbackClient::Read closed = first.ReadToEnd();
    EXPECT_EQ(closed.bytes, "220 a\r\n");
    EXPECT_EQ(closed.outcome, Outcome::EndOfStream);

    LoopbackClient second(server.port());
    const LoopbackClient::Read reset = second.ReadToEnd();
    EXPECT_EQ(reset.bytes, "220 b\r\n");
    EXPECT_EQ(reset.outcome, Outcome::Reset);
    EXPECT_TRUE(server.Finish());
    EXPECT_EQ(server.connectionCount(), 2U);
    EXPECT_EQ(server.sent(1), "220 b\r\n");
}

TEST(ScriptedServerEnding, HalfCloseStillReadsTheClient) {
    ScriptedServer server{Dialogue("S: 221 bye").HalfClose().ExpectLine("LAST").Close()};
    LoopbackClient client(server.port());
    const LoopbackClient::Read got = client.ReadToEnd();
    EXPECT_EQ(got.bytes, "221 bye\r\n");
    EXPECT_EQ(got.outcome, Outcome::EndOfStream);
    client.Send("LAST\r\n");
    EXPECT_TRUE(server.Finish());
    EXPECT_EQ(server.received(), "LAST\r\n");
}

struct SilenceCase {
    const char* label;
    std::function<Script()> script;
    bool readsTheClient;
    Outcome endingAtFinish;  // unread bytes make the final close a reset
};

void PrintTo(const SilenceCase& c, std::ostream* out) {
    *out << c.label;
}

class ScriptedServerSilence : public testing::TestWithParam<SilenceCase> {};

TEST_P(ScriptedServerSilence, KeepsTheConnectionOpenWithoutAnswerUntilFinish) {
    ScriptedServer server{GetParam().script()};
    LoopbackClient client(server.port());
    EXPECT_EQ(client.ReadLine(), "220 hi\r\n");
    client.Send("NOOP\r\n");
    EXPECT_EQ(client.ReadOnce(300ms).outcome, Outcome::TimedOut);

    const auto start = std::chrono::steady_clock::now();
    EXPECT_TRUE(server.Finish());
    EXPECT_LT(std::chrono::steady_clock::now() - start, 2s);
    EXPECT_EQ(client.ReadOnce().outcome, GetParam().endingAtFinish);
    EXPECT_EQ(server.received(), GetParam().readsTheClient ? "NOOP\r\n" : "");
}

const SilenceCase kSilenceCases[] = {
    {"Silent", [] { return Dialogue("S: 220 hi").Silent(); }, true, Outcome::EndOfStream},
    {"NeverAnswer", [] { return Dialogue("S: 220 hi").NeverAnswer(); }, false, Outcome::Reset},
};

INSTANTIATE_TEST_SUITE_P(Cases, ScriptedServerSilence, testing::ValuesIn(kSilenceCases),
                         [](const auto& info) { return std::string(info.param.label); });

TEST(ScriptedServerEnding, SilenceGivesWayToTheNextConnection) {
    ScriptedServer server{std::vector<Script>{Dialogue("S: 220 first").Silent(),
                                              Dialogue("S: 220 second\nC: QUIT").Close()}};
    LoopbackClient first(server.port());
    EXPECT_EQ(first.ReadLine(), "220 first\r\n");
    LoopbackClient second(server.port());
    EXPECT_EQ(second.ReadLine(), "220 second\r\n");
    second.Send("QUIT\r\n");
    EXPECT_EQ(second.ReadToEnd().outcome, Outcome::EndOfStream);
    EXPECT_TRUE(server.Finish());
}

TEST(ScriptedServerEnding, WaitIsCutShortByFinish) {
    ScriptedServer server{Dialogue("S: 220 hi").Wait(60s).SendLine("never seen")};
    LoopbackClient client(server.port());
    EXPECT_EQ(client.ReadLine(), "220 hi\r\n");
    const auto start = std::chrono::steady_clock::now();
    server.Finish();
    EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
}

// ---------------------------------------------------------------------------
// Captures

TEST(ScriptedServerCapture, StoresLinesBytesAndBlocks) {
    ScriptedServer server{Script()
                              .ExpectLineMatching("Message-Id: <.+@.+>", "id")
                              .CaptureLine("any")
                              .CaptureBytes(4, "four")
                              .CaptureUntil("--end", "part")
                              .SendLine("354 go")
                              .CaptureData("body")
                              .CaptureData("empty")
                              .Close()};
    LoopbackClient client(server.port());
    client.Send("Message-Id: <1@host>\r\nanything at all\r\nABCDpart one\r\n--end");
    EXPECT_EQ(client.ReadLine(), "354 go\r\n");
    client.Send("Subject: x\r\n\r\n..dot\r\n.\r\n");
    client.Send(".\r\n");
    EXPECT_EQ(client.ReadToEnd().outcome, Outcome::EndOfStream);
    ASSERT_TRUE(server.Finish());

    EXPECT_EQ(server.capture("id"), "Message-Id: <1@host>");
    EXPECT_EQ(server.capture("any"), "anything at all");
    EXPECT_EQ(server.capture("four"), "ABCD");
    EXPECT_EQ(server.capture("part"), "part one\r\n");
    EXPECT_EQ(server.capture("body"), "Subject: x\r\n\r\n..dot\r\n");
    EXPECT_EQ(UnstuffDots(server.capture("body")), "Subject: x\r\n\r\n.dot\r\n");
    EXPECT_TRUE(server.hasCapture("empty"));
    EXPECT_EQ(server.capture("empty"), "");
    EXPECT_FALSE(server.hasCapture("none"));
    EXPECT_NONFATAL_FAILURE(server.capture("none"), "capture slot \"none\" was never filled");
}

TEST(ScriptedServerCapture, FindsATerminatorSplitAcrossReads) {
    ScriptedServer server{Script().CaptureData("body").Close()};
    LoopbackClient client(server.port());
    const std::string data = "line one\r\nline two\r\n.\r\n";
    for (const char c : data) {
        client.Send(std::string(1, c));
        std::this_thread::sleep_for(1ms);
    }
    EXPECT_EQ(client.ReadToEnd().outcome, Outcome::EndOfStream);
    ASSERT_TRUE(server.Finish());
    EXPECT_EQ(server.capture("body"), "line one\r\nline two\r\n");
}

TEST(ScriptedServerCapture, ExpectsALineByPredicate) {
    ScriptedServer server{
        Script()
            .ExpectLineThat([](std::string_view line) { return line.starts_with("Date: "); },
                            "starting \"Date: \"", "date")
            .Close()};
    LoopbackClient client(server.port());
    client.Send("Date: Mon, 1 Jan 2024 00:00:00 +0900\r\n");
    EXPECT_EQ(client.ReadToEnd().outcome, Outcome::EndOfStream);
    ASSERT_TRUE(server.Finish());
    EXPECT_EQ(server.capture("date"), "Date: Mon, 1 Jan 2024 00:00:00 +0900");
}

}  // namespace
}  // namespace Korvel::Test
