// MergePartialMails against scripted servers: exactly what reaches the server for
// a whole series, and that nothing is stored or expunged when a fragment is out of
// order (2027), of another series (2027 id, 2026 total), not message/partial
// (2025), or when the APPEND is refused; fragment 1 without an enclosed
// Content-Type keeps its whole content.
#include <string>
#include <vector>

#include "MessagesFixture.h"

namespace Korvel::Test {
namespace {

std::string ContentType(int number, int total, const std::string& id = "a@b") {
    return "Content-Type: message/partial; number=" + std::to_string(number) +
           "; total=" + std::to_string(total) + "; id=\"" + id + "\"\r\n\r\n";
}

/// The server's side of one FETCH command: its response with the literal, then OK.
void Fetch(Script& script, int tag, int message, const std::string& items, const std::string& item,
           const std::string& data) {
    const std::string t = "tk" + std::to_string(tag);
    script.Expect(t + " FETCH " + std::to_string(message) + " " + items + "\r\n")
        .Send("* " + std::to_string(message) + " FETCH (" + item + " " + Literal(data) + ")\r\n")
        .SendLine(t + " OK done");
}

const std::string kTypeItems = "(BODY.PEEK[HEADER.FIELDS (CONTENT-TYPE)])";
const std::string kTypeItem = "BODY[HEADER.FIELDS (CONTENT-TYPE)]";
const std::string kHeader1 =
    "Subject: big\r\nContent-Type: message/partial; number=1; total=3;\r\n id=\"a@b\"\r\n"
    "MIME-Version: 1.0\r\n\r\n";
const std::string kContent1 = "Content-Type: text/plain\r\n\r\npart one\r\n";

/// The steps for fragment 1 at message 5 (tags tk2 to tk4).
Script FirstFragment(int total = 3, const std::string& content = kContent1) {
    Script script = Greeted();
    Fetch(script, 2, 5, kTypeItems, kTypeItem, ContentType(1, total));
    Fetch(script, 3, 5, "(BODY.PEEK[HEADER])", "BODY[HEADER]", kHeader1);
    Fetch(script, 4, 5, "(BODY.PEEK[1])", "BODY[1]", content);
    return script;
}

TEST_F(MessagesTest, MergeOfThreeFragmentsInOrder) {
    Script script = FirstFragment();
    Fetch(script, 5, 6, kTypeItems, kTypeItem, ContentType(2, 3));
    Fetch(script, 6, 6, "(BODY.PEEK[1])", "BODY[1]", "part two\r\n");
    Fetch(script, 7, 7, kTypeItems, kTypeItem, ContentType(3, 3));
    Fetch(script, 8, 7, "(BODY.PEEK[1])", "BODY[1]", "part three\r\n");
    const std::string merged =
        "Subject: big\r\nMIME-Version: 1.0\r\nContent-Type: text/plain\r\n\r\n"
        "part one\r\npart two\r\npart three\r\n";
    script.Expect("tk9 APPEND INBOX {" + std::to_string(merged.size()) + "}\r\n")
        .SendLine("+ ok")
        .Expect(merged + "\r\n")
        .SendLine("tk9 OK appended")
        .Dialogue(R"(
            C: tk10 STORE 5 +FLAGS (\Deleted)
            S: tk10 OK
            C: tk11 STORE 6 +FLAGS (\Deleted)
            S: tk11 OK
            C: tk12 STORE 7 +FLAGS (\Deleted)
            S: tk12 OK
            C: tk13 EXPUNGE
            S: * 5 EXPUNGE
            S: tk13 OK
        )");
    Start(std::move(script));
    EXPECT_EQ(imap.MergePartialMails(5), 0);
    Finish();
}

struct StopCase {
    const char* label;
    std::string secondType;  // message 6's Content-Type field
    int16_t status;
};

class MergeStops : public MessagesTest, public testing::WithParamInterface<StopCase> {};

TEST_P(MergeStops, AtTheSecondFragmentChangingNothing) {
    Script script = FirstFragment();
    Fetch(script, 5, 6, kTypeItems, kTypeItem, GetParam().secondType);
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

TEST_F(MessagesTest, MergeRefusesWhatIsNotFragmentOne) {
    Script script = Greeted();
    Fetch(script, 2, 1, kTypeItems, kTypeItem, "Content-Type: text/plain\r\n\r\n");
    Fetch(script, 3, 2, kTypeItems, kTypeItem, ContentType(2, 3));
    Start(std::move(script));
    EXPECT_EQ(imap.MergePartialMails(1), 2025);
    EXPECT_EQ(imap.MergePartialMails(2), 2027);
    Finish();
}

TEST_F(MessagesTest, MergeWithARefusedAppendDeletesNothing) {
    Script script = FirstFragment(1);
    script.Dialogue(R"(
        C~ tk5 APPEND INBOX \{\d+\}
        S: tk5 NO [OVERQUOTA] full
        C: tk6 NOOP
        S: tk6 OK
    )");
    Start(std::move(script));
    EXPECT_EQ(imap.MergePartialMails(5), 2013);
    EXPECT_EQ(imap.Noop(), 0);
    Finish();
}

TEST_F(MessagesTest, MergeKeepsFragmentOneWithoutAnEnclosedHeader) {
    const std::string content = "first body line\r\nsecond\r\n";
    Script script = FirstFragment(1, content);
    const std::string merged = "Subject: big\r\nMIME-Version: 1.0\r\n\r\n" + content;
    script.Expect("tk5 APPEND INBOX {" + std::to_string(merged.size()) + "}\r\n")
        .SendLine("+ ok")
        .Expect(merged + "\r\n")
        .SendLine("tk5 OK")
        .Dialogue(R"(
            C: tk6 STORE 5 +FLAGS (\Deleted)
            S: tk6 OK
            C: tk7 EXPUNGE
            S: tk7 OK
        )");
    Start(std::move(script));
    EXPECT_EQ(imap.MergePartialMails(5), 0);
    Finish();
}

}  // namespace
}  // namespace Korvel::Test
