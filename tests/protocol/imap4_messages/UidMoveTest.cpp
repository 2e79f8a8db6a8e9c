// UIDs, ranges, MOVE and the UIDs servers give (COPYUID, APPENDUID) against
// scripted servers: the exact commands of every message method under UseUid, the
// listing numbered by UID, the newest n messages fetched alone, MOVE where it is
// offered and the UIDPLUS fallback where it is not (never a plain EXPUNGE), and
// a clear status where neither is.
#include <functional>
#include <string>
#include <vector>

#include "MessagesFixture.h"

namespace Korvel::Test {
namespace {

const std::string kCapabilityAsked = R"(
    C: tk2 CAPABILITY
)";

/// The dialogue of a CAPABILITY exchange (tag tk2) listing `capabilities`.
std::string Capabilities(std::string_view capabilities) {
    return kCapabilityAsked + "S: * CAPABILITY IMAP4rev1 " + std::string(capabilities) +
           "\nS: tk2 OK done\n";
}

struct UidCase {
    const char* name;
    const char* dialogue;
    std::function<int16_t(Imap4&)> call;
};

class UidCommands : public MessagesTest, public testing::WithParamInterface<UidCase> {};

TEST_P(UidCommands, GoAsUidCommands) {
    Start(Greeted(GetParam().dialogue));
    imap.SetUseUid(true);
    imap.SetDocOutType(tkDocOutProperty);
    EXPECT_EQ(GetParam().call(imap), 0);
    EXPECT_TRUE(Finish());
}

const char* kAttachment = R"(
    C: tk2 UID FETCH 4101 (BODY[1.MIME])
    S: * 3 FETCH (UID 4101 BODY[1.MIME] {26}
    S: Content-Type: text/plain
    S: )
    S: tk2 OK done
    C: tk3 UID FETCH 4101 (BODY[1])
    S: * 3 FETCH (UID 4101 BODY[1] {5}
    S: hello)
    S: tk3 OK done
)";

INSTANTIATE_TEST_SUITE_P(
    EveryMessageMethod, UidCommands,
    testing::Values(
        UidCase{"RawFetch", "C: tk2 UID FETCH 4:6 (FLAGS)\nS: tk2 OK done",
                [](Imap4& imap) { return imap.FetchMail("4:6", "(FLAGS)"); }},
        UidCase{"Header", "C: tk2 UID FETCH 4101 (RFC822.HEADER)\nS: tk2 OK done",
                [](Imap4& imap) {
                    Imap4::OptionalString header;
                    return imap.FetchMailHeader(4101, header);
                }},
        UidCase{"Body", "C: tk2 UID FETCH 4101 (RFC822.TEXT)\nS: tk2 OK done",
                [](Imap4& imap) {
                    Imap4::OptionalString body;
                    return imap.FetchMailBody(4101, body);
                }},
        UidCase{"Structure", "C: tk2 UID FETCH 4101 BODYSTRUCTURE\nS: tk2 OK done",
                [](Imap4& imap) {
                    Imap4::OptionalList a, b, c, d;
                    return imap.FetchMailStructure(4101, a, b, c, d);
                }},
        UidCase{"Attachment", kAttachment,
                [](Imap4& imap) {
                    const int16_t status = imap.FetchMailAttachment(4101, 1);
                    EXPECT_EQ(imap.Result(), "hello");
                    return status;
                }},
        UidCase{"Search", "C: tk2 UID SEARCH UNSEEN\nS: * SEARCH 4101 4205\nS: tk2 OK done",
                [](Imap4& imap) {
                    Imap4::OptionalNumbers results;
                    const int16_t status = imap.Search("UNSEEN", results);
                    EXPECT_EQ(results, (std::vector<int32_t>{4101, 4205}));
                    return status;
                }},
        UidCase{"Store", "C: tk2 UID STORE 4101 +FLAGS (\\Seen)\nS: tk2 OK done",
                [](Imap4& imap) { return imap.Store("4101", "+FLAGS (\\Seen)"); }},
        UidCase{"Delete", "C: tk2 UID STORE 4101:4103 +FLAGS (\\Deleted)\nS: tk2 OK done",
                [](Imap4& imap) { return imap.DeleteMail("4101:4103"); }},
        UidCase{"Copy",
                "C: tk2 UID COPY 4101:4103 Archive\nS: tk2 OK [COPYUID 38 4101:4103 7:9] done",
                [](Imap4& imap) {
                    const int16_t status = imap.Copy("4101:4103", "Archive");
                    EXPECT_EQ(imap.CopyUidValidity(), 38);
                    EXPECT_EQ(imap.CopySourceUids(), "4101:4103");
                    EXPECT_EQ(imap.CopyTargetUids(), "7:9");
                    return status;
                }}),
    [](const testing::TestParamInfo<UidCase>& info) { return std::string(info.param.name); });

TEST_F(MessagesTest, UidFetchTakesTheDataOfTheUidAskedFor) {
    // another message's data (here unsolicited) is never taken for the one asked
    const std::string other = "Subject: other\r\n\r\n";
    const std::string asked = "Subject: asked\r\n\r\n";
    Script script = Greeted();
    script.ExpectLine("tk2 UID FETCH 4101 (RFC822.HEADER)")
        .Send("* 3 FETCH (UID 77 RFC822.HEADER " + Literal(other) + ")\r\n")
        .Send("* 4101 FETCH (UID 9 RFC822.HEADER " + Literal(other) + ")\r\n")
        .Send("* 3 FETCH (UID 4101 RFC822.HEADER " + Literal(asked) + ")\r\n")
        .SendLine("tk2 OK done");
    Start(std::move(script));
    imap.SetUseUid(true);
    Imap4::OptionalString header;
    ASSERT_EQ(imap.FetchMailHeader(4101, header), 0);
    EXPECT_EQ(header, asked);
    EXPECT_TRUE(Finish());
}

std::string UidHeader(int number, int uid, std::string_view header) {
    return "* " + std::to_string(number) + " FETCH (UID " + std::to_string(uid) +
           " FLAGS (\\Seen) BODY[HEADER.FIELDS.NOT (RECEIVED)] " + Literal(header) + ")\r\n";
}

TEST_F(MessagesTest, UidListingIsNumberedAndOrderedByUid) {
    Script script = Greeted();
    script.Expect("tk2 UID FETCH 1:* (FLAGS BODY.PEEK[HEADER.FIELDS.NOT (RECEIVED)])\r\n")
        .Send(UidHeader(2, 905, "Subject: b\r\n\r\n"))
        .Send(UidHeader(1, 17, "Subject: a\r\n\r\n"))
        .SendLine("tk2 OK done")
        .Expect("tk3 UID FETCH 1:* (FLAGS BODY.PEEK[HEADER.FIELDS.NOT (RECEIVED)])\r\n")
        .Send("* 1 FETCH (FLAGS () BODY[HEADER.FIELDS.NOT (RECEIVED)] " +
              Literal("Subject: a\r\n\r\n") + ")\r\n")
        .SendLine("tk3 OK done");
    Start(std::move(script));
    imap.SetUseUid(true);
    imap.SetNumbering(true);
    imap.SetListMailFormat("%Subject:/2");
    Imap4::OptionalList entries;
    Imap4::OptionalNumbers flags;
    ASSERT_EQ(imap.ListMail(entries, flags), 0);
    EXPECT_EQ(entries, (std::vector<std::string>{"17 a ", "905 b "}));
    // a response without its UID cannot be named: no entry is made up for it
    Imap4::OptionalList untouched;
    EXPECT_EQ(imap.ListMail(untouched, flags), 2028);
    EXPECT_FALSE(untouched.has_value());
    EXPECT_TRUE(Finish());
}

struct RangeCase {
    const char* name;
    bool useUid;
    int32_t newest;  // ListNewestMails(newest) when > 0, else ListMail(set)
    const char* set;
    const char* command;  // after "tk3 "
};

class Ranges : public MessagesTest, public testing::WithParamInterface<RangeCase> {};

TEST_P(Ranges, FetchOnlyThePartAskedFor) {
    const RangeCase& c = GetParam();
    Script script = Greeted(R"(
        C: tk2 SELECT INBOX
        S: * 10000 EXISTS
        S: * OK [UIDVALIDITY 1700000000] ok
        S: * OK [UIDNEXT 20001] ok
        S: tk2 OK [READ-WRITE] done
    )");
    script.ExpectLine(std::string("tk3 ") + c.command)
        .Send(UidHeader(10000, 20000, "Subject: z\r\n\r\n"))
        .SendLine("tk3 OK done");
    Start(std::move(script));
    ASSERT_EQ(imap.SelectMailBox(), 0);
    EXPECT_EQ(imap.UidValidity(), 1700000000);
    EXPECT_EQ(imap.UidNext(), 20001);
    imap.SetUseUid(c.useUid);
    imap.SetNumbering(true);
    imap.SetListMailFormat("%Subject:/1");
    int32_t count = 0;
    Imap4::OptionalList entries;
    Imap4::OptionalNumbers flags;
    const int16_t status = c.newest > 0 ? imap.ListNewestMails(c.newest, count, entries, flags)
                                        : imap.ListMail(c.set, count, entries, flags);
    ASSERT_EQ(status, 0);
    EXPECT_EQ(entries, (std::vector<std::string>{c.useUid ? "20000 z" : "10000 z"}));
    EXPECT_TRUE(Finish());
}

INSTANTIATE_TEST_SUITE_P(
    ListMail, Ranges,
    testing::Values(RangeCase{"Newest20", false, 20, "",
                              "FETCH 9981:10000 (FLAGS BODY.PEEK[HEADER.FIELDS.NOT (RECEIVED)])"},
                    RangeCase{
                        "Newest20ByUid", true, 20, "",
                        "FETCH 9981:10000 (UID FLAGS BODY.PEEK[HEADER.FIELDS.NOT (RECEIVED)])"},
                    RangeCase{"MoreThanThereAre", false, 50000, "",
                              "FETCH 1:10000 (FLAGS BODY.PEEK[HEADER.FIELDS.NOT (RECEIVED)])"},
                    RangeCase{"Set", false, 0, "9990,10000",
                              "FETCH 9990,10000 (FLAGS BODY.PEEK[HEADER.FIELDS.NOT (RECEIVED)])"},
                    RangeCase{"UidSet", true, 0, "19000:*",
                              "UID FETCH 19000:* (FLAGS BODY.PEEK[HEADER.FIELDS.NOT (RECEIVED)])"}),
    [](const testing::TestParamInfo<RangeCase>& info) { return std::string(info.param.name); });

TEST_F(MessagesTest, NewestNeedsACountAndASelectedMailbox) {
    Start(Greeted(R"(
        C: tk2 SELECT INBOX
        S: * 0 EXISTS
        S: tk2 OK done
    )"));
    imap.SetListMailFormat("%Subject:/1");
    int32_t count = 7;
    Imap4::OptionalList entries;
    Imap4::OptionalNumbers flags;
    EXPECT_EQ(imap.ListNewestMails(20, count, entries, flags), 2021);  // nothing selected yet
    ASSERT_EQ(imap.SelectMailBox(), 0);
    EXPECT_EQ(imap.ListNewestMails(0, count, entries, flags), 2021);
    EXPECT_EQ(imap.ListMail("1\r\nx", count, entries, flags), 2021);
    // an empty mailbox lists nothing, and nothing is sent for it
    ASSERT_EQ(imap.ListNewestMails(20, count, entries, flags), 0);
    EXPECT_EQ(count, 0);
    EXPECT_EQ(entries, std::vector<std::string>{});
    EXPECT_TRUE(Finish());
}

struct MoveCase {
    const char* name;
    bool useUid;
    const char* capabilities;
    const char* dialogue;  // after the CAPABILITY exchange, from tk3
    int16_t status;
    const char* targetUids;  // CopyTargetUids afterwards, "" for absent
};

class Moves : public MessagesTest, public testing::WithParamInterface<MoveCase> {};

TEST_P(Moves, MoveExactlyTheMessagesAsked) {
    const MoveCase& c = GetParam();
    Start(Greeted(Capabilities(c.capabilities) + c.dialogue));
    imap.SetUseUid(c.useUid);
    EXPECT_EQ(imap.Move("2:3", "Archive"), c.status);
    EXPECT_EQ(imap.CopyTargetUids().value_or(""), c.targetUids);
    EXPECT_TRUE(Finish());
}

INSTANTIATE_TEST_SUITE_P(
    WithAndWithoutMove, Moves,
    testing::Values(MoveCase{"Move", false, "MOVE UIDPLUS", R"(
            C: tk3 MOVE 2:3 Archive
            S: * OK [COPYUID 38 12:13 1:2] moved
            S: * 2 EXPUNGE
            S: * 2 EXPUNGE
            S: tk3 OK done
        )",
                             0, "1:2"},
                    MoveCase{"UidMove", true, "MOVE", R"(
            C: tk3 UID MOVE 2:3 Archive
            S: tk3 OK done
        )",
                             0, ""},
                    MoveCase{"Fallback", false, "UIDPLUS", R"(
            C: tk3 FETCH 2:3 (UID)
            S: * 3 FETCH (UID 13)
            S: * 2 FETCH (UID 12)
            S: tk3 OK done
            C: tk4 UID COPY 12:13 Archive
            S: tk4 OK [COPYUID 38 12:13 1:2] copied
            C: tk5 UID STORE 12:13 +FLAGS.SILENT (\Deleted)
            S: tk5 OK done
            C: tk6 UID EXPUNGE 12:13
            S: * 2 EXPUNGE
            S: * 2 EXPUNGE
            S: tk6 OK done
        )",
                             0, "1:2"},
                    MoveCase{"UidFallback", true, "UIDPLUS", R"(
            C: tk3 UID COPY 2:3 Archive
            S: tk3 OK copied
            C: tk4 UID STORE 2:3 +FLAGS.SILENT (\Deleted)
            S: tk4 OK done
            C: tk5 UID EXPUNGE 2:3
            S: tk5 OK done
        )",
                             0, ""},
                    MoveCase{"FallbackCopyRefused", true, "UIDPLUS", R"(
            C: tk3 UID COPY 2:3 Archive
            S: tk3 NO [TRYCREATE] no such mailbox
        )",
                             2013, ""},
                    MoveCase{"MessagesGone", false, "UIDPLUS", R"(
            C: tk3 FETCH 2:3 (UID)
            S: tk3 OK nothing
        )",
                             0, ""},
                    MoveCase{"NeitherMoveNorUidplus", false, "IDLE", "", 2031, ""}),
    [](const testing::TestParamInfo<MoveCase>& info) { return std::string(info.param.name); });

TEST_F(MessagesTest, AssignedUidsFromAppendAndHostileCodes) {
    Script script = Greeted();
    script.Expect("tk2 APPEND INBOX {1}\r\n")
        .SendLine("+ go")
        .Expect("x\r\n")
        .SendLine("tk2 OK [APPENDUID 1700000000 4242] appended")
        .Expect("tk3 APPEND INBOX {1}\r\n")
        .SendLine("+ go")
        .Expect("x\r\n")
        .SendLine("tk3 OK [APPENDUID x 4242] appended")
        .ExpectLine("tk4 COPY 1 Archive")
        .SendLine("tk4 OK [COPYUID 5 1 2 3] copied");
    Start(std::move(script));
    ASSERT_EQ(imap.AppendToMailBox("INBOX", "", "", "x"), 0);
    EXPECT_EQ(imap.AppendUidValidity(), 1700000000);
    EXPECT_EQ(imap.AppendedUids(), "4242");
    ASSERT_EQ(imap.AppendToMailBox("INBOX", "", "", "x"), 0);
    EXPECT_EQ(imap.AppendedUids(), std::nullopt);  // a code that does not read is none
    ASSERT_EQ(imap.Copy("1", "Archive"), 0);
    EXPECT_EQ(imap.CopyTargetUids(), std::nullopt);
    EXPECT_EQ(imap.CopyUidValidity(), 0);
    EXPECT_TRUE(Finish());
}

TEST_F(MessagesTest, MoveRefusesUnsafeValuesBeforeSending) {
    Start(Greeted());
    EXPECT_EQ(imap.Move("1\r\ntk9 EXPUNGE", "Archive"), 2021);
    EXPECT_EQ(imap.Move("1", "Arch\r\nive"), 2011);
    EXPECT_EQ(imap.Move(std::string("1\0", 2), "Archive"), 2021);
    Finish();
    EXPECT_EQ(Sent(), "");
}

}  // namespace
}  // namespace Korvel::Test
