// The Pop3 component's defaults, mirroring and copy-back rules, its two ends of
// life, and the DataSet the table listing fills.
#include <korvel/DataSet.h>
#include <korvel/Platform.h>
#include <korvel/Pop3.h>

#include <gtest/gtest.h>

#include <stdexcept>

#include "pop3/Pop3EngineAccess.h"

namespace Korvel::Test {
namespace {

TEST(Pop3Properties, Defaults) {
    Pop3 pop3;
    EXPECT_EQ(pop3.RemotePort(), 110);
    EXPECT_EQ(pop3.ShowErrorMessage(), tkErrorMessageOn);
    EXPECT_EQ(pop3.DocOutType(), tkDocOutFileName);
    EXPECT_TRUE(pop3.Numbering());
    EXPECT_TRUE(pop3.MimeMark());
    EXPECT_FALSE(pop3.IncludeHeader());
    EXPECT_FALSE(pop3.PumpMessage());
    EXPECT_EQ(pop3.MessagePartial(), tkMsgSingle);
    EXPECT_EQ(pop3.TraceOption(), tkTraceOff);
    EXPECT_EQ(pop3.SendTimeOut(), 0);
    EXPECT_EQ(pop3.ReceiveTimeOut(), 0);
    EXPECT_EQ(pop3.ConnectTimeOut(), 0);
    EXPECT_EQ(pop3.MessageCount(), 0);
    EXPECT_FALSE(pop3.IsConnected());
    EXPECT_EQ(pop3.RemoteHost(), std::nullopt);
    EXPECT_EQ(pop3.UserID(), std::nullopt);
    EXPECT_EQ(pop3.Password(), std::nullopt);
    EXPECT_EQ(pop3.ListMailFormat(), std::nullopt);
    EXPECT_EQ(pop3.DocOutFilePath(), std::nullopt);
    EXPECT_EQ(pop3.DocOutFileName(), std::nullopt);
    EXPECT_EQ(pop3.TraceFileName(), std::nullopt);
    EXPECT_EQ(pop3.DocOutput(), "");
    EXPECT_EQ(pop3.LastErrorText(), "");
    EXPECT_EQ(pop3.LastSockError(), 0);
    EXPECT_EQ(pop3.LastOSError(), 0);
}

TEST(Pop3Properties, AuthTypeOfTheComponentAndTheEngineAgree) {
    Pop3 pop3;
    EXPECT_EQ(pop3.AuthType(), tkAuthApop);
    EXPECT_EQ(Pop3EngineAccess::Engine(pop3).m_AuthType, tkAuthApop);
    pop3.SetAuthType(tkAuthPlain);
    EXPECT_EQ(Pop3EngineAccess::Engine(pop3).m_AuthType, tkAuthPlain);
}

TEST(Pop3Properties, SettersMirrorIntoTheEngine) {
    Pop3 pop3;
    Pop3Core& core = Pop3EngineAccess::Engine(pop3);
    pop3.SetRemoteHost("mail.example.test");
    pop3.SetRemotePort(1110);
    pop3.SetUserID("太郎");
    pop3.SetListMailFormat("%Subject/10");
    pop3.SetNumbering(false);
    pop3.SetMimeMark(false);
    pop3.SetIncludeHeader(true);
    pop3.SetMessagePartial(tkMsgPartial);
    pop3.SetReceiveTimeOut(250);
    pop3.SetMessageCount(12);
    EXPECT_STREQ(core.m_RemoteHost, "mail.example.test");
    EXPECT_EQ(core.m_sRemotePort, 1110);
    EXPECT_STREQ(core.m_UserID, "太郎");  // engine text is UTF-8
    EXPECT_STREQ(core.m_ListMailFormat, "%Subject/10");
    EXPECT_EQ(core.m_bNumbering, 0);
    EXPECT_EQ(core.m_bMimeMark, 0);
    EXPECT_EQ(core.m_bIncludeHeader, 1);
    EXPECT_EQ(core.m_MessagePartial, tkMsgPartial);
    EXPECT_EQ(core.m_lReceiveTimeOut, 250);
    EXPECT_EQ(core.m_sMessageCount, 12);
}

TEST(Pop3Properties, AbsentHostKeepsTheEnginesEarlierHost) {
    Pop3 pop3;
    pop3.SetRemoteHost("mail.example.test");
    pop3.SetRemoteHost(std::nullopt);
    EXPECT_EQ(pop3.RemoteHost(), std::nullopt);
    EXPECT_STREQ(Pop3EngineAccess::Engine(pop3).m_RemoteHost, "mail.example.test");
    pop3.SetRemoteHost("");
    EXPECT_STREQ(Pop3EngineAccess::Engine(pop3).m_RemoteHost, "");
}

TEST(Pop3Properties, MessageCountReadsWhatWasAssignedNotTheEngine) {
    Pop3 pop3;
    Pop3EngineAccess::Engine(pop3).m_sMessageCount = 5;
    EXPECT_EQ(pop3.MessageCount(), 0);
}

TEST(Pop3Properties, DocOutputReadsTheEngine) {
    Pop3 pop3;
    pop3.SetDocOutput("本文");
    EXPECT_EQ(pop3.DocOutput(), "本文");
    Pop3EngineAccess::Engine(pop3).m_DocOutput = "replaced";
    EXPECT_EQ(pop3.DocOutput(), "replaced");
}

TEST(Pop3Properties, MethodsStillWorkAfterDispose) {
    SetMessageBoxHandler([](const std::string&, int32_t) {});
    Container container;
    Pop3 pop3(container);
    EXPECT_EQ(container.Count(), 1U);
    pop3.Dispose();
    EXPECT_EQ(container.Count(), 0U);
    EXPECT_EQ(pop3.Noop(), 1121);  // the engine is still there
    pop3.SetRemotePort(0);
    EXPECT_EQ(pop3.Connect(), 1104);
    SetMessageBoxHandler({});
}

TEST(Pop3Properties, ScalarOutParametersAreZeroWhenTheEngineSetNothing) {
    SetMessageBoxHandler([](const std::string&, int32_t) {});
    Pop3 pop3;
    int16_t count = 7;
    int32_t size = 7;
    EXPECT_EQ(pop3.Stat(count, size), 1121);
    EXPECT_EQ(count, 0);
    EXPECT_EQ(size, 0);
    OptionalList list = std::vector<std::string>{"kept"};
    EXPECT_EQ(pop3.ListMessageID(count, list), 1121);
    EXPECT_EQ(list, (std::vector<std::string>{"kept"}));
    SetMessageBoxHandler({});
}

// ---- DataSet -------------------------------------------------------------------------------

TEST(DataSet, TablesColumnsAndRows) {
    DataSet set("s");
    auto table = std::make_shared<DataTable>("t");
    table->AddColumn("A", "Caption A");
    set.AddTable(table);
    EXPECT_THROW(set.AddTable(std::make_shared<DataTable>("t")), std::invalid_argument);
    EXPECT_THROW(table->AddColumn("A", "again"), std::invalid_argument);
    EXPECT_EQ(set.Table("t"), table);
    EXPECT_EQ(set.Table("T"), nullptr);

    DataRow row = table->NewRow();
    EXPECT_EQ(row.RowState(), DataRowState::Detached);
    EXPECT_TRUE(row.Set("A", "x"));
    EXPECT_FALSE(row.Set("B", "y"));
    table->AddRow(std::move(row));
    table->AddColumn("B", "B");
    DataRow& stored = table->Rows().front();
    EXPECT_EQ(stored.Get("A"), "x");
    EXPECT_EQ(stored.Get("B"), std::nullopt);
    EXPECT_EQ(stored.Get("missing"), std::nullopt);
    EXPECT_EQ(stored.RowState(), DataRowState::Added);
    set.AcceptChanges();
    EXPECT_EQ(stored.RowState(), DataRowState::Unchanged);
    EXPECT_TRUE(stored.Set("B", "z"));
    EXPECT_EQ(stored.Get("B"), "z");
    EXPECT_EQ(stored.RowState(), DataRowState::Modified);
}

}  // namespace
}  // namespace Korvel::Test
