// MergePartialMails against scripted servers: exactly what reaches the server for
// a whole series (fragments named by UID after their first FETCH; UID EXPUNGE
// only with UIDPLUS, a plain EXPUNGE only when the fragments are the only
// messages flagged \Deleted), and that nothing is stored or expunged when a
// fragment is out of order (2027), of another series (2027 id, 2026 total), not
// message/partial (2025), gone, unreadable (2028), or when the APPEND is refused
// or never asked for its text (2029). Other clients' expunges move the fragments'
// numbers; unsolicited FETCH data of other messages is not joined.
#include <string>
#include <vector>

#include "MessagesFixture.h"

namespace Korvel::Test {
namespace {

std::string ContentType(int number, int total, const std::string& id = "a@b") {
    return "Content-Type: message/partial; number=" + std::to_string(number) +
           "; total=" + std::to_string(total) + "; id=\"" + id + "\"\r\n\r\n";
}

const std::string kTypeItem = "BODY[HEADER.FIELDS (CONTENT-TYPE)]";
const std::string kHeader1 =
    "Subject: big\r\nContent-Type: message/partial; number=1; total=3;\r\n id=\"a@b\"\r\n"
    "MIME-Version: 1.0\r\n\r\n";
const std::string kContent1 = "Content-Type: text/plain\r\n\r\npart one\r\n";
const std::string kMergedOfThree =
    "Subject: big\r\nMIME-Version: 1.0\r\nContent-Type: text/plain\r\n\r\n"
    "part one\r\npart two\r\npart three\r\n";

/// The server's side of one fragment step: the command, `unsolicited` lines
/// first, then the response "* message FETCH (UID uid item value)" and OK.
/// `value` is the data as written on the wire (a literal, a quoted string, NIL).
void Step(Script& script, int tag, const std::string& command, int message, int uid,
          const std::string& item, const std::string& value, const std::string& unsolicited = {}) {
    const std::string t = "tk" + std::to_string(tag);
    script.Expect(t + " " + command + "\r\n");
    if (!unsolicited.empty()) {
        script.Send(unsolicited);
    }
    script
        .Send("* " + std::to_string(message) + " FETCH (UID " + std::to_string(uid) + " " + item +
              " " + value + ")\r\n")
        .SendLine(t + " OK done");
}

std::string TypeFetch(int message) {
    return "FETCH " + std::to_string(message) + " (UID BODY.PEEK[HEADER.FIELDS (CONTENT-TYPE)])";
}

std::string ContentFetch(int uid) {
    return "UID FETCH " + std::to_string(uid) + " (BODY.PEEK[1])";
}

/// Fragment 1 at message 5, UID 105 (tags tk2 to tk4).
Script FirstFragment(int total = 3, const std::string& content = Literal(kContent1),
                     const std::string& greeting = "* OK IMAP4rev1 ready") {
    Script script = Dialogue("S: " + greeting);
    Step(script, 2, TypeFetch(5), 5, 105, kTypeItem, Literal(ContentType(1, total)));
    Step(script, 3, "UID FETCH 105 (BODY.PEEK[HEADER])", 5, 105, "BODY[HEADER]", Literal(kHeader1));
    Step(script, 4, ContentFetch(105), 5, 105, "BODY[1]", content);
    return script;
}

/// Fragments 2 and 3 at messages 6 and 7 (UIDs 106 and 107), tags tk5 to tk8.
void LaterFragments(Script& script, int second = 6, int third = 7) {
    Step(script, 5, TypeFetch(second), second, 106, kTypeItem, Literal(ContentType(2, 3)));
    Step(script, 6, ContentFetch(106), second, 106, "BODY[1]", Literal("part two\r\n"));
    Step(script, 7, TypeFetch(third), third, 107, kTypeItem, Literal(ContentType(3, 3)));
    Step(script, 8, ContentFetch(107), third, 107, "BODY[1]", Literal("part three\r\n"));
}

/// The APPEND of `merged` with tag `tag`, accepted.
void Append(Script& script, int tag, const std::string& merged) {
    const std::string t = "tk" + std::to_string(tag);
    script.Expect(t + " APPEND INBOX {" + std::to_string(merged.size()) + "}\r\n")
        .SendLine("+ ok")
        .Expect(merged + "\r\n")
        .SendLine(t + " OK appended");
}

struct ExpungeCase {
    const char* label;
    std::string greeting;
    std::string afterStore;  // the dialogue after "UID STORE" (tk10 on)
    int16_t status;
};

class MergeExpunges : public MessagesTest, public testing::WithParamInterface<ExpungeCase> {};

TEST_P(MergeExpunges, OnlyTheFragments) {
    Script script = FirstFragment(3, Literal(kContent1), GetParam().greeting);
    LaterFragments(script);
    Append(script, 9, kMergedOfThree);
    script.Dialogue(R"(
        C: tk10 UID STORE 105:107 +FLAGS (\Deleted)
        S: * 5 FETCH (FLAGS (\Deleted))
        S: tk10 OK
    )");
    script.Dialogue(GetParam().afterStore);
    Start(std::move(script));
    EXPECT_EQ(imap.MergePartialMails(5), GetParam().status);
    Finish();
}

INSTANTIATE_TEST_SUITE_P(Capabilities, MergeExpunges,
                         testing::Values(ExpungeCase{"UidPlusInTheGreeting",
                                                     "* OK [CAPABILITY IMAP4rev1 UIDPLUS] ready",
                                                     R"(
                        C: tk11 UID EXPUNGE 105:107
                        S: * 5 EXPUNGE
                        S: tk11 OK
                    )",
                                                     0},
                                         ExpungeCase{"UidPlusAskedFor", "* OK ready", R"(
                        C: tk11 CAPABILITY
                        S: * CAPABILITY IMAP4rev1 UIDPLUS
                        S: tk11 OK
                        C: tk12 UID EXPUNGE 105:107
                        S: tk12 OK
                    )",
                                                     0},
                                         ExpungeCase{"NoUidPlusAndOnlyTheFragmentsFlagged",
                                                     "* OK [CAPABILITY IMAP4rev1] ready",
                                                     R"(
                        C: tk11 UID SEARCH DELETED
                        S: * SEARCH 107 105 106
                        S: tk11 OK
                        C: tk12 EXPUNGE
                        S: tk12 OK
                    )",
                                                     0},
                                         ExpungeCase{"NoUidPlusAndAnotherMessageFlagged",
                                                     "* OK [CAPABILITY IMAP4rev1] ready",
                                                     R"(
                        C: tk11 UID SEARCH DELETED
                        S: * SEARCH 3 105 106 107
                        S: tk11 OK
                    )",
                                                     2030}),
                         [](const auto& info) { return std::string(info.param.label); });

TEST_F(MessagesTest, MergeFollowsAnotherClientsExpungesAndIgnoresOthersData) {
    // During fragment 1's header fetch another client expunged message 2, so
    // fragments 2 and 3 now stand at 5 and 6; an unsolicited FETCH of message 9
    // and a quoted-string fragment are read as the protocol allows.
    Script script = Greeted();
    Step(script, 2, TypeFetch(5), 5, 105, kTypeItem, Literal(ContentType(1, 3)));
    Step(script, 3, "UID FETCH 105 (BODY.PEEK[HEADER])", 4, 105, "BODY[HEADER]", Literal(kHeader1),
         "* 2 EXPUNGE\r\n");
    Step(script, 4, ContentFetch(105), 4, 105, "BODY[1]", Literal(kContent1),
         "* 9 FETCH (BODY[1] " + Literal("not mine\r\n") + ")\r\n");
    Step(script, 5, TypeFetch(5), 5, 106, kTypeItem, Literal(ContentType(2, 3)));
    Step(script, 6, ContentFetch(106), 5, 106, "BODY[1]", "\"part two; \"",
         "* 5 FETCH (FLAGS (\\Seen))\r\n");
    Step(script, 7, TypeFetch(6), 6, 107, kTypeItem, Literal(ContentType(3, 3)));
    Step(script, 8, ContentFetch(107), 6, 107, "BODY[1]", Literal("part three\r\n"));
    const std::string merged =
        "Subject: big\r\nMIME-Version: 1.0\r\nContent-Type: text/plain\r\n\r\n"
        "part one\r\npart two; part three\r\n";
    Append(script, 9, merged);
    script.Dialogue(R"(
        C: tk10 UID STORE 105:107 +FLAGS (\Deleted)
        S: tk10 OK
        C: tk11 CAPABILITY
        S: * CAPABILITY IMAP4rev1 UIDPLUS
        S: tk11 OK
        C: tk12 UID EXPUNGE 105:107
        S: tk12 OK
    )");
    Start(std::move(script));
    EXPECT_EQ(imap.MergePartialMails(5), 0);
    Finish();
}

TEST_F(MessagesTest, MergeTakesQuotedContentAsItCame) {
    Script script = FirstFragment(1, "\"one \\\"quoted\\\" line\"");
    Append(script, 5, "Subject: big\r\nMIME-Version: 1.0\r\n\r\none \"quoted\" line");
    script.Dialogue(R"(
        C: tk6 UID STORE 105 +FLAGS (\Deleted)
        S: tk6 OK
        C: tk7 CAPABILITY
        S: * CAPABILITY IMAP4rev1 UIDPLUS
        S: tk7 OK
        C: tk8 UID EXPUNGE 105
        S: tk8 OK
    )");
    Start(std::move(script));
    EXPECT_EQ(imap.MergePartialMails(5), 0);
    Finish();
}

struct UnreadCase {
    const char* label;
    std::string content;  // fragment 1's BODY[1] response, after "* 5 FETCH ("
    int16_t status;
};

class MergeUnreadable : public MessagesTest, public testing::WithParamInterface<UnreadCase> {};

TEST_P(MergeUnreadable, ContentChangesNothing) {
    Script script = Greeted();
    Step(script, 2, TypeFetch(5), 5, 105, kTypeItem, Literal(ContentType(1, 1)));
    Step(script, 3, "UID FETCH 105 (BODY.PEEK[HEADER])", 5, 105, "BODY[HEADER]", Literal(kHeader1));
    script.Expect("tk4 " + ContentFetch(105) + "\r\n")
        .Send("* 5 FETCH (" + GetParam().content + ")\r\n")
        .SendLine("tk4 OK done")
        .Dialogue(R"(
            C: tk5 NOOP
            S: tk5 OK
        )");
    Start(std::move(script));
    EXPECT_EQ(imap.MergePartialMails(5), GetParam().status);
    EXPECT_EQ(imap.Noop(), 0);  // no APPEND, no STORE
    Finish();
}

INSTANTIATE_TEST_SUITE_P(
    Forms, MergeUnreadable,
    testing::Values(UnreadCase{"Nil", "UID 105 BODY[1] NIL", 2028},
                    UnreadCase{"UnclosedQuote", "UID 105 BODY[1] \"part", 2028},
                    UnreadCase{"NoData", "UID 105 FLAGS (\\Seen)", 2028},
                    UnreadCase{"AnotherUid", "UID 999 BODY[1] " + Literal("x"), 2028},
                    UnreadCase{"NoUid", "BODY[1] " + Literal("x"), 2028}),
    [](const auto& info) { return std::string(info.param.label); });

struct StopCase {
    const char* label;
    std::string secondType;  // message 6's Content-Type field
    int16_t status;
};

class MergeStops : public MessagesTest, public testing::WithParamInterface<StopCase> {};

TEST_P(MergeStops, AtTheSecondFragmentChangingNothing) {
    Script script = FirstFragment();
    Step(script, 5, TypeFetch(6), 6, 106, kTypeItem, Literal(GetParam().secondType));
    script.Dialogue(R"(
        C: tk6 NOOP
        S: tk6 OK
    )");
    Start(std::move(script));
    EXPECT_EQ(imap.MergePartialMails(5), GetParam().status);
    EXPECT_EQ(imap.Noop(), 0);  // the next command comes right after: no STORE, no APPEND
    Finish();
}

INSTANTIATE_TEST_SUITE_P(Fragments, MergeStops,
                         testing::Values(StopCase{"out of order", ContentType(3, 3), 2027},
                                         StopCase{"another id", ContentType(2, 3, "other@b"), 2027},
                                         StopCase{"another total", ContentType(2, 4), 2026},
                                         StopCase{"not partial", "Content-Type: text/plain\r\n\r\n",
                                                  2025},
                                         StopCase{"no content type", "\r\n", 2024}),
                         [](const auto& info) {
                             std::string name;
                             for (const char* p = info.param.label; *p != '\0'; ++p) {
                                 name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
                             }
                             return name;
                         });

TEST_F(MessagesTest, MergeStopsWhenAnotherClientExpungedAFragment) {
    // Fragment 2 (message 6) goes while fragment 1's content is fetched: nothing
    // stands where it stood, so the merge stops before changing anything.
    Script script = Greeted();
    Step(script, 2, TypeFetch(5), 5, 105, kTypeItem, Literal(ContentType(1, 3)));
    Step(script, 3, "UID FETCH 105 (BODY.PEEK[HEADER])", 5, 105, "BODY[HEADER]", Literal(kHeader1));
    Step(script, 4, ContentFetch(105), 5, 105, "BODY[1]", Literal(kContent1), "* 6 EXPUNGE\r\n");
    script.Dialogue(R"(
        C: tk5 NOOP
        S: tk5 OK
    )");
    Start(std::move(script));
    EXPECT_EQ(imap.MergePartialMails(5), 2027);
    EXPECT_EQ(imap.Noop(), 0);
    Finish();
}

TEST_F(MessagesTest, MergeRefusesWhatIsNotFragmentOne) {
    Script script = Greeted();
    Step(script, 2, TypeFetch(1), 1, 101, kTypeItem, Literal("Content-Type: text/plain\r\n\r\n"));
    Step(script, 3, TypeFetch(2), 2, 102, kTypeItem, Literal(ContentType(2, 3)));
    Step(script, 4, TypeFetch(3), 3, 103, kTypeItem, Literal(ContentType(1, 0)));
    Start(std::move(script));
    EXPECT_EQ(imap.MergePartialMails(1), 2025);
    EXPECT_EQ(imap.MergePartialMails(2), 2027);
    EXPECT_EQ(imap.MergePartialMails(3), 2026);
    Finish();
}

TEST_F(MessagesTest, MergeOfNumbersAtTheEdgesSendsNothingItCannotName) {
    // 2147483647 + 1 names no message: the merge stops after fragment 1, without
    // overflowing; numbers below 1 are refused before anything is sent.
    Script script = Greeted();
    Step(script, 2, TypeFetch(2147483647), 2147483647, 9, kTypeItem, Literal(ContentType(1, 3)));
    Step(script, 3, "UID FETCH 9 (BODY.PEEK[HEADER])", 2147483647, 9, "BODY[HEADER]",
         Literal(kHeader1));
    Step(script, 4, ContentFetch(9), 2147483647, 9, "BODY[1]", Literal(kContent1));
    script.Dialogue(R"(
        C: tk5 NOOP
        S: tk5 OK
    )");
    Start(std::move(script));
    EXPECT_EQ(imap.MergePartialMails(2147483647), 2027);
    EXPECT_EQ(imap.MergePartialMails(0), 2021);
    EXPECT_EQ(imap.MergePartialMails(-2147483647 - 1), 2021);
    EXPECT_EQ(imap.Noop(), 0);
    Finish();
}

struct AppendCase {
    const char* label;
    std::string reply;  // the server's answer to the APPEND line
    int16_t status;
};

class MergeAppendFails : public MessagesTest, public testing::WithParamInterface<AppendCase> {};

TEST_P(MergeAppendFails, DeletesNothing) {
    Script script = FirstFragment(1);
    script.Dialogue("C~ tk5 APPEND INBOX \\{\\d+\\}\n" + GetParam().reply + R"(
        C: tk6 NOOP
        S: tk6 OK
    )");
    Start(std::move(script));
    EXPECT_EQ(imap.MergePartialMails(5), GetParam().status);
    EXPECT_EQ(imap.Noop(), 0);
    Finish();
}

INSTANTIATE_TEST_SUITE_P(Replies, MergeAppendFails,
                         testing::Values(AppendCase{"Refused", "S: tk5 NO [OVERQUOTA] full", 2013},
                                         AppendCase{"OkWithoutContinuation", "S: tk5 OK stored",
                                                    2029}),
                         [](const auto& info) { return std::string(info.param.label); });

TEST_F(MessagesTest, MergeKeepsFragmentOneWithoutAnEnclosedHeader) {
    const std::string content = "first body line\r\nsecond\r\n";
    Script script = FirstFragment(1, Literal(content), "* OK [CAPABILITY IMAP4rev1 UIDPLUS] ready");
    Append(script, 5, "Subject: big\r\nMIME-Version: 1.0\r\n\r\n" + content);
    script.Dialogue(R"(
        C: tk6 UID STORE 105 +FLAGS (\Deleted)
        S: tk6 OK
        C: tk7 UID EXPUNGE 105
        S: tk7 OK
    )");
    Start(std::move(script));
    EXPECT_EQ(imap.MergePartialMails(5), 0);
    Finish();
}

}  // namespace
}  // namespace Korvel::Test
