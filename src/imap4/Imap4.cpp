// Imap4: the component facade over Imap4Core. Every setter stores its value here
// and mirrors it into the engine at once (strings as UTF-8 engine text); every
// method forwards to the engine, returns its status unchanged, and copies the
// counts and Result back where the method says so.
#include <korvel/Imap4.h>

#include <new>

#include "foundation/HostString.h"
#include "foundation/PropertyMirror.h"
#include "foundation/StatusMessages.h"
#include "imap4/Imap4Core.h"
#include "imap4/Imap4HostValues.h"
#include "imap4/Imap4Status.h"

namespace Korvel {

Imap4::Imap4() : m_pCore(std::make_unique<Imap4Core>()) {
    m_pCore->SetHooks(&Hooks());
}

Imap4::~Imap4() {
    Finalize();
}

void Imap4::Dispose(bool disposing) {
    m_pCore.reset();
    Component::Dispose(disposing);
}

void Imap4::CopyCountsBack() {
    m_lNumOfMails = Core()->m_lNumOfMails;
    m_lNumOfRecents = Core()->m_lNumOfRecents;
    m_lNumOfUnseen = Core()->m_lNumOfUnseen;
}

void Imap4::CopyResultBack() {
    m_Result = HostString::FromMBString(Core()->m_Result);
}

// ---- Properties ---------------------------------------------------------------------

void Imap4::SetRemoteHost(OptionalString value) {
    m_RemoteHost = std::move(value);
    PropertyMirror::String(Core(), &Imap4Core::m_RemoteHost, m_RemoteHost);
}

void Imap4::SetRemotePort(int16_t value) {
    m_sRemotePort = value;
    PropertyMirror::Value(Core(), &Imap4Core::m_sRemotePort, value);
}

void Imap4::SetUserID(OptionalString value) {
    m_UserID = std::move(value);
    PropertyMirror::String(Core(), &Imap4Core::m_UserID, m_UserID);
}

void Imap4::SetPassword(OptionalString value) {
    m_Password = std::move(value);
    PropertyMirror::String(Core(), &Imap4Core::m_Password, m_Password);
}

void Imap4::SetAccessToken(OptionalString value) {
    m_AccessToken = std::move(value);
    PropertyMirror::String(Core(), &Imap4Core::m_AccessToken, m_AccessToken);
}

void Imap4::SetAllowClearTextAuth(bool value) {
    m_bAllowClearTextAuth = value;
    PropertyMirror::Value(Core(), &Imap4Core::m_bAllowClearAuth, value);
}

void Imap4::SetSendTimeOut(int32_t value) {
    m_lSendTimeOut = value;
    PropertyMirror::Value(Core(), &Imap4Core::m_lSendTimeOut, value);
}

void Imap4::SetReceiveTimeOut(int32_t value) {
    m_lReceiveTimeOut = value;
    PropertyMirror::Value(Core(), &Imap4Core::m_lReceiveTimeOut, value);
}

void Imap4::SetConnectTimeOut(int32_t value) {
    m_lConnectTimeOut = value;
    PropertyMirror::Value(Core(), &Imap4Core::m_lConnectTimeOut, value);
}

void Imap4::SetPumpMessage(bool value) {
    m_bPumpMessage = value;
    PropertyMirror::Value(Core(), &Imap4Core::m_bPumpMessage, value ? 1 : 0);
}

// ---- TLS ------------------------------------------------------------------------

void Imap4::SetSecurity(SecurityValues value) {
    m_Security = value;
    PropertyMirror::Value(Core(), &Imap4Core::m_Security, value);
}

void Imap4::SetTlsCAFile(OptionalString value) {
    m_TlsCAFile = std::move(value);
    // A path reaches the file system as the host wrote it (UTF-8), never as CP932.
    if (Core() != nullptr && m_TlsCAFile) {
        Core()->m_TlsCAFile = *m_TlsCAFile;
    }
}

void Imap4::SetTlsNoVerify(bool value) {
    m_bTlsNoVerify = value;
    PropertyMirror::Value(Core(), &Imap4Core::m_bTlsNoVerify, value ? 1 : 0);
}

void Imap4::SetShowErrorMessage(ShowErrorMessageValues value) {
    m_ShowErrorMessage = value;
    PropertyMirror::Value(Core(), &Imap4Core::m_ShowErrorMessage, value);
}

void Imap4::SetTraceOption(TraceOptionValues value) {
    m_TraceOption = value;
    PropertyMirror::Value(Core(), &Imap4Core::m_TraceOption, value);
}

void Imap4::SetTraceFileName(OptionalString value) {
    m_TraceFileName = std::move(value);
    PropertyMirror::String(Core(), &Imap4Core::m_TraceFileName, m_TraceFileName);
}

void Imap4::SetMailBoxName(OptionalString value) {
    m_MailBoxName = std::move(value);
    PropertyMirror::String(Core(), &Imap4Core::m_MailBoxName, m_MailBoxName);
}

void Imap4::SetListMailFormat(OptionalString value) {
    m_ListMailFormat = std::move(value);
    PropertyMirror::String(Core(), &Imap4Core::m_ListMailFormat, m_ListMailFormat);
}

void Imap4::SetDocOutType(DocOutTypeValues value) {
    m_DocOutType = value;
    PropertyMirror::Value(Core(), &Imap4Core::m_DocOutType, value);
}

void Imap4::SetDocOutFilePath(OptionalString value) {
    m_DocOutFilePath = std::move(value);
    PropertyMirror::String(Core(), &Imap4Core::m_DocOutFilePath, m_DocOutFilePath);
    if (m_DocOutFilePath.has_value() && Core() != nullptr) {
        Core()->m_DocOutFilePathHost = m_DocOutFilePath;
    }
}

void Imap4::SetDocOutFileName(OptionalString value) {
    m_DocOutFileName = std::move(value);
    PropertyMirror::String(Core(), &Imap4Core::m_DocOutFileName, m_DocOutFileName);
    if (m_DocOutFileName.has_value() && Core() != nullptr) {
        Core()->m_DocOutFileNameHost = m_DocOutFileName;
    }
}

void Imap4::SetNumbering(bool value) {
    m_bNumbering = value;
    PropertyMirror::Value(Core(), &Imap4Core::m_bNumbering, value ? 1 : 0);
}

void Imap4::SetQuickList(bool value) {
    m_bQuickList = value;
    PropertyMirror::Value(Core(), &Imap4Core::m_bQuickList, value ? 1 : 0);
}

void Imap4::SetSyncStatusResults(bool value) {
    m_bSyncStatusResults = value;
    PropertyMirror::Value(Core(), &Imap4Core::m_bSyncStatusResults, value ? 1 : 0);
}

void Imap4::SetResult(OptionalString value) {
    m_Result = std::move(value);
    PropertyMirror::String(Core(), &Imap4Core::m_Result, m_Result);
}

int32_t Imap4::LastSockError() const {
    return Core() != nullptr ? Core()->m_dwLastSockError : 0;
}

int32_t Imap4::LastOSError() const {
    return Core() != nullptr ? Core()->m_dwLastOSError : 0;
}

std::string Imap4::SavedFilePath() const {
    return Core() != nullptr ? Core()->m_savedFilePath : std::string();
}

Imap4::OptionalString Imap4::LastErrorText() const {
    if (Core() == nullptr) {
        return std::nullopt;
    }
    return HostString::FromMBString(Core()->m_LastErrorText);
}

// ---- Session ---------------------------------------------------------------------------

int16_t Imap4::Settle(int16_t status) const {
    return Core()->SettleCall(status, Imap4Status::kCancelled);
}

int16_t Imap4::Connect() try {
    KORVEL_IMAP4_ENGINE_OR_REFUSE();
    return Settle(Core()->Connect());
} catch (const std::bad_alloc&) {
    return Imap4AfterNoMemory(Core());
}

int16_t Imap4::LogIn() try {
    KORVEL_IMAP4_ENGINE_OR_REFUSE();
    KORVEL_IMAP4_REFUSE_ZERO_BYTES(Imap4Status::kUnsafeArgument, m_UserID, m_Password);
    return Settle(Core()->LogIn());
} catch (const std::bad_alloc&) {
    return Imap4AfterNoMemory(Core());
}

int16_t Imap4::Authenticate(std::string_view MechanismName) try {
    KORVEL_IMAP4_ENGINE_OR_REFUSE();
    KORVEL_IMAP4_REFUSE_ZERO_BYTES(Imap4Status::kUnsafeArgument, MechanismName, m_UserID,
                                   m_Password);
    return Settle(Core()->Authenticate(EngineText(MechanismName)));
} catch (const std::bad_alloc&) {
    return Imap4AfterNoMemory(Core());
}

int16_t Imap4::Authenticate() try {
    KORVEL_IMAP4_ENGINE_OR_REFUSE();
    KORVEL_IMAP4_REFUSE_ZERO_BYTES(Imap4Status::kUnsafeArgument, m_UserID, m_Password);
    return Settle(Core()->AuthenticateAuto());
} catch (const std::bad_alloc&) {
    return Imap4AfterNoMemory(Core());
}

int16_t Imap4::Noop() try {
    KORVEL_IMAP4_ENGINE_OR_REFUSE();
    return Settle(Core()->Noop());
} catch (const std::bad_alloc&) {
    return Imap4AfterNoMemory(Core());
}

int16_t Imap4::LogOut() try {
    KORVEL_IMAP4_ENGINE_OR_REFUSE();
    return Settle(Core()->LogOut());
} catch (const std::bad_alloc&) {
    return Imap4AfterNoMemory(Core());
}

bool Imap4::IsConnected() const {
    return Core() != nullptr && Core()->IsConnected();
}

// ---- Mailboxes --------------------------------------------------------------------------

int16_t Imap4::SelectMailBox() try {
    KORVEL_IMAP4_ENGINE_OR_REFUSE();
    KORVEL_IMAP4_REFUSE_ZERO_BYTES(Imap4Status::kUnsafeArgument, m_MailBoxName);
    const int16_t status = Settle(Core()->SelectMailBox());
    CopyCountsBack();
    CopyResultBack();
    return status;
} catch (const std::bad_alloc&) {
    return Imap4AfterNoMemory(Core());
}

int16_t Imap4::ExamineMailBox() try {
    KORVEL_IMAP4_ENGINE_OR_REFUSE();
    KORVEL_IMAP4_REFUSE_ZERO_BYTES(Imap4Status::kUnsafeArgument, m_MailBoxName);
    const int16_t status = Settle(Core()->ExamineMailBox());
    CopyCountsBack();
    CopyResultBack();
    return status;
} catch (const std::bad_alloc&) {
    return Imap4AfterNoMemory(Core());
}

int16_t Imap4::CreateMailBox(std::string_view NewMailBox) try {
    KORVEL_IMAP4_ENGINE_OR_REFUSE();
    KORVEL_IMAP4_REFUSE_ZERO_BYTES(Imap4Status::kUnsafeArgument, NewMailBox);
    return Settle(Core()->CreateMailBox(EngineText(NewMailBox)));
} catch (const std::bad_alloc&) {
    return Imap4AfterNoMemory(Core());
}

int16_t Imap4::DeleteMailBox(std::string_view MailBox) try {
    KORVEL_IMAP4_ENGINE_OR_REFUSE();
    KORVEL_IMAP4_REFUSE_ZERO_BYTES(Imap4Status::kUnsafeArgument, MailBox);
    return Settle(Core()->DeleteMailBox(EngineText(MailBox)));
} catch (const std::bad_alloc&) {
    return Imap4AfterNoMemory(Core());
}

int16_t Imap4::RenameMailBox(std::string_view FromName, std::string_view ToName) try {
    KORVEL_IMAP4_ENGINE_OR_REFUSE();
    KORVEL_IMAP4_REFUSE_ZERO_BYTES(Imap4Status::kUnsafeArgument, FromName, ToName);
    return Settle(Core()->RenameMailBox(EngineText(FromName), EngineText(ToName)));
} catch (const std::bad_alloc&) {
    return Imap4AfterNoMemory(Core());
}

int16_t Imap4::SubscribeMailBox(std::string_view MailBox) try {
    KORVEL_IMAP4_ENGINE_OR_REFUSE();
    KORVEL_IMAP4_REFUSE_ZERO_BYTES(Imap4Status::kUnsafeArgument, MailBox);
    return Settle(Core()->SubscribeMailBox(EngineText(MailBox)));
} catch (const std::bad_alloc&) {
    return Imap4AfterNoMemory(Core());
}

int16_t Imap4::UnsubscribeMailBox(std::string_view MailBox) try {
    KORVEL_IMAP4_ENGINE_OR_REFUSE();
    KORVEL_IMAP4_REFUSE_ZERO_BYTES(Imap4Status::kUnsafeArgument, MailBox);
    return Settle(Core()->UnsubscribeMailBox(EngineText(MailBox)));
} catch (const std::bad_alloc&) {
    return Imap4AfterNoMemory(Core());
}

int16_t Imap4::ListMailBox(const OptionalString& MailBox, const OptionalString& SearchArg,
                           OptionalList& Result, int32_t& Count) try {
    KORVEL_IMAP4_ENGINE_OR_REFUSE();
    KORVEL_IMAP4_REFUSE_ZERO_BYTES(Imap4Status::kUnsafeArgument, MailBox, SearchArg);
    return Settle(Core()->ListMailBox(EngineText(MailBox), EngineText(SearchArg), Result, Count));
} catch (const std::bad_alloc&) {
    return Imap4AfterNoMemory(Core());
}

int16_t Imap4::ListMailBox(const OptionalString& MailBox, const OptionalString& SearchArg,
                           OptionalList& Result) try {
    int32_t count = 0;
    return ListMailBox(MailBox, SearchArg, Result, count);
} catch (const std::bad_alloc&) {
    return Imap4AfterNoMemory(Core());
}

int16_t Imap4::ListSubscribed(const OptionalString& MailBox, const OptionalString& SearhArg,
                              OptionalList& Result, int32_t& Count) try {
    KORVEL_IMAP4_ENGINE_OR_REFUSE();
    KORVEL_IMAP4_REFUSE_ZERO_BYTES(Imap4Status::kUnsafeArgument, MailBox, SearhArg);
    return Settle(Core()->ListSubscribed(EngineText(MailBox), EngineText(SearhArg), Result, Count));
} catch (const std::bad_alloc&) {
    return Imap4AfterNoMemory(Core());
}

int16_t Imap4::ListSubscribed(const OptionalString& MailBox, const OptionalString& SearhArg,
                              OptionalList& Result) try {
    int32_t count = 0;
    return ListSubscribed(MailBox, SearhArg, Result, count);
} catch (const std::bad_alloc&) {
    return Imap4AfterNoMemory(Core());
}

int16_t Imap4::Status(std::string_view MailBoxName, int32_t& NumOfMsg, int32_t& NumOfRecent,
                      int32_t& NumOfUnseen) try {
    KORVEL_IMAP4_ENGINE_OR_REFUSE();
    KORVEL_IMAP4_REFUSE_ZERO_BYTES(Imap4Status::kUnsafeArgument, MailBoxName);
    const int16_t status =
        Settle(Core()->Status(EngineText(MailBoxName), NumOfMsg, NumOfRecent, NumOfUnseen));
    if (status == 0 && m_bSyncStatusResults) {
        CopyCountsBack();
    }
    return status;
} catch (const std::bad_alloc&) {
    return Imap4AfterNoMemory(Core());
}

int16_t Imap4::Namespace() try {
    KORVEL_IMAP4_ENGINE_OR_REFUSE();
    const int16_t status = Settle(Core()->Namespace());
    CopyResultBack();
    return status;
} catch (const std::bad_alloc&) {
    return Imap4AfterNoMemory(Core());
}

int16_t Imap4::Capablity() try {
    KORVEL_IMAP4_ENGINE_OR_REFUSE();
    const int16_t status = Settle(Core()->Capablity());
    if (status == 0) {
        CopyResultBack();
    }
    return status;
} catch (const std::bad_alloc&) {
    return Imap4AfterNoMemory(Core());
}

int16_t Imap4::CheckMailBox() try {
    KORVEL_IMAP4_ENGINE_OR_REFUSE();
    const int16_t status = Settle(Core()->CheckMailBox());
    if (status == 0) {
        CopyResultBack();
    }
    return status;
} catch (const std::bad_alloc&) {
    return Imap4AfterNoMemory(Core());
}

int16_t Imap4::CloseMailBox() try {
    KORVEL_IMAP4_ENGINE_OR_REFUSE();
    return Settle(Core()->CloseMailBox());
} catch (const std::bad_alloc&) {
    return Imap4AfterNoMemory(Core());
}

int16_t Imap4::Expunge() try {
    KORVEL_IMAP4_ENGINE_OR_REFUSE();
    return Settle(Core()->Expunge());
} catch (const std::bad_alloc&) {
    return Imap4AfterNoMemory(Core());
}

int16_t Imap4::DecodeText(std::string_view Text) try {
    KORVEL_IMAP4_ENGINE_OR_REFUSE();
    const int16_t status = Core()->DecodeText(HostData(Text));
    if (status == 0) {
        CopyResultBack();
    }
    return status;
} catch (const std::bad_alloc&) {
    return Imap4AfterNoMemory(Core());
}

void Imap4::DecodeResult(std::string_view DecodedText) {
    if (Core() != nullptr && Core()->DecodeText(HostData(DecodedText)) == 0) {
        CopyResultBack();
    }
}

}  // namespace Korvel
