// The Imap4 component on its own: defaults, mirroring into the engine, the
// properties that read the engine, and the end of life.
#include <korvel/Imap4.h>

#include <gtest/gtest.h>

#include "imap4/Imap4EngineAccess.h"

namespace Korvel::Test {
namespace {

TEST(Imap4Properties, NewComponentHasTheDefaults) {
    Imap4 imap;
    EXPECT_EQ(imap.RemotePort(), 143);
    EXPECT_EQ(imap.MailBoxName(), "INBOX");
    EXPECT_TRUE(imap.QuickList());
    EXPECT_FALSE(imap.Numbering());
    EXPECT_FALSE(imap.SyncStatusResults());
    EXPECT_FALSE(imap.PumpMessage());
    EXPECT_EQ(imap.ShowErrorMessage(), tkErrorMessageOn);
    EXPECT_EQ(imap.TraceOption(), tkTraceOff);
    EXPECT_EQ(imap.DocOutType(), tkDocOutFileName);
    EXPECT_FALSE(imap.RemoteHost().has_value());
    EXPECT_FALSE(imap.Result().has_value());
    EXPECT_EQ(imap.NumOfMails(), 0);
    EXPECT_FALSE(imap.MailBoxes().has_value());
    EXPECT_FALSE(imap.Sizes().has_value());
    EXPECT_FALSE(imap.IsConnected());
    Imap4Core& core = *Imap4EngineAccess::Engine(imap);
    EXPECT_EQ(core.m_sRemotePort, 143);
    EXPECT_STREQ(core.m_MailBoxName, "INBOX");
    EXPECT_EQ(core.m_bQuickList, 1);
    EXPECT_EQ(core.m_DocOutType, 1);
    EXPECT_EQ(core.m_ShowErrorMessage, 1);
    EXPECT_EQ(core.m_nTagCounter, 1);
}

TEST(Imap4Properties, SettersMirrorIntoTheEngine) {
    Imap4 imap;
    Imap4Core& core = *Imap4EngineAccess::Engine(imap);
    imap.SetRemoteHost("imap.example.jp");
    imap.SetUserID("太郎");
    imap.SetMailBoxName("日本 😀");
    imap.SetSyncStatusResults(true);
    imap.SetReceiveTimeOut(1234);
    imap.SetResult("set by host");
    EXPECT_STREQ(core.m_RemoteHost, "imap.example.jp");
    EXPECT_STREQ(core.m_UserID, "太郎");  // engine text is the host's UTF-8
    EXPECT_STREQ(core.m_MailBoxName, "日本 😀");
    EXPECT_EQ(core.m_bSyncStatusResults, 1);
    EXPECT_EQ(core.m_lReceiveTimeOut, 1234);
    EXPECT_STREQ(core.m_Result, "set by host");
    imap.SetMailBoxName(std::nullopt);
    EXPECT_FALSE(imap.MailBoxName().has_value());
    EXPECT_STREQ(core.m_MailBoxName, "日本 😀");
    core.m_LastErrorText = "NO 日本 😀\r\n";
    core.m_dwLastSockError = 10054;
    EXPECT_EQ(imap.LastErrorText(), "NO 日本 😀\r\n");
    EXPECT_EQ(imap.LastSockError(), 10054);
}

TEST(Imap4Properties, CommandsBeforeConnectFailToSend) {
    Imap4 imap;
    imap.SetShowErrorMessage(tkErrorMessageOff);
    EXPECT_EQ(imap.Noop(), 2009);
    EXPECT_EQ(imap.LogOut(), 2009);
    EXPECT_FALSE(imap.IsConnected());
}

TEST(Imap4Properties, DisposedComponentRefusesWithoutSending) {
    Imap4 imap;
    imap.SetShowErrorMessage(tkErrorMessageOff);
    imap.Dispose();
    imap.Dispose();
    EXPECT_EQ(Imap4EngineAccess::Engine(imap), nullptr);
    EXPECT_FALSE(imap.IsConnected());
    EXPECT_EQ(imap.Connect(), 2009);
    EXPECT_EQ(imap.LastSockError(), 0);
    imap.SetRemoteHost("still stored");
    EXPECT_EQ(imap.RemoteHost(), "still stored");
}

}  // namespace
}  // namespace Korvel::Test
