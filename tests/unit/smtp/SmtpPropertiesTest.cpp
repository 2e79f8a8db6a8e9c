// The Smtp component's properties: defaults on both sides, and the mirroring rules
// (absent leaves the engine's copy, empty clears it, lists joined with ",",
// strings converted to CP932, getters return the component's copy).
#include <korvel/Platform.h>
#include <korvel/Smtp.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "smtp/SmtpEngineAccess.h"

namespace Korvel {
namespace {

using OptionalString = Smtp::OptionalString;
using OptionalList = Smtp::OptionalList;

std::string EngineText(const CString& text) {
    return {static_cast<const char*>(text), static_cast<std::size_t>(text.GetLength())};
}

SmtpCore& EngineOf(Smtp& smtp) {
    return *SmtpEngineAccess::Engine(smtp);
}

// ---- String properties ------------------------------------------------------------

struct StringProperty {
    const char* name;
    void (Smtp::*set)(OptionalString);
    const OptionalString& (Smtp::*get)() const;
    CString SmtpCore::*field;
};

const StringProperty kStringProperties[] = {
    {"RemoteHost", &Smtp::SetRemoteHost, &Smtp::RemoteHost, &SmtpCore::m_RemoteHost},
    {"DomainAddress", &Smtp::SetDomainAddress, &Smtp::DomainAddress, &SmtpCore::m_DomainAddress},
    {"From", &Smtp::SetFrom, &Smtp::From, &SmtpCore::m_From},
    {"FromName", &Smtp::SetFromName, &Smtp::FromName, &SmtpCore::m_FromName},
    {"Subject", &Smtp::SetSubject, &Smtp::Subject, &SmtpCore::m_Subject},
    {"Header", &Smtp::SetHeader, &Smtp::Header, &SmtpCore::m_Header},
    {"DocInput", &Smtp::SetDocInput, &Smtp::DocInput, &SmtpCore::m_DocInput},
    {"DocInFileName", &Smtp::SetDocInFileName, &Smtp::DocInFileName, &SmtpCore::m_DocInFileName},
    {"ContentType", &Smtp::SetContentType, &Smtp::ContentType, &SmtpCore::m_ContentType},
    {"ContentDescription", &Smtp::SetContentDescription, &Smtp::ContentDescription,
     &SmtpCore::m_ContentDescription},
    {"EnvelopeID", &Smtp::SetEnvelopeID, &Smtp::EnvelopeID, &SmtpCore::m_EnvelopeID},
    {"UserID", &Smtp::SetUserID, &Smtp::UserID, &SmtpCore::m_UserID},
    {"Password", &Smtp::SetPassword, &Smtp::Password, &SmtpCore::m_Password},
    {"TraceFileName", &Smtp::SetTraceFileName, &Smtp::TraceFileName, &SmtpCore::m_TraceFileName},
};

class EveryStringProperty : public ::testing::TestWithParam<StringProperty> {
  protected:
    void Set(OptionalString value) { (smtp.*GetParam().set)(std::move(value)); }
    const OptionalString& Get() const { return (smtp.*GetParam().get)(); }
    std::string Engine() { return EngineText(EngineOf(smtp).*GetParam().field); }

    Smtp smtp;
};

TEST_P(EveryStringProperty, ReadsAbsentAndTheEngineHoldsTheEmptyTextAtFirst) {
    EXPECT_EQ(Get(), std::nullopt);
    EXPECT_EQ(Engine(), "");
}

TEST_P(EveryStringProperty, AbsentLeavesTheEngineCopyAndEmptyClearsIt) {
    Set("value");
    EXPECT_EQ(Get(), "value");
    EXPECT_EQ(Engine(), "value");

    Set(std::nullopt);
    EXPECT_EQ(Get(), std::nullopt) << "the component stores the absent value";
    EXPECT_EQ(Engine(), "value") << "the engine keeps what it had";

    Set("");
    EXPECT_EQ(Get(), "");
    EXPECT_EQ(Engine(), "");
}

TEST_P(EveryStringProperty, ReachesTheEngineAsTheHostsUtf8WithNothingLost) {
    Set("会議ｱ① Grüße 😀");
    EXPECT_EQ(Get(), "会議ｱ① Grüße 😀");
    EXPECT_EQ(Engine(), "会議ｱ① Grüße 😀");
}

INSTANTIATE_TEST_SUITE_P(Smtp, EveryStringProperty, ::testing::ValuesIn(kStringProperties),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- List properties ------------------------------------------------------------

struct ListProperty {
    const char* name;
    void (Smtp::*set)(OptionalList);
    const OptionalList& (Smtp::*get)() const;
    CString SmtpCore::*field;
};

const ListProperty kListProperties[] = {
    {"To", &Smtp::SetTo, &Smtp::To, &SmtpCore::m_To},
    {"MailTo", &Smtp::SetMailTo, &Smtp::MailTo, &SmtpCore::m_To},
    {"Cc", &Smtp::SetCc, &Smtp::Cc, &SmtpCore::m_Cc},
    {"Bcc", &Smtp::SetBcc, &Smtp::Bcc, &SmtpCore::m_Bcc},
};

struct ListCase {
    const char* label;
    std::vector<std::string> items;
    std::string engine;
};

const ListCase kListCases[] = {
    {"three addresses",
     {"a@example.jp", "b@example.jp", "c@example.jp"},
     "a@example.jp,b@example.jp,c@example.jp"},
    {"one address", {"a@example.jp"}, "a@example.jp"},
    {"empty list", {}, ""},
    {"blanks and quotes kept as given", {" a@x ", "\"B, C\" <b@y>"}, " a@x ,\"B, C\" <b@y>"},
    {"empty items still separated", {"", "b@y", ""}, ",b@y,"},
    {"each item kept whole", {"太郎 <t@x>", "ｱ@y", "Renée <ü@x>"}, "太郎 <t@x>,ｱ@y,Renée <ü@x>"},
    // A zero byte is kept, so that sending refuses the value instead of cutting it.
    {"an item keeps its zero byte",
     {std::string("a@x\0junk", 8), "b@y"},
     std::string("a@x\0junk,b@y", 12)},
};

class EveryListProperty : public ::testing::TestWithParam<ListProperty> {
  protected:
    void Set(OptionalList value) { (smtp.*GetParam().set)(std::move(value)); }
    const OptionalList& Get() const { return (smtp.*GetParam().get)(); }
    std::string Engine() { return EngineText(EngineOf(smtp).*GetParam().field); }

    Smtp smtp;
};

TEST_P(EveryListProperty, JoinsTheItemsWithACommaAndNothingElse) {
    EXPECT_EQ(Get(), std::nullopt);
    for (const ListCase& c : kListCases) {
        SCOPED_TRACE(c.label);
        Set(c.items);
        EXPECT_EQ(Engine(), c.engine);
        ASSERT_TRUE(Get().has_value());
        EXPECT_EQ(*Get(), c.items) << "the getter returns the list as it was set";
    }
}

TEST_P(EveryListProperty, AbsentLeavesTheEngineStringAndEmptyClearsIt) {
    Set(std::vector<std::string>{"a@x", "b@y"});
    Set(std::nullopt);
    EXPECT_EQ(Get(), std::nullopt);
    EXPECT_EQ(Engine(), "a@x,b@y");

    Set(std::vector<std::string>{});
    ASSERT_TRUE(Get().has_value());
    EXPECT_TRUE(Get()->empty());
    EXPECT_EQ(Engine(), "");
}

INSTANTIATE_TEST_SUITE_P(Smtp, EveryListProperty, ::testing::ValuesIn(kListProperties),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(SmtpMailTo, IsTheToPropertyUnderASecondName) {
    Smtp smtp;
    smtp.SetMailTo(std::vector<std::string>{"a@x", "b@y"});
    ASSERT_TRUE(smtp.To().has_value());
    EXPECT_EQ(*smtp.To(), (std::vector<std::string>{"a@x", "b@y"}));

    smtp.SetTo(std::vector<std::string>{"c@z"});
    EXPECT_EQ(smtp.MailTo(), smtp.To());
    EXPECT_EQ(EngineText(EngineOf(smtp).m_To), "c@z");
}

TEST(SmtpLists, BracesWithoutItemsMeanAbsentNotEmpty) {
    // The header warns about this overload resolution; keep it true.
    Smtp smtp;
    smtp.SetCc(std::vector<std::string>{"a@x"});
    smtp.SetCc({});
    EXPECT_EQ(smtp.Cc(), std::nullopt);
    EXPECT_EQ(EngineText(EngineOf(smtp).m_Cc), "a@x");
}

// ---- Numbers, flags and enumerations ------------------------------------------------

struct ValueProperty {
    const char* name;
    int64_t componentDefault;
    int64_t engineDefault;
    int64_t other;  // a value that is not the default
    std::function<void(Smtp&, int64_t)> set;
    std::function<int64_t(const Smtp&)> get;
    std::function<int64_t(const SmtpCore&)> engine;
};

template <typename T>
ValueProperty Value(const char* name, int64_t componentDefault, int64_t engineDefault,
                    int64_t other, void (Smtp::*set)(T), T (Smtp::*get)() const,
                    std::function<int64_t(const SmtpCore&)> engine) {
    return {name,
            componentDefault,
            engineDefault,
            other,
            [set](Smtp& smtp, int64_t v) { (smtp.*set)(static_cast<T>(v)); },
            [get](const Smtp& smtp) { return static_cast<int64_t>((smtp.*get)()); },
            std::move(engine)};
}

const std::vector<ValueProperty>& ValueProperties() {
    static const std::vector<ValueProperty> properties = {
        Value("RemotePort", 25, 25, 2525, &Smtp::SetRemotePort, &Smtp::RemotePort,
              [](const SmtpCore& e) { return e.m_sRemotePort; }),
        Value("SendTimeOut", 0, 0, 1500, &Smtp::SetSendTimeOut, &Smtp::SendTimeOut,
              [](const SmtpCore& e) { return e.m_lSendTimeOut; }),
        Value("ReceiveTimeOut", 0, 0, -7, &Smtp::SetReceiveTimeOut, &Smtp::ReceiveTimeOut,
              [](const SmtpCore& e) { return e.m_lReceiveTimeOut; }),
        Value("ConnectTimeOut", 0, 0, 2500, &Smtp::SetConnectTimeOut, &Smtp::ConnectTimeOut,
              [](const SmtpCore& e) { return e.m_lConnectTimeOut; }),
        Value("PumpMessage", 0, 0, 1, &Smtp::SetPumpMessage, &Smtp::PumpMessage,
              [](const SmtpCore& e) { return e.m_bPumpMessage; }),
        Value("DocInType", tkDocInProperty, 0, tkDocInFileName, &Smtp::SetDocInType,
              &Smtp::DocInType, [](const SmtpCore& e) { return e.m_DocInType; }),
        Value("BodyContentType", tkPlain, 0, tkHtml, &Smtp::SetBodyContentType,
              &Smtp::BodyContentType, [](const SmtpCore& e) { return e.m_BodyContentType; }),
        Value("ContentTransferEncoding", tkCTEBase64, 0, tkCTEQP, &Smtp::SetContentTransferEncoding,
              &Smtp::ContentTransferEncoding,
              [](const SmtpCore& e) { return e.m_ContentTransferEncoding; }),
        Value("FileNameEncoding", tkBase64Encode, 1, tkTradEncode, &Smtp::SetFileNameEncoding,
              &Smtp::FileNameEncoding, [](const SmtpCore& e) { return e.m_FileNameEncoding; }),
        Value("CharConvOpt", tkKanaConv, 0, tkKanaNoConv, &Smtp::SetCharConvOpt, &Smtp::CharConvOpt,
              [](const SmtpCore& e) { return e.m_CharConvOpt; }),
        Value("OutgoingCharset", tkCharsetAuto, 0, tkCharsetUtf8, &Smtp::SetOutgoingCharset,
              &Smtp::OutgoingCharset, [](const SmtpCore& e) { return e.m_OutgoingCharset; }),
        Value("MessagePartial", tkMsgSingle, 0, tkMsgPartial, &Smtp::SetMessagePartial,
              &Smtp::MessagePartial, [](const SmtpCore& e) { return e.m_MessagePartial; }),
        Value("PartCount", 0, 0, 12, &Smtp::SetPartCount, &Smtp::PartCount,
              [](const SmtpCore& e) { return e.m_sPartCount; }),
        Value("IncludeDate", 0, 0, 1, &Smtp::SetIncludeDate, &Smtp::IncludeDate,
              [](const SmtpCore& e) { return e.m_bIncludeDate; }),
        Value("IncludeMessageId", 0, 0, 1, &Smtp::SetIncludeMessageId, &Smtp::IncludeMessageId,
              [](const SmtpCore& e) { return e.m_bIncludeMessageId; }),
        Value("DeliveryStatusNotify", tkNoNotify, 0, tkNotifyBoth, &Smtp::SetDeliveryStatusNotify,
              &Smtp::DeliveryStatusNotify,
              [](const SmtpCore& e) { return e.m_DeliveryStatusNotify; }),
        Value("NotifyType", tkNotifyHeader, 0, tkNotifyFull, &Smtp::SetNotifyType,
              &Smtp::NotifyType, [](const SmtpCore& e) { return e.m_NotifyType; }),
        Value("SmtpAuthType", tkSmtpAuthNone, 0, tkSmtpAuthPlain, &Smtp::SetSmtpAuthType,
              &Smtp::SmtpAuthType, [](const SmtpCore& e) { return e.m_SmtpAuthType; }),
        Value("ShowErrorMessage", tkErrorMessageOn, 1, tkErrorMessageOff,
              &Smtp::SetShowErrorMessage, &Smtp::ShowErrorMessage,
              [](const SmtpCore& e) { return e.m_ShowErrorMessage; }),
        Value("TraceOption", tkTraceOff, 0, tkTraceToFileWithTime, &Smtp::SetTraceOption,
              &Smtp::TraceOption, [](const SmtpCore& e) { return e.m_TraceOption; }),
    };
    return properties;
}

TEST(SmtpValueProperties, StartAtTheirDefaultsAndAreCopiedIntoTheEngine) {
    for (const ValueProperty& p : ValueProperties()) {
        SCOPED_TRACE(p.name);
        Smtp smtp;
        EXPECT_EQ(p.get(smtp), p.componentDefault);
        EXPECT_EQ(p.engine(EngineOf(smtp)), p.engineDefault);

        p.set(smtp, p.other);
        EXPECT_EQ(p.get(smtp), p.other);
        EXPECT_EQ(p.engine(EngineOf(smtp)), p.other);
    }
}

TEST(SmtpValueProperties, OutOfRangeEnumerationValuesAreCopiedAsTheyAre) {
    Smtp smtp;
    smtp.SetSmtpAuthType(static_cast<SmtpAuthTypeValues>(7));
    smtp.SetShowErrorMessage(static_cast<ShowErrorMessageValues>(2));
    EXPECT_EQ(EngineOf(smtp).m_SmtpAuthType, 7);
    EXPECT_EQ(EngineOf(smtp).m_ShowErrorMessage, 2);
}

// ---- Read-only properties and the engine's own state ------------------------------

TEST(SmtpLastErrors, AreReadFromTheEngine) {
    Smtp smtp;
    EXPECT_EQ(smtp.LastSockError(), 0);
    EXPECT_EQ(smtp.LastOSError(), 0);
    EngineOf(smtp).m_dwLastSockError = -1;
    EngineOf(smtp).m_dwLastOSError = 13;
    EXPECT_EQ(smtp.LastSockError(), -1);
    EXPECT_EQ(smtp.LastOSError(), 13);
}

TEST(SmtpEngine, StartsClosedWithAnEmptyPartStoreOfOneHundredSlots) {
    Smtp smtp;
    const SmtpCore& engine = EngineOf(smtp);
    EXPECT_FALSE(smtp.IsConnected());
    EXPECT_EQ(engine.SessionState(), SmtpSessionState::Closed);
    EXPECT_EQ(engine.m_hSocket, Platform::kNoSocket);
    EXPECT_EQ(engine.m_bSockInit, 0);
    EXPECT_EQ(engine.m_bGreeted, 0);
    EXPECT_EQ(engine.m_bMime, 0);
    EXPECT_EQ(engine.m_sPartNum, 0);
    EXPECT_EQ(engine.m_sAttachCount, 0);
    EXPECT_EQ(engine.m_sImageCount, 0);
    EXPECT_EQ(engine.m_PartHeaders.GetSize(), kSmtpMaxParts);
    for (int slot = 0; slot < kSmtpMaxParts; ++slot) {
        EXPECT_EQ(engine.m_PartHeaders[slot].GetLength(), 0);
        EXPECT_EQ(engine.m_pPartData[slot], nullptr);
        EXPECT_EQ(engine.m_lPartSize[slot], 0);
        EXPECT_EQ(engine.m_sPartKind[slot], kPartAttachment);
    }
    EXPECT_EQ(engine.m_szLineBuf.size(), 4096U);
    EXPECT_EQ(engine.m_szWorkBuf.size(), 4096U);
    EXPECT_EQ(engine.m_Boundary.GetLength(), 0);
    EXPECT_EQ(engine.m_PartialId.GetLength(), 0);
}

// ---- Disposal --------------------------------------------------------------------

class CapturedMessages {
  public:
    CapturedMessages() {
        SetMessageBoxHandler(
            [this](const std::string& text, int32_t) { texts.push_back(text.substr(0, 5)); });
    }
    ~CapturedMessages() { SetMessageBoxHandler({}); }
    CapturedMessages(const CapturedMessages&) = delete;
    CapturedMessages& operator=(const CapturedMessages&) = delete;

    std::vector<std::string> texts;  // the "MEnnn" prefix of each message shown
};

TEST(SmtpDispose, DestroysTheEngineOnceAndLeavesASafeShell) {
    CapturedMessages shown;
    Smtp smtp;
    smtp.Dispose();
    EXPECT_TRUE(smtp.IsDisposed());
    EXPECT_EQ(SmtpEngineAccess::Engine(smtp), nullptr);
    smtp.Dispose();  // a second disposal does nothing

    smtp.SetRemoteHost("mail.example.jp");
    smtp.SetTo(std::vector<std::string>{"a@x"});
    smtp.SetRemotePort(587);
    EXPECT_EQ(smtp.RemoteHost(), "mail.example.jp") << "properties still store values";
    EXPECT_EQ(smtp.RemotePort(), 587);

    EXPECT_FALSE(smtp.IsConnected());
    EXPECT_EQ(smtp.LastSockError(), 0);
    EXPECT_EQ(smtp.LastOSError(), 0);
    EXPECT_EQ(smtp.Disconnect(), 0);
    EXPECT_EQ(smtp.Connect(), 121);
    EXPECT_EQ(smtp.Noop(), 121);
    EXPECT_EQ(smtp.Quit(), 121);
    EXPECT_EQ(shown.texts, (std::vector<std::string>{"ME121", "ME121", "ME121"}));

    smtp.SetShowErrorMessage(tkErrorMessageOff);
    EXPECT_EQ(smtp.Connect(), 121);
    EXPECT_EQ(shown.texts.size(), 3U);
}

TEST(SmtpDispose, AComponentInAContainerIsDisposedWithIt) {
    Smtp smtp;
    {
        Container form;
        form.Add(smtp);
        EXPECT_EQ(smtp.GetContainer(), &form);
    }
    EXPECT_TRUE(smtp.IsDisposed());
    EXPECT_EQ(smtp.GetContainer(), nullptr);
    EXPECT_EQ(SmtpEngineAccess::Engine(smtp), nullptr);
}

}  // namespace
}  // namespace Korvel
