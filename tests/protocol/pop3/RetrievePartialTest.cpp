// Joining a split message (RFC 2046 message/partial) while it is retrieved: the
// fragments are read in part order whatever their order in the maildrop, the
// fragment's header is merged with the enclosed one, a message without MIME follows
// every fragment, and the failures 1144 (no listing) and 1145 (a fragment missing).
#include <gtest/gtest.h>

#include <string>

#include "protocol/pop3/RetrieveFixture.h"

namespace Korvel::Test {
namespace {

std::string FragmentHeader(int number, int total) {
    return "Subject: part " + std::to_string(number) +
           "\nMIME-Version: 1.0\nContent-Type: message/partial; id=\"abc@x\"; number=" +
           std::to_string(number) + "; total=" + std::to_string(total) + "\n";
}

/// The TOP n 1 answer of a fragment: its header and one body line.
std::string TopOf(int number, int total, const std::string& bodyLine) {
    return Response(FragmentHeader(number, total) + "\n" + bodyLine + "\n");
}

/// Message 1 holds fragment 2 of 2, message 2 fragment 1: stored in reverse order.
Script ListedReversed(Script s) {
    s.ExpectLine("LIST")
        .Send("+OK 2 messages\r\n1 300\r\n2 300\r\n.\r\n")
        .ExpectLine("TOP 1 1")
        .Send(TopOf(2, 2, "second half"))
        .ExpectLine("TOP 2 1")
        .Send(TopOf(1, 2, "Subject: inner"));
    return s;
}

const std::string kInner = "Subject: the whole\nFrom: taro@example.jp\n";

TEST_F(RetrieveTest, FragmentsStoredInReverseOrderAreJoinedInPartOrder) {
    Script s = ListedReversed(Dialogue(kLogin));
    s.ExpectLine("TOP 1 1")
        .Send(TopOf(2, 2, "second half"))
        .ExpectLine("RETR 2")
        .Send(Response(FragmentHeader(1, 2) + "\n" + kInner + "\nfirst half\n"))
        .ExpectLine("RETR 1")
        .Send(Response(FragmentHeader(2, 2) + "\nsecond half\n.dotted\n"))
        .Dialogue(kQuit)
        .Close();
    ScriptedServer server{s};
    Login(server);
    pop3.SetMessagePartial(tkMsgPartial);
    pop3.SetDocOutType(tkDocOutProperty);
    pop3.SetIncludeHeader(true);
    int16_t count = 0;
    OptionalList ids;
    ASSERT_EQ(pop3.ListMessageID(count, ids), 0);
    EXPECT_EQ(count, 1);
    bool mime = true;
    OptionalList h;
    OptionalList n;
    ASSERT_EQ(pop3.RetrieveMessage(1, mime, h, n), 0);
    // The enclosed Subject replaces the fragment's, the enclosed From follows; the
    // fragment's own MIME fields describe the fragment and are left out, so the
    // joined message is a plain one.
    EXPECT_EQ(pop3.DocOutput(),
              "Subject: the whole\r\nFrom: taro@example.jp\r\n\r\n"
              "first half\r\nsecond half\r\n.dotted\r\n");
    EXPECT_FALSE(mime);
    EXPECT_EQ(pop3.Quit(), 0);
}

TEST_F(RetrieveTest, AMultipartMessageContinuesIntoTheNextFragment) {
    Script s = ListedReversed(Dialogue(kLogin));
    const std::string inner =
        "MIME-Version: 1.0\nContent-Type: multipart/mixed; boundary=b\n\n--b\n"
        "Content-Type: application/octet-stream; name=j.bin\n"
        "Content-Transfer-Encoding: base64\n\nAAEC";
    s.ExpectLine("TOP 2 1")
        .Send(TopOf(1, 2, "x"))
        .ExpectLine("RETR 2")
        .Send(Response(FragmentHeader(1, 2) + "\n" + inner + "\n"))
        .ExpectLine("RETR 1")
        .Send(Response(FragmentHeader(2, 2) + "\n/w==\n--b--\n"))
        .Dialogue(kQuit)
        .Close();
    ScriptedServer server{s};
    Login(server);
    pop3.SetMessagePartial(tkMsgPartial);
    int16_t count = 0;
    OptionalList ids;
    ASSERT_EQ(pop3.ListMessageID(count, ids), 0);
    OptionalList h;
    OptionalList n;
    ASSERT_EQ(pop3.RetrieveMessage(2, h, n), 0);
    ASSERT_TRUE(n.has_value());
    EXPECT_EQ(Read("j.bin"), std::string("\x00\x01\x02\xFF", 4));
    EXPECT_EQ(pop3.Quit(), 0);
}

TEST_F(RetrieveTest, AMissingFragmentGives1145AndNoListing1144) {
    Script s = Dialogue(kLogin);
    s.ExpectLine("TOP 1 1")
        .Send(TopOf(2, 2, "x"))
        .ExpectLine("LIST")
        .Send("+OK 1 messages\r\n1 300\r\n.\r\n")
        .ExpectLine("TOP 1 1")
        .Send(TopOf(2, 2, "x"))
        .ExpectLine("TOP 1 1")
        .Send(TopOf(2, 2, "x"))
        .Dialogue(kQuit)
        .Close();
    ScriptedServer server{s};
    Login(server);
    pop3.SetMessagePartial(tkMsgPartial);
    OptionalList h;
    OptionalList n;
    EXPECT_EQ(pop3.RetrieveMessage(1, h, n), 1144);
    int16_t count = 0;
    OptionalList ids;
    ASSERT_EQ(pop3.ListMessageID(count, ids), 0);
    EXPECT_EQ(pop3.RetrieveMessage(1, h, n), 1145);
    EXPECT_EQ(pop3.Quit(), 0);
}

}  // namespace
}  // namespace Korvel::Test
