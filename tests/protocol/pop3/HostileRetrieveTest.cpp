// Retrievals against a failing or hostile server: a response that stops in the
// middle never leaves its rest for the next command, a multipart body whose
// terminator never comes fails, and a part count past 16 bits is capped.
#include <gtest/gtest.h>
#include <korvel/Mail.h>

#include <functional>
#include <string>
#include <vector>

#include "protocol/pop3/RetrieveFixture.h"

namespace Korvel::Test {
namespace {

struct CutCase {
    const char* label;
    const char* command;
    std::function<int16_t(Pop3&)> call;
};

OptionalList g_list;

std::vector<CutCase> AllCutCases() {
    return {
        {"RetrieveMessage", "RETR 1", [](Pop3& p) { return p.RetrieveMessage(1, g_list, g_list); }},
        {"RetrieveMail", "RETR 1",
         [](Pop3& p) {
             std::shared_ptr<Mail> mail;
             return p.RetrieveMail(1, mail);
         }},
        {"GetAttachmentInfo", "RETR 1",
         [](Pop3& p) {
             int16_t count = 0;
             OptionalList types;
             return p.GetAttachmentInfo(1, count, types, g_list);
         }},
        {"SaveAttachment", "RETR 1", [](Pop3& p) { return p.SaveAttachment(1, "a.txt"); }},
        {"RetrieveAsText", "RETR 1", [](Pop3& p) { return p.RetrieveAsText(1); }},
        {"RetrieveHeader", "TOP 1 1",
         [](Pop3& p) {
             int16_t count = 0;
             return p.RetrieveHeader(1, count, g_list);
         }},
        {"ListMessageID", "LIST",
         [](Pop3& p) {
             int16_t count = 0;
             return p.ListMessageID(count, g_list);
         }},
    };
}

class CutResponse : public RetrieveTest, public testing::WithParamInterface<CutCase> {};

// The server stops in the middle of a multi-line response and sends the rest
// only after the receive time-out: the call fails, the connection is closed,
// and no later command reads message 1's text as its answer.
TEST_P(CutResponse, NeverLeavesItsRestForTheNextCommand) {
    const CutCase& c = GetParam();
    Script s = Dialogue(kLogin);
    s.ExpectLine(c.command)
        .Send("+OK\r\nSubject: cut\r\nContent-Type: multipart/mixed; boundary=b\r\n\r\n--b\r\n")
        .Wait(Milliseconds{400})
        .Send("Content-Type: text/plain; name=a.txt\r\n\r\nrest\r\n--b--\r\n.\r\n")
        .Silent();
    ScriptedServer server{s};
    Login(server);
    pop3.SetReceiveTimeOut(150);
    EXPECT_NE(c.call(pop3), 0);
    EXPECT_FALSE(pop3.IsConnected());
    EXPECT_EQ(pop3.Noop(), 1121);  // not connected: nothing is read or sent
    server.Finish();
    EXPECT_EQ(server.TranscriptText().find("NOOP"), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Cases, CutResponse, testing::ValuesIn(AllCutCases()),
                         [](const auto& info) { return std::string(info.param.label); });

TEST_F(RetrieveTest, ACompleteMultipartWithoutTheTerminatorFails) {
    Script s = Dialogue(kLogin);
    s.ExpectLine("RETR 1")
        .Send(
            "+OK\r\nMIME-Version: 1.0\r\nContent-Type: multipart/mixed; boundary=b\r\n\r\n--b\r\n"
            "Content-Type: text/plain\r\n\r\nbody\r\n--b--\r\n")
        .Close();
    ScriptedServer server{s};
    Login(server);
    OptionalList headers;
    OptionalList names;
    EXPECT_EQ(pop3.RetrieveMessage(1, headers, names), 1142);
}

TEST_F(RetrieveTest, AnAttachmentCountPast16BitsIsCapped) {
    std::string body;
    for (int i = 0; i < 40000; ++i) {
        body += "--b\nContent-Type: text/plain; name=a.txt\n\nx\n";
    }
    ScriptedServer server{OneExchange(
        "RETR 1", Response("MIME-Version: 1.0\nContent-Type: multipart/mixed; boundary=b\n\n" +
                           body + "--b--\n"))};
    Login(server);
    int16_t count = 0;
    OptionalList types;
    OptionalList names;
    ASSERT_EQ(pop3.GetAttachmentInfo(1, count, types, names), 0);
    EXPECT_EQ(count, 32767);
    ASSERT_TRUE(names.has_value());
    EXPECT_EQ(names->size(), 40000U);
    EXPECT_EQ(names->back(), "a (40000).txt");
    EXPECT_EQ(pop3.Quit(), 0);
}

}  // namespace
}  // namespace Korvel::Test
