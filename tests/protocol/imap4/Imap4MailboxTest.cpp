// The mailbox operations against scripted servers: the commands and how names
// are written, SELECT / EXAMINE counts and Result, STATUS with and without
// SyncStatusResults, LIST / LSUB names, the Result texts of CAPABILITY,
// NAMESPACE and CHECK, and CLOSE emptying the engine's mailbox name.
#include <gtest/gtest.h>

#include <string>

#include "protocol/imap4/Imap4SessionFixture.h"

namespace Korvel::Test {
namespace {

// ---- Commands and names -------------------------------------------------------------------

struct CommandCase {
    std::string label;
    std::function<int16_t(Imap4&)> run;
    std::string sent;  // the client's line after "tk2 "
};

void PrintTo(const CommandCase& c, std::ostream* os) {
    *os << c.label;
}

const CommandCase kCommands[] = {
    {"create_atom", [](Imap4& m) { return m.CreateMailBox("Drafts"); }, "CREATE Drafts"},
    {"create_with_blank", [](Imap4& m) { return m.CreateMailBox("My Box"); }, "CREATE \"My Box\""},
    {"create_japanese", [](Imap4& m) { return m.CreateMailBox("日本"); }, "CREATE &ZeVnLA-"},
    {"create_ampersand", [](Imap4& m) { return m.CreateMailBox("A&B"); }, "CREATE A&-B"},
    {"create_quote_backslash", [](Imap4& m) { return m.CreateMailBox("a\"b\\c"); },
     "CREATE \"a\\\"b\\\\c\""},
    {"create_brace_wildcard", [](Imap4& m) { return m.CreateMailBox("x{5}*"); },
     "CREATE \"x{5}*\""},
    {"delete", [](Imap4& m) { return m.DeleteMailBox("Old/Stuff"); }, "DELETE Old/Stuff"},
    {"rename", [](Imap4& m) { return m.RenameMailBox("日本", "Sent Items"); },
     "RENAME &ZeVnLA- \"Sent Items\""},
    {"subscribe", [](Imap4& m) { return m.SubscribeMailBox("INBOX"); }, "SUBSCRIBE INBOX"},
    {"unsubscribe", [](Imap4& m) { return m.UnsubscribeMailBox("日本"); }, "UNSUBSCRIBE &ZeVnLA-"},
    {"expunge", [](Imap4& m) { return m.Expunge(); }, "EXPUNGE"},
    {"close", [](Imap4& m) { return m.CloseMailBox(); }, "CLOSE"},
    {"select_inbox", [](Imap4& m) { return m.SelectMailBox(); }, "SELECT INBOX"},
    {"examine_japanese",
     [](Imap4& m) {
         m.SetMailBoxName("日本");
         return m.ExamineMailBox();
     },
     "EXAMINE &ZeVnLA-"},
    {"status",
     [](Imap4& m) {
         int32_t a = 0, b = 0, c = 0;
         return m.Status("INBOX", a, b, c);
     },
     "STATUS INBOX (MESSAGES RECENT UNSEEN)"},
    {"list_empty_reference",
     [](Imap4& m) {
         Imap4::OptionalList names;
         return m.ListMailBox("", "*", names);
     },
     "LIST \"\" *"},
    {"list_absent_pattern",
     [](Imap4& m) {
         Imap4::OptionalList names;
         return m.ListMailBox("日本", std::nullopt, names);
     },
     "LIST &ZeVnLA- \"\""},
    {"lsub_wildcards",
     [](Imap4& m) {
         Imap4::OptionalList names;
         return m.ListSubscribed(std::nullopt, "%/*", names);
     },
     "LSUB \"\" %/*"},
    {"list_japanese_pattern_keeps_its_wildcards",
     [](Imap4& m) {
         Imap4::OptionalList names;
         return m.ListMailBox("", "仕事*", names);
     },
     "LIST \"\" &TtVOiw-*"},
    {"list_japanese_pattern_in_a_hierarchy",
     [](Imap4& m) {
         Imap4::OptionalList names;
         return m.ListSubscribed("", "日本/%", names);
     },
     "LSUB \"\" &ZeVnLA-/%"},
    {"list_pattern_with_blank_quoted",
     [](Imap4& m) {
         Imap4::OptionalList names;
         return m.ListMailBox("", "My *", names);
     },
     "LIST \"\" \"My *\""},
    // Names beyond CP932: every character goes as modified UTF-7, one above U+FFFF
    // as its surrogate pair.
    {"create_emoji", [](Imap4& m) { return m.CreateMailBox("Fotos 😀"); },
     "CREATE \"Fotos &2D3eAA-\""},
    {"create_korean_in_a_hierarchy", [](Imap4& m) { return m.CreateMailBox("한국어/Grüße"); },
     "CREATE &1VytbcW0-/Gr&APwA3w-e"},
    {"rename_emoji_to_cyrillic", [](Imap4& m) { return m.RenameMailBox("😀", "Отчёт"); },
     "RENAME &2D3eAA- &BB4EQgRHBFEEQg-"},
    {"select_zwj_sequence",
     [](Imap4& m) {
         m.SetMailBoxName("👨‍👩‍👧");
         return m.SelectMailBox();
     },
     "SELECT &2D3caCAN2D3caSAN2D3cZw-"},
    {"status_flag",
     [](Imap4& m) {
         int32_t a = 0, b = 0, c = 0;
         return m.Status("🇯🇵", a, b, c);
     },
     "STATUS &2Dzd79g83fU- (MESSAGES RECENT UNSEEN)"},
    {"list_emoji_pattern_keeps_its_wildcards",
     [](Imap4& m) {
         Imap4::OptionalList names;
         return m.ListMailBox("", "😀*", names);
     },
     "LIST \"\" &2D3eAA-*"},
    {"delete_combining_mark", [](Imap4& m) { return m.DeleteMailBox("Cafe\u0301"); },
     "DELETE Cafe&AwE-"},
};

class MailboxCommand : public Imap4SessionTest,
                       public ::testing::WithParamInterface<CommandCase> {};

TEST_P(MailboxCommand, SendsTheCommandWithItsNamesWritten) {
    const CommandCase& c = GetParam();
    ScriptedServer server{Greeted("C: tk2 " + c.sent + "\nS: tk2 OK done\n")};
    Open(server);
    EXPECT_EQ(c.run(imap), 0);
    EXPECT_TRUE(shown.empty());
    EXPECT_TRUE(server.Finish()) << server.TranscriptText();
}

INSTANTIATE_TEST_SUITE_P(Imap4, MailboxCommand, ::testing::ValuesIn(kCommands),
                         LabelOf<CommandCase>);

// ---- SELECT and EXAMINE --------------------------------------------------------------------

constexpr const char* kSelectResponse = R"(
    S: * FLAGS (\Answered \Flagged \Deleted \Seen \Draft)
    S: * 172 EXISTS
    S: * 1 RECENT
    S: * OK [UNSEEN 12] first unseen
    S: * OK [UIDVALIDITY 3857529045] UIDs valid
)";

TEST_F(Imap4SessionTest, SelectTakesTheCountsAndTheUntaggedLines) {
    ScriptedServer server{Greeted(std::string("C: tk2 SELECT INBOX\n") + kSelectResponse +
                                  "S: tk2 OK [READ-WRITE] done\n")};
    Open(server);
    EXPECT_EQ(imap.SelectMailBox(), 0);
    EXPECT_EQ(imap.NumOfMails(), 172);
    EXPECT_EQ(imap.NumOfRecents(), 1);
    EXPECT_EQ(imap.NumOfUnseen(), 12);
    EXPECT_EQ(imap.Result(),
              "* FLAGS (\\Answered \\Flagged \\Deleted \\Seen \\Draft)\r\n* 172 EXISTS\r\n"
              "* 1 RECENT\r\n* OK [UNSEEN 12] first unseen\r\n"
              "* OK [UIDVALIDITY 3857529045] UIDs valid\r\n");
    EXPECT_TRUE(server.Finish()) << server.TranscriptText();
}

TEST_F(Imap4SessionTest, FailedExamineStillCopiesTheZeroedCountsBack) {
    ScriptedServer server{
        Greeted(std::string("C: tk2 EXAMINE INBOX\n") + kSelectResponse +
                "S: tk2 OK\nC: tk3 EXAMINE Nothing\nS: tk3 NO no such mailbox\n")};
    Open(server);
    EXPECT_EQ(imap.ExamineMailBox(), 0);
    EXPECT_EQ(imap.NumOfMails(), 172);
    imap.SetMailBoxName("Nothing");
    EXPECT_EQ(imap.ExamineMailBox(), 2013);
    EXPECT_EQ(imap.NumOfMails(), 0);
    EXPECT_EQ(imap.NumOfRecents(), 0);
    EXPECT_EQ(imap.NumOfUnseen(), 0);
    EXPECT_EQ(imap.Result(), "");
    EXPECT_TRUE(server.Finish()) << server.TranscriptText();
}

TEST_F(Imap4SessionTest, CloseEmptiesTheEnginesMailboxNameOnly) {
    ScriptedServer server{Greeted(R"(
        C: tk2 CLOSE
        S: tk2 OK closed
        C: tk3 SELECT ""
        S: tk3 BAD missing name
        C: tk4 SELECT INBOX
        S: tk4 OK
    )")};
    Open(server);
    EXPECT_EQ(imap.CloseMailBox(), 0);
    EXPECT_EQ(imap.MailBoxName(), "INBOX");
    EXPECT_EQ(imap.SelectMailBox(), 2011);
    imap.SetMailBoxName("INBOX");
    EXPECT_EQ(imap.SelectMailBox(), 0);
    EXPECT_TRUE(server.Finish()) << server.TranscriptText();
}

// ---- STATUS ---------------------------------------------------------------------------------

struct StatusCase {
    std::string label;
    bool sync;
    std::string untagged;  // S: lines before the completion
    int32_t messages, recent, unseen;
};

void PrintTo(const StatusCase& c, std::ostream* os) {
    *os << c.label;
}

const StatusCase kStatusCases[] = {
    {"two_values", false, "S: * STATUS INBOX (MESSAGES 231 UNSEEN 5)\n", 231, 0, 5},
    {"three_values_synced", true, "S: * STATUS INBOX (MESSAGES 9 RECENT 2 UNSEEN 4)\n", 9, 2, 4},
    {"unsolicited_exists_after_status", true,
     "S: * STATUS INBOX (MESSAGES 7 RECENT 1 UNSEEN 3)\nS: * 4 EXISTS\n", 7, 1, 3},
    {"mailbox_named_like_a_keyword", false, "S: * STATUS \"MESSAGES 99\" (MESSAGES 3 UNSEEN 1)\n",
     3, 0, 1},
    {"name_as_literal", false, "S: * STATUS {5}\nS: INBOX (MESSAGES 8)\n", 8, 0, 0},
    {"no_status_line", true, "S: * 3 EXISTS\n", 0, 0, 0},
};

class StatusResponse : public Imap4SessionTest, public ::testing::WithParamInterface<StatusCase> {};

TEST_P(StatusResponse, OnlyStatusLinesSetTheValues) {
    const StatusCase& c = GetParam();
    ScriptedServer server{Greeted(std::string("C: tk2 SELECT INBOX\n") + kSelectResponse +
                                  "S: tk2 OK\nC: tk3 STATUS INBOX (MESSAGES RECENT UNSEEN)\n" +
                                  c.untagged + "S: tk3 OK done\n")};
    Open(server);
    ASSERT_EQ(imap.SelectMailBox(), 0);
    imap.SetSyncStatusResults(c.sync);
    int32_t messages = -1, recent = -1, unseen = -1;
    EXPECT_EQ(imap.Status("INBOX", messages, recent, unseen), 0);
    EXPECT_EQ(std::vector<int32_t>({messages, recent, unseen}),
              std::vector<int32_t>({c.messages, c.recent, c.unseen}));
    const std::vector<int32_t> counts{imap.NumOfMails(), imap.NumOfRecents(), imap.NumOfUnseen()};
    EXPECT_EQ(counts, c.sync ? std::vector<int32_t>({c.messages, c.recent, c.unseen})
                             : std::vector<int32_t>({172, 1, 12}));
    EXPECT_TRUE(server.Finish()) << server.TranscriptText();
}

INSTANTIATE_TEST_SUITE_P(Imap4, StatusResponse, ::testing::ValuesIn(kStatusCases),
                         LabelOf<StatusCase>);

TEST_F(Imap4SessionTest, FailedStatusLeavesTheOutParameters) {
    ScriptedServer server{
        Greeted("C: tk2 STATUS Gone (MESSAGES RECENT UNSEEN)\n"
                "S: * STATUS Gone (MESSAGES 5)\nS: tk2 NO gone\n")};
    Open(server);
    int32_t messages = -1, recent = -1, unseen = -1;
    EXPECT_EQ(imap.Status("Gone", messages, recent, unseen), 2013);
    EXPECT_EQ(std::vector<int32_t>({messages, recent, unseen}), std::vector<int32_t>({-1, -1, -1}));
    EXPECT_TRUE(server.Finish()) << server.TranscriptText();
}

// ---- LIST and LSUB ---------------------------------------------------------------------------

TEST_F(Imap4SessionTest, ListReturnsTheNamesDecodedInOrder) {
    Script script = Greeted(R"(
        C: tk2 LIST "" *
        S: * LIST (\HasNoChildren) "/" INBOX
        S: * LIST (\HasNoChildren \Marked) "/" "My Box"
        S: * LIST (\HasChildren) "/" "[Archive]/Sent Items"
        S: * LIST () "/" &ZeVnLA-
        S: * 5 EXISTS
        S: * LIST () "/" "a&-b"
    )");
    script.Send("* LIST () \"/\" {11}\r\n[x] \"y\" &-)\r\n").Dialogue(R"(
        S: tk2 OK done
        C: tk3 LSUB "" %
        S: * LSUB () "." &ZeVnLA-
        S: * LIST () "." NotLsub
        S: tk3 OK
        C: tk4 LIST "" *
        S: * LIST () "/" Partial
        S: tk4 NO failed
    )");
    ScriptedServer server{std::move(script)};
    Open(server);
    Imap4::OptionalList names;
    int32_t count = -1;
    EXPECT_EQ(imap.ListMailBox("", "*", names, count), 0);
    EXPECT_EQ(names, (std::vector<std::string>{"INBOX", "My Box", "Archive/Sent Items", "日本",
                                               "a&b", "[x] \"y\" &)"}));
    EXPECT_EQ(count, 6);
    EXPECT_EQ(imap.ListSubscribed("", "%", names, count), 0);
    EXPECT_EQ(names, (std::vector<std::string>{"日本"}));
    EXPECT_EQ(count, 1);
    EXPECT_EQ(imap.ListMailBox("", "*", names), 2013);
    EXPECT_EQ(names, (std::vector<std::string>{"日本"}));
    EXPECT_TRUE(server.Finish()) << server.TranscriptText();
}

TEST_F(Imap4SessionTest, ListedNamesBeyondCp932ComeBackExactly) {
    // Quoted, atom and literal names; a raw UTF-8 name from a server that does not
    // encode its names; a run cut short and a lone surrogate, which become U+FFFD.
    Script script = Greeted(R"(
        C: tk2 LIST "" *
        S: * LIST (\HasNoChildren) "/" "Fotos &2D3eAA-"
        S: * LIST () "/" &1VytbcW0-/Gr&APw-&AN8-e
        S: * LIST () "/" &2D3caCAN2D3caSAN2D3cZw-
        S: * LIST () "/" "Grüße"
        S: * LIST () "/" &2D0-x
    )");
    script.Send("* LIST () \"/\" {15}\r\n&2Dzd79g83fU- x)\r\n").Dialogue(R"(
        S: tk2 OK done
        C: tk3 LSUB "" &2D3eAA-*
        S: * LSUB () "/" &2D3eAA-/&BB4EQgRHBFEEQg-
        S: tk3 OK
    )");
    ScriptedServer server{std::move(script)};
    Open(server);
    Imap4::OptionalList names;
    int32_t count = -1;
    ASSERT_EQ(imap.ListMailBox("", "*", names, count), 0);
    EXPECT_EQ(names, (std::vector<std::string>{"Fotos 😀", "한국어/Grüße", "👨‍👩‍👧",
                                               "Grüße", "\uFFFDx", "🇯🇵 x"}));
    EXPECT_EQ(count, 6);
    ASSERT_EQ(imap.ListSubscribed("", "😀*", names, count), 0);
    EXPECT_EQ(names, (std::vector<std::string>{"😀/Отчёт"}));
    EXPECT_TRUE(server.Finish()) << server.TranscriptText();
}

// ---- Result texts ------------------------------------------------------------------------------

TEST_F(Imap4SessionTest, CapabilityNamespaceAndCheckGiveEveryLineInResult) {
    ScriptedServer server{Greeted(R"(
        C: tk2 CAPABILITY
        S: * CAPABILITY IMAP4rev1 NAMESPACE
        S: tk2 OK done
        C: tk3 NAMESPACE
        S: * NAMESPACE (("" "/")) NIL NIL
        S: tk3 OK ns
        C: tk4 CHECK
        S: tk4 OK checked
        C: tk5 CAPABILITY
        S: * CAPABILITY IMAP4rev1
        S: tk5 BAD no
        C: tk6 NAMESPACE
        S: tk6 NO none
    )")};
    Open(server);
    EXPECT_EQ(imap.Capablity(), 0);
    EXPECT_EQ(imap.Result(), "* CAPABILITY IMAP4rev1 NAMESPACE\r\ntk2 OK done\r\n");
    EXPECT_EQ(imap.Namespace(), 0);
    EXPECT_EQ(imap.Result(), "* NAMESPACE ((\"\" \"/\")) NIL NIL\r\ntk3 OK ns\r\n");
    EXPECT_EQ(imap.CheckMailBox(), 0);
    EXPECT_EQ(imap.Result(), "tk4 OK checked\r\n");
    EXPECT_EQ(imap.Capablity(), 2011);
    EXPECT_EQ(imap.Result(), "tk4 OK checked\r\n");
    EXPECT_EQ(imap.Namespace(), 2013);
    EXPECT_EQ(imap.Result(), "tk6 NO none\r\n");
    EXPECT_TRUE(server.Finish()) << server.TranscriptText();
}

TEST_F(Imap4SessionTest, DecodeTextPutsTheTextIntoResultAsUtf8) {
    EXPECT_EQ(imap.DecodeText("\x1b$BF|K\\\x1b(B text"), 0);
    EXPECT_EQ(imap.Result(), "日本 text");
    imap.DecodeResult("plain");
    EXPECT_EQ(imap.Result(), "plain");
    // lines of other text as they came: UTF-8 kept, Shift-JIS read as such
    EXPECT_EQ(imap.DecodeText("Grüße 😀\r\n\x93\xfa\x96{\r\n\x1b$BF|K\\\x1b(B"), 0);
    EXPECT_EQ(imap.Result(), "Grüße 😀\r\n日本\r\n日本");
}

}  // namespace
}  // namespace Korvel::Test
