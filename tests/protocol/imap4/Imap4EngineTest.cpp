// The command exchange against scripted servers: tags, completions, over-long
// lines, literals (announced only at the end of a line, read by count, never taken
// for the tag), draining after a failure, end of stream and silence.
#include <gtest/gtest.h>

#include <string>

#include "imap4/Imap4Status.h"
#include "protocol/imap4/Imap4SessionFixture.h"

namespace Korvel::Test {
namespace {

// ---- Tags ------------------------------------------------------------------------------

TEST_F(Imap4SessionTest, TagsStartAtTk2AndContinueAcrossLogOutAndConnect) {
    ScriptedServer server{std::vector<Script>{Greeted(R"(
            C: tk2 NOOP
            S: tk2 OK done
            C: tk3 LOGOUT
            S: * BYE bye
            S: tk3 OK bye
        )"),
                                              Greeted(R"(
            C: tk4 NOOP
            S: tk4 OK done
        )")}};
    Open(server);
    EXPECT_EQ(imap.Noop(), 0);
    EXPECT_EQ(imap.LogOut(), 0);
    EXPECT_FALSE(imap.IsConnected());
    ASSERT_EQ(imap.Connect(), 0);
    EXPECT_EQ(imap.Noop(), 0);
    EXPECT_TRUE(server.Finish()) << server.TranscriptText();
}

// ---- Completions ---------------------------------------------------------------------

struct CompletionCase {
    std::string label;
    std::string completion;  // after "tk2 "
    int16_t status;
    std::string errorText;  // LastErrorText afterwards
};

void PrintTo(const CompletionCase& c, std::ostream* os) {
    *os << c.label;
}

const CompletionCase kCompletions[] = {
    {"ok", "OK done", 0, ""},
    {"no", "NO [TRYCREATE] no such mailbox", 2013, "NO [TRYCREATE] no such mailbox\r\n"},
    {"bad", "BAD syntax", 2011, "BAD syntax\r\n"},
    {"ng", "NG not good", 2012, "NG not good\r\n"},
    {"bye", "BYE", 0, ""},
    {"unknown_word", "MAYBE later", 0, ""},
    {"lower_case_no_is_not_no", "no thanks", 0, ""},
};

class Completion : public Imap4SessionTest, public ::testing::WithParamInterface<CompletionCase> {};

TEST_P(Completion, GivesItsStatusAndKeepsTheErrorTextAcrossASuccess) {
    const CompletionCase& c = GetParam();
    ScriptedServer server{
        Greeted("C: tk2 NOOP\nS: tk2 " + c.completion + "\n" + "C: tk3 NOOP\nS: tk3 OK fine\n")};
    Open(server);
    EXPECT_EQ(imap.Noop(), c.status);
    EXPECT_EQ(imap.LastErrorText(), c.errorText);
    EXPECT_EQ(imap.Noop(), 0);
    EXPECT_EQ(imap.LastErrorText(), c.errorText);
    EXPECT_EQ(shown.size(), c.status == 0 ? 0U : 1U);
    if (c.status != 0) {
        EXPECT_EQ(ShownNumbers(),
                  (std::vector<std::string>{"IM0" + std::to_string(c.status - 2000)}));
    }
    EXPECT_TRUE(server.Finish()) << server.TranscriptText();
}

INSTANTIATE_TEST_SUITE_P(Imap4, Completion, ::testing::ValuesIn(kCompletions),
                         LabelOf<CompletionCase>);

// ---- Hostile and broken responses ------------------------------------------------------------

struct HostileCase {
    std::string label;
    std::string response;  // the bytes answering "tk2 NOOP", the completion included
    int16_t status;
};

void PrintTo(const HostileCase& c, std::ostream* os) {
    *os << c.label;
}

std::string Literal(const std::string& data) {
    return "{" + std::to_string(data.size()) + "}\r\n" + data;
}

const HostileCase kHostile[] = {
    {"literal_marker_inside_a_quoted_subject",
     "* 1 FETCH (ENVELOPE (NIL \"Re: {12}\" NIL) FLAGS ())\r\ntk2 OK done\r\n", 0},
    {"literal_holding_a_line_that_starts_with_the_tag",
     "* 1 FETCH (BODY[] " + Literal("tk2 OK fake completion\r\n* 9 EXISTS\r\n") +
         ")\r\ntk2 NO real completion\r\n",
     2013},
    {"literal_holding_nul_bytes",
     "* 1 FETCH (BODY[] " + Literal(std::string("a\0b\r\n\0\0tk2 OK x\r\n", 18)) +
         ")\r\ntk2 OK done\r\n",
     0},
    {"literal_ending_without_line_break",
     "* 1 FETCH (BODY[] " + Literal("no line end") + " FLAGS (\\Seen))\r\ntk2 OK done\r\n", 0},
    {"two_literals_in_one_response",
     "* 1 FETCH (BODY[1] " + Literal("one\r\n") + " BODY[2] " + Literal("two\r\n") +
         ")\r\ntk2 OK done\r\n",
     0},
    {"completion_for_another_tag_is_not_ours", "tk22 OK not ours\r\ntk2 OK done\r\n", 0},
    {"tag_without_blank_is_not_the_completion", "tk2\r\ntk2OK\r\ntk2 OK done\r\n", 0},
    {"continuation_request_is_ignored", "+ go ahead\r\ntk2 OK done\r\n", 0},
    {"line_of_20000_bytes", "* " + std::string(20000, 'x') + "\r\ntk2 OK done\r\n", 2014},
    {"long_line_announcing_a_literal",
     "* 1 FETCH (X " + std::string(20000, 'y') + " " + Literal("tk2 OK in literal\r\n") +
         ")\r\ntk2 OK done\r\n",
     2014},
    {"long_completion_line", "tk2 OK " + std::string(20000, 'z') + "\r\n", 2014},
};

class Hostile : public Imap4SessionTest, public ::testing::WithParamInterface<HostileCase> {};

TEST_P(Hostile, ResponseIsReadWholeAndTheNextCommandStartsClean) {
    const HostileCase& c = GetParam();
    Script script = Greeted("C: tk2 NOOP\n");
    script.Send(c.response).Dialogue("C: tk3 NOOP\nS: tk3 OK next\n");
    ScriptedServer server{std::move(script)};
    Open(server);
    EXPECT_EQ(imap.Noop(), c.status);
    EXPECT_EQ(imap.Noop(), 0);
    EXPECT_TRUE(server.Finish()) << server.TranscriptText();
}

INSTANTIATE_TEST_SUITE_P(Imap4, Hostile, ::testing::ValuesIn(kHostile), LabelOf<HostileCase>);

TEST_F(Imap4SessionTest, TenMegabyteLineGives2014AndIsDrained) {
    Script script = Greeted("C: tk2 NOOP\n");
    script.Send("* ")
        .SendFillerLine(10'000'000)
        .Dialogue("S: tk2 OK done\nC: tk3 NOOP\nS: tk3 OK\n");
    ScriptedServer server{std::move(script)};
    Open(server);
    EXPECT_EQ(imap.Noop(), 2014);
    EXPECT_EQ(ShownNumbers(), (std::vector<std::string>{"IM014"}));
    EXPECT_EQ(imap.Noop(), 0);
    EXPECT_TRUE(server.Finish()) << server.TranscriptText();
}

TEST_F(Imap4SessionTest, EndOfStreamInsideALiteralGives2010) {
    Script script = Greeted("C: tk2 NOOP\n");
    script.Send("* 1 FETCH (BODY[] {100}\r\nonly a few bytes").Close();
    ScriptedServer server{std::move(script)};
    Open(server);
    imap.SetReceiveTimeOut(200);
    EXPECT_EQ(imap.Noop(), 2010);
    EXPECT_EQ(imap.LastSockError(), -1);
    EXPECT_TRUE(server.Finish()) << server.TranscriptText();
}

TEST_F(Imap4SessionTest, SilenceIsBoundedByTheReceiveTimeOut) {
    Script script = Greeted("C: tk2 NOOP\n");
    script.Silent();
    ScriptedServer server{std::move(script)};
    Open(server);
    imap.SetReceiveTimeOut(300);
    const Clock::time_point start = Clock::now();
    EXPECT_EQ(imap.Noop(), 2010);
    EXPECT_LT(Clock::now() - start, milliseconds(4000));
    EXPECT_EQ(imap.LastSockError(), -1);
    EXPECT_TRUE(server.Finish()) << server.TranscriptText();
}

TEST_F(Imap4SessionTest, AGreetingOfByeStillConnects) {
    ScriptedServer server{Dialogue("S: * BYE too many connections\n")};
    Aim(server);
    EXPECT_EQ(imap.Connect(), 0);
    EXPECT_TRUE(imap.IsConnected());
    EXPECT_EQ(imap.Connect(), 2001);  // already connected: the connection is kept
    EXPECT_EQ(ShownNumbers(), (std::vector<std::string>{"IM001"}));
    EXPECT_TRUE(imap.IsConnected());
    EXPECT_TRUE(server.Finish()) << server.TranscriptText();
}

TEST_F(Imap4SessionTest, ARefusedConnectionReportsTheSocketError) {
    imap.SetRemoteHost("127.0.0.1");
    imap.SetRemotePort(static_cast<int16_t>(ClosedLoopbackPort()));
    EXPECT_EQ(imap.Connect(), 2008);
    EXPECT_EQ(imap.LastSockError(), 10061);
    EXPECT_FALSE(imap.IsConnected());
}

// ---- Handlers and literal data ------------------------------------------------------------

/// A mode no operation uses, for routes the tests register.
constexpr int32_t kTestMode = 30;

TEST_F(Imap4SessionTest, HandlerFailureEndsTheCommandAfterTheResponseIsDrained) {
    Script script = Greeted(R"(
        C: tk2 NOOP
        S: * 1 FETCH (FLAGS ())
        S: * 2 FETCH (FLAGS ())
    )");
    script.Send("* 3 FETCH (BODY[] {12}\r\ntk2 OK fake)\r\n").Dialogue(R"(
        S: tk2 OK done
        C: tk3 NOOP
        S: * 4 FETCH (FLAGS ())
        S: tk3 OK
    )");
    ScriptedServer server{std::move(script)};
    Open(server);
    std::vector<std::string> seen;
    engine().SetRoute(kTestMode, {[&seen](Imap4Core&, const Imap4Response& response) {
                          seen.emplace_back(response.FirstLine());
                          return static_cast<int16_t>(2018);
                      }});
    engine().m_nResponseMode = kTestMode;
    EXPECT_EQ(engine().SendCommand("NOOP"), 2018);
    EXPECT_EQ(seen, (std::vector<std::string>{"* 1 FETCH (FLAGS ())\r\n"}));
    EXPECT_EQ(engine().SendCommand("NOOP"), 2018);
    EXPECT_EQ(seen.back(), "* 4 FETCH (FLAGS ())\r\n");
    EXPECT_TRUE(server.Finish()) << server.TranscriptText();
}

TEST_F(Imap4SessionTest, EveryResponseRouteSeesLiteralsAndTheCompletion) {
    Script script = Greeted("C: tk2 FETCH 1 BODY[]\n");
    script.Send(
        std::string("* 1 FETCH (BODY[] {7}\r\na\0b\r\ncd)\r\n+ odd\r\ntk2 OK done\r\n", 53));
    ScriptedServer server{std::move(script)};
    Open(server);
    std::vector<Imap4Response> seen;
    engine().SetRoute(kTestMode, {[&seen](Imap4Core&, const Imap4Response& response) {
                                      seen.push_back(response);
                                      return static_cast<int16_t>(2019);
                                  },
                                  true, true});
    engine().m_nResponseMode = kTestMode;
    EXPECT_EQ(engine().SendCommand("FETCH 1 BODY[]"), 0);
    ASSERT_EQ(seen.size(), 3U);
    EXPECT_EQ(seen[0].lines, (std::vector<std::string>{"* 1 FETCH (BODY[] {7}\r\n", ")\r\n"}));
    EXPECT_EQ(seen[0].literals, (std::vector<std::string>{std::string("a\0b\r\ncd", 7)}));
    EXPECT_TRUE(seen[1].IsContinuation());
    EXPECT_TRUE(seen[2].IsCompletionOf("tk2"));
    EXPECT_TRUE(server.Finish()) << server.TranscriptText();
}

TEST_F(Imap4SessionTest, LiteralDataGoesOnlyAfterTheContinuation) {
    ScriptedServer server{Greeted(R"(
        C: tk2 APPEND INBOX {5}
        S: * 3 EXISTS
        S: + Ready for literal data
        C: hello
        S: tk2 OK [APPENDUID 1 4] appended
        C: tk3 APPEND INBOX {5}
        S: tk3 NO [TRYCREATE] no such mailbox
        C: tk4 APPEND INBOX {5}
        S: tk4 OK stored what it never got
        C: tk5 NOOP
        S: tk5 OK
    )")};
    Open(server);
    EXPECT_EQ(engine().SendCommand("APPEND INBOX {5}", "hello"), 0);
    EXPECT_EQ(engine().SendCommand("APPEND INBOX {5}", "hello"), 2013);
    // An OK without the "+": the literal never went, so the command did not succeed.
    EXPECT_EQ(engine().SendCommand("APPEND INBOX {5}", "hello"), 2029);
    EXPECT_EQ(imap.Noop(), 0);
    EXPECT_TRUE(server.Finish()) << server.TranscriptText();
}

// ---- What a response keeps -----------------------------------------------------------------

struct KeepCase {
    const char* label;
    std::string response;
    bool wanted;                         // the running command reads the response
    std::vector<std::size_t> lineSizes;  // of the lines kept
    std::vector<std::size_t> literalSizes;
    int16_t status;
};

void PrintTo(const KeepCase& c, std::ostream* os) {
    *os << c.label;
}

const std::string kMiB(std::size_t{1} << 20, 'm');
const std::string kLongSearch = "* SEARCH" + [] {
    std::string numbers;
    for (int n = 1; n <= 20000; ++n) {
        numbers += " " + std::to_string(n);
    }
    return numbers;
}() + "\r\n";

const KeepCase kKeeps[] = {
    {"unread_literals_are_drained",
     "* 1 FETCH (BODY[1] " + Literal(kMiB) + " BODY[2] " + Literal(kMiB) + ")\r\n",
     false,
     {30, 20, 3},
     {0, 0},
     0},
    {"read_literals_are_kept",
     "* 1 FETCH (BODY[1] " + Literal(kMiB) + " BODY[2] " + Literal(kMiB) + ")\r\n",
     true,
     {30, 20, 3},
     {kMiB.size(), kMiB.size()},
     0},
    {"read_data_line_has_no_fixed_limit", kLongSearch, true, {kLongSearch.size()}, {}, 0},
    {"unread_long_line_is_cut", kLongSearch, false, {16385}, {}, 2014},
    {"long_completion_is_cut",
     "tk9 OK " + std::string(20000, 'z') + "\r\n",
     true,
     {16385},
     {},
     2014},
    {"long_line_after_a_literal_of_data",
     "* 1 FETCH (BODY[1] " + Literal("ab") + " X " + std::string(30000, 'y') + ")\r\n",
     true,
     {24, 30006},
     {2},
     0},
};

class Keeps : public Imap4SessionTest, public ::testing::WithParamInterface<KeepCase> {};

TEST_P(Keeps, WhatTheCommandReadsAndNothingElse) {
    const KeepCase& c = GetParam();
    Script script = Greeted("");
    script.Send(c.response);
    ScriptedServer server{std::move(script)};
    Open(server);
    Imap4Response response;
    ASSERT_EQ(engine().ReadResponse(response, c.wanted), 0);
    std::vector<std::size_t> lineSizes;
    for (const std::string& line : response.lines) {
        lineSizes.push_back(line.size());
    }
    std::vector<std::size_t> literalSizes;
    for (const std::string& literal : response.literals) {
        literalSizes.push_back(literal.size());
    }
    EXPECT_EQ(lineSizes, c.lineSizes);
    EXPECT_EQ(literalSizes, c.literalSizes);
    EXPECT_EQ(response.status, c.status);
    EXPECT_TRUE(response.lines.back().ends_with("\r\n"));
    EXPECT_TRUE(server.Finish()) << server.TranscriptText();
}

INSTANTIATE_TEST_SUITE_P(Imap4, Keeps, ::testing::ValuesIn(kKeeps), LabelOf<KeepCase>);

// ---- LOGOUT ----------------------------------------------------------------------------

TEST_F(Imap4SessionTest, LogOutRefusedKeepsTheConnection) {
    ScriptedServer server{Greeted("C: tk2 LOGOUT\nS: tk2 NO not now\nC: tk3 NOOP\nS: tk3 OK\n")};
    Open(server);
    EXPECT_EQ(imap.LogOut(), 2013);
    EXPECT_TRUE(imap.IsConnected());
    EXPECT_EQ(imap.Noop(), 0);
    EXPECT_TRUE(server.Finish()) << server.TranscriptText();
}

TEST_F(Imap4SessionTest, LogOutOnABrokenLinkStillClosesSoConnectWorksAgain) {
    Script first = Greeted("C: tk2 LOGOUT\n");
    first.Close();
    ScriptedServer server{
        std::vector<Script>{std::move(first), Greeted("C: tk3 NOOP\nS: tk3 OK\n")}};
    Open(server);
    imap.SetReceiveTimeOut(200);
    EXPECT_EQ(imap.LogOut(), 2010);
    EXPECT_FALSE(imap.IsConnected());
    ASSERT_EQ(imap.Connect(), 0);
    EXPECT_EQ(imap.Noop(), 0);
    EXPECT_TRUE(server.Finish()) << server.TranscriptText();
}

}  // namespace
}  // namespace Korvel::Test
