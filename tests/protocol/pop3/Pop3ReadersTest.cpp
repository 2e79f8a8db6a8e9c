// The readers of multi-line responses driven on the engine against scripted
// servers: ReceiveMultiLineMsg (unfolding, encoded words split over lines, a
// header ended by the terminator), RecvUntilDot (a long response, a connection
// lost before the terminator), fixRetrCommand (how much it drains), and SendMsg's
// line ends. Each dialogue is played whole and one byte per write.
#include <cstring>
#include <string>
#include <vector>

#include "foundation/HostString.h"
#include "protocol/pop3/Pop3Fixture.h"

namespace Korvel::Test {
namespace {

class ReadersTest : public Pop3Test, public testing::WithParamInterface<Delivery> {
  protected:
    /// A server that greets and then sends `lines` (dialogue "S:" lines) unasked.
    Script Sends(const std::string& lines) {
        return Dialogue("S: +OK ready\n" + lines, GetParam());
    }
    bool Open(const ScriptedServer& server) {
        Aim(server);
        return pop3.Connect() == 0;
    }
    /// The fields and flags ReceiveMultiLineMsg returns until a flag of 0.
    std::vector<std::pair<std::string, int32_t>> Fields() {
        std::vector<std::pair<std::string, int32_t>> fields;
        engine().ResetHeaderReader();
        int32_t more = 1;
        while (more != 0 && fields.size() < 20) {
            const char* field = engine().ReceiveMultiLineMsg(more);
            fields.emplace_back(field != nullptr ? field : "<null>", more);
        }
        return fields;
    }
};

using FieldList = std::vector<std::pair<std::string, int32_t>>;

TEST_P(ReadersTest, ContinuationLinesAreJoinedWithOneBlank) {
    ScriptedServer server{Sends("S: Subject: a\nS:  b\nS: From: c\nS:\n").Close()};
    ASSERT_TRUE(Open(server));
    EXPECT_EQ(Fields(), (FieldList{{"Subject: a b", 1}, {"From: c", 0}}));
}

TEST_P(ReadersTest, EncodedWordsSplitOverLinesDecodeAsOneText) {
    // "テスト" split into two ISO-2022-JP words, the second line indented by a tab.
    ScriptedServer server{Sends("S: Subject: =?ISO-2022-JP?B?GyRCJUYlORsoQg==?=\n"
                                "S: \t=?ISO-2022-JP?B?GyRCJUgbKEI=?=\nS:\n")
                              .Close()};
    ASSERT_TRUE(Open(server));
    const FieldList fields = Fields();
    ASSERT_EQ(fields.size(), 1U);
    EXPECT_EQ(HostString::FromMBString(fields[0].first.c_str()),
              "Subject: \xE3\x83\x86\xE3\x82\xB9\xE3\x83\x88");
}

TEST_P(ReadersTest, AHeaderEndedByTheTerminatorReturnsItsLastFieldThenTheDot) {
    ScriptedServer server{Sends("S: A: 1\nS: B: 2\nS: .\n").Close()};
    ASSERT_TRUE(Open(server));
    EXPECT_EQ(Fields(), (FieldList{{"A: 1", 1}, {"B: 2", 1}, {".", 0}}));
    EXPECT_TRUE(engine().ResponseEnded());
}

TEST_P(ReadersTest, RawIsoToJpIsConverted) {
    ScriptedServer server{Sends("S: Subject: \x1b$B%F%9%H\x1b(B\nS:\n").Close()};
    ASSERT_TRUE(Open(server));
    const FieldList fields = Fields();
    ASSERT_EQ(fields.size(), 1U);
    EXPECT_EQ(HostString::FromMBString(fields[0].first.c_str()),
              "Subject: \xE3\x83\x86\xE3\x82\xB9\xE3\x83\x88");
}

TEST_P(ReadersTest, ALostConnectionInsideAFieldReturnsNull) {
    pop3.SetReceiveTimeOut(0);
    ScriptedServer server{Sends("S: A: 1\nS:  more\n").Close()};
    ASSERT_TRUE(Open(server));
    EXPECT_EQ(Fields(), (FieldList{{"<null>", 0}}));
}

INSTANTIATE_TEST_SUITE_P(Deliveries, ReadersTest,
                         testing::Values(Delivery::PerStep, Delivery::BytePerWrite),
                         [](const auto& info) {
                             return info.param == Delivery::PerStep ? std::string("Whole")
                                                                    : std::string("BytePerWrite");
                         });

TEST_F(Pop3Test, RecvUntilDotCollectsThreeThousandLines) {
    std::string lines;
    std::string expected;
    for (int i = 0; i < 3000; ++i) {
        lines += "S: line-" + std::to_string(1000 + i) + "\n";
        expected += "line-" + std::to_string(1000 + i) + "\r\n";
    }
    expected += ".\r\n";
    ScriptedServer server{Dialogue("S: +OK\n" + lines + "S: ..stuffed\nS: .\n").Close()};
    Aim(server);
    ASSERT_EQ(pop3.Connect(), 0);
    std::string buffer;
    EXPECT_EQ(engine().RecvUntilDot(buffer), 0);
    expected.insert(expected.size() - 3, "..stuffed\r\n");
    EXPECT_EQ(buffer, expected);
}

TEST_F(Pop3Test, RecvUntilDotOnALostConnectionIs1111NotACutMessage) {
    pop3.SetReceiveTimeOut(0);
    ScriptedServer server{Dialogue("S: +OK\nS: first\nS: second\n").Close()};
    Aim(server);
    ASSERT_EQ(pop3.Connect(), 0);
    std::string buffer;
    EXPECT_EQ(engine().RecvUntilDot(buffer), 1111);
    EXPECT_EQ(buffer, "first\r\nsecond\r\n");
}

struct DrainCase {
    const char* label;
    const char* buffer;
    const char* onTheWire;  // what the server sends after the greeting
    const char* nextLine;   // the line ReceiveMsg reads afterwards
};

class FixRetr : public Pop3Test, public testing::WithParamInterface<DrainCase> {};

TEST_P(FixRetr, LeavesTheConnectionBehindTheTerminator) {
    const DrainCase& c = GetParam();
    ScriptedServer server{Dialogue("S: +OK\n").Send(c.onTheWire).Close()};
    Aim(server);
    ASSERT_EQ(pop3.Connect(), 0);
    engine().fixRetrCommand(c.buffer, std::strlen(c.buffer));
    const char* next = engine().ReceiveMsg();
    ASSERT_NE(next, nullptr);
    EXPECT_STREQ(next, c.nextLine);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FixRetr,
    testing::Values(DrainCase{"Complete", "a\r\n.\r\n", "next\r\n", "next"},
                    DrainCase{"EmptyMessage", ".\r\n", "next\r\n", "next"},
                    DrainCase{"EndsInCrLfDot", "a\r\n.", "\r\nnext\r\n", "next"},
                    DrainCase{"EndsInCrLf", "a\r\n", ".\r\nnext\r\n", "next"},
                    DrainCase{"StopsShort", "abc", "def\r\nghi\r\n.\r\nnext\r\n", "next"},
                    DrainCase{"StopsAtAnError", "abc", "x\r\n-ERR gone\r\n", " gone"}),
    [](const auto& info) { return std::string(info.param.label); });

TEST_F(Pop3Test, SendMsgOfALineEndingInCrLfSendsNoSecondCrLf) {
    ScriptedServer server{Dialogue("S: +OK\nC: NOOP\nC: RSET\n").Close()};
    Aim(server);
    ASSERT_EQ(pop3.Connect(), 0);
    EXPECT_EQ(engine().SendMsg("NOOP\r\n"), 0);
    EXPECT_EQ(engine().SendMsg("RSET"), 0);
    server.Finish();
}

}  // namespace
}  // namespace Korvel::Test
