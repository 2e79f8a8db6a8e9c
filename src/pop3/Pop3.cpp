// Pop3: the component facade over Pop3Core. Every setter stores its value here and
// mirrors it into the engine at once (strings copied as UTF-8); every method
// forwards to the engine (memory that cannot be had gives 1171, see
// Pop3Core::Guarded) and returns its status unchanged, copying scalar
// out-parameters back whatever the status.
#include <korvel/Pop3.h>

#include "foundation/HostString.h"
#include "foundation/PropertyMirror.h"
#include "pop3/Pop3Core.h"
#include "pop3/Pop3Status.h"

namespace Korvel {

Pop3::Pop3() : m_pCore(std::make_unique<Pop3Core>()) {
    m_pCore->SetHooks(&Hooks());
}

Pop3::Pop3(Container& container) : Pop3() {
    container.Add(*this);
}

Pop3::~Pop3() {
    Finalize();
}

void Pop3::Dispose(bool disposing) {
    // The engine lives until the destructor, so the component keeps working.
    Component::Dispose(disposing);
}

// ---- Server and session ----------------------------------------------------------

void Pop3::SetRemoteHost(OptionalString value) {
    m_RemoteHost = std::move(value);
    PropertyMirror::String(m_pCore.get(), &Pop3Core::m_RemoteHost, m_RemoteHost);
}

void Pop3::SetRemotePort(int16_t value) {
    m_sRemotePort = value;
    PropertyMirror::Value(m_pCore.get(), &Pop3Core::m_sRemotePort, value);
}

void Pop3::SetUserID(OptionalString value) {
    m_UserID = std::move(value);
    PropertyMirror::String(m_pCore.get(), &Pop3Core::m_UserID, m_UserID);
}

void Pop3::SetPassword(OptionalString value) {
    m_Password = std::move(value);
    PropertyMirror::String(m_pCore.get(), &Pop3Core::m_Password, m_Password);
}

void Pop3::SetAccessToken(OptionalString value) {
    m_AccessToken = std::move(value);
    PropertyMirror::String(m_pCore.get(), &Pop3Core::m_AccessToken, m_AccessToken);
}

void Pop3::SetAllowClearTextAuth(bool value) {
    m_bAllowClearTextAuth = value;
    PropertyMirror::Value(m_pCore.get(), &Pop3Core::m_bAllowClearAuth, value);
}

void Pop3::SetAuthType(PopAuthTypeValues value) {
    m_AuthType = value;
    PropertyMirror::Value(m_pCore.get(), &Pop3Core::m_AuthType, value);
}

void Pop3::SetSendTimeOut(int32_t value) {
    m_lSendTimeOut = value;
    PropertyMirror::Value(m_pCore.get(), &Pop3Core::m_lSendTimeOut, value);
}

void Pop3::SetReceiveTimeOut(int32_t value) {
    m_lReceiveTimeOut = value;
    PropertyMirror::Value(m_pCore.get(), &Pop3Core::m_lReceiveTimeOut, value);
}

void Pop3::SetConnectTimeOut(int32_t value) {
    m_lConnectTimeOut = value;
    PropertyMirror::Value(m_pCore.get(), &Pop3Core::m_lConnectTimeOut, value);
}

void Pop3::SetPumpMessage(bool value) {
    m_bPumpMessage = value;
    PropertyMirror::Value(m_pCore.get(), &Pop3Core::m_bPumpMessage, value ? 1 : 0);
}

// ---- TLS ------------------------------------------------------------------------

void Pop3::SetSecurity(SecurityValues value) {
    m_Security = value;
    PropertyMirror::Value(m_pCore.get(), &Pop3Core::m_Security, value);
}

void Pop3::SetTlsCAFile(OptionalString value) {
    m_TlsCAFile = std::move(value);
    // A path reaches the file system as the host wrote it.
    if (m_pCore != nullptr && m_TlsCAFile) {
        m_pCore->m_TlsCAFile = *m_TlsCAFile;
    }
}

void Pop3::SetTlsNoVerify(bool value) {
    m_bTlsNoVerify = value;
    PropertyMirror::Value(m_pCore.get(), &Pop3Core::m_bTlsNoVerify, value ? 1 : 0);
}

bool Pop3::IsConnected() const {
    return m_pCore->m_bConnected != 0;
}

// ---- Listing -------------------------------------------------------------------------

void Pop3::SetMessageCount(int16_t value) {
    m_sMessageCount = value;
    PropertyMirror::Value(m_pCore.get(), &Pop3Core::m_sMessageCount, value);
}

void Pop3::SetListMailFormat(OptionalString value) {
    m_ListMailFormat = std::move(value);
    PropertyMirror::String(m_pCore.get(), &Pop3Core::m_ListMailFormat, m_ListMailFormat);
}

void Pop3::SetNumbering(bool value) {
    m_bNumbering = value;
    PropertyMirror::Value(m_pCore.get(), &Pop3Core::m_bNumbering, value ? 1 : 0);
}

void Pop3::SetMimeMark(bool value) {
    m_bMimeMark = value;
    PropertyMirror::Value(m_pCore.get(), &Pop3Core::m_bMimeMark, value ? 1 : 0);
}

void Pop3::SetMessagePartial(MessagePartialValues value) {
    m_MessagePartial = value;
    PropertyMirror::Value(m_pCore.get(), &Pop3Core::m_MessagePartial, value);
}

// ---- Retrieved output --------------------------------------------------------------------

void Pop3::SetDocOutType(DocOutTypeValues value) {
    m_DocOutType = value;
    PropertyMirror::Value(m_pCore.get(), &Pop3Core::m_DocOutType, value);
}

std::string Pop3::DocOutput() const {
    return HostString::FromMBString(m_pCore->m_DocOutput);
}

void Pop3::SetDocOutput(const OptionalString& value) {
    PropertyMirror::String(m_pCore.get(), &Pop3Core::m_DocOutput, value);
}

void Pop3::SetDocOutFilePath(OptionalString value) {
    m_DocOutFilePath = std::move(value);
    PropertyMirror::String(m_pCore.get(), &Pop3Core::m_DocOutFilePath, m_DocOutFilePath);
    if (m_DocOutFilePath.has_value()) {
        m_pCore->m_DocOutFilePathHost = m_DocOutFilePath;
    }
}

void Pop3::SetDocOutFileName(OptionalString value) {
    m_DocOutFileName = std::move(value);
    PropertyMirror::String(m_pCore.get(), &Pop3Core::m_DocOutFileName, m_DocOutFileName);
    if (m_DocOutFileName.has_value()) {
        m_pCore->m_DocOutFileNameHost = m_DocOutFileName;
    }
}

void Pop3::SetIncludeHeader(bool value) {
    m_bIncludeHeader = value;
    PropertyMirror::Value(m_pCore.get(), &Pop3Core::m_bIncludeHeader, value ? 1 : 0);
}

// ---- Diagnostics -------------------------------------------------------------------------

void Pop3::SetShowErrorMessage(ShowErrorMessageValues value) {
    m_ShowErrorMessage = value;
    PropertyMirror::Value(m_pCore.get(), &Pop3Core::m_ShowErrorMessage, value);
}

void Pop3::SetTraceOption(TraceOptionValues value) {
    m_TraceOption = value;
    PropertyMirror::Value(m_pCore.get(), &Pop3Core::m_TraceOption, value);
}

void Pop3::SetTraceFileName(OptionalString value) {
    m_TraceFileName = std::move(value);
    PropertyMirror::String(m_pCore.get(), &Pop3Core::m_TraceFileName, m_TraceFileName);
}

int32_t Pop3::LastSockError() const {
    return m_pCore->m_dwLastSockError;
}

int32_t Pop3::LastOSError() const {
    return m_pCore->m_dwLastOSError;
}

std::string Pop3::SavedFilePath() const {
    return m_pCore->m_savedFilePath;
}

std::string Pop3::LastErrorText() const {
    return HostString::FromMBString(m_pCore->m_LastErrorText);
}

// ---- Session -------------------------------------------------------------------------------

int16_t Pop3::Settle(int16_t status) const {
    return m_pCore->SettleCall(status, Pop3Status::kCancelled);
}

int16_t Pop3::Connect() {
    return Settle(m_pCore->Guarded([&] { return m_pCore->Connect(); }));
}

int16_t Pop3::Authenticate() {
    return Settle(m_pCore->Guarded([&] { return m_pCore->Authenticate(); }));
}

int16_t Pop3::Stat(int16_t& MailNum, int32_t& MailSize) {
    int16_t count = 0;
    int32_t size = 0;
    const int16_t status = Settle(m_pCore->Guarded([&] { return m_pCore->Stat(count, size); }));
    MailNum = count;
    MailSize = size;
    return status;
}

int16_t Pop3::Noop() {
    return Settle(m_pCore->Guarded([&] { return m_pCore->Noop(); }));
}

int16_t Pop3::Reset() {
    return Settle(m_pCore->Guarded([&] { return m_pCore->Reset(); }));
}

int16_t Pop3::Delete(int16_t id) {
    return Settle(m_pCore->Guarded([&] { return m_pCore->Delete(id); }));
}

int16_t Pop3::Quit() {
    return Settle(m_pCore->Guarded([&] { return m_pCore->Quit(); }));
}

// ---- Listings -------------------------------------------------------------------------------

int16_t Pop3::ListMessageID(int16_t& MsgID, OptionalList& MsgIDList) {
    int16_t count = 0;
    const int16_t status =
        Settle(m_pCore->Guarded([&] { return m_pCore->ListMessageID(count, MsgIDList); }));
    MsgID = count;
    return status;
}

int16_t Pop3::ListMail(int16_t& MsgID, OptionalList& MsgIDList) {
    int16_t count = 0;
    const int16_t status =
        Settle(m_pCore->Guarded([&] { return m_pCore->ListMail(count, MsgIDList); }));
    MsgID = count;
    return status;
}

int16_t Pop3::ListMail(OptionalList& MsgIDList) {
    int16_t count = 0;
    return Settle(m_pCore->Guarded([&] { return m_pCore->ListMail(count, MsgIDList); }));
}

int16_t Pop3::ListMail(std::shared_ptr<DataSet>& ds) {
    return Settle(m_pCore->Guarded([&] { return m_pCore->ListMail(ds); }));
}

int16_t Pop3::ListMail(std::shared_ptr<DataSet>& ds,
                       const std::vector<std::string>& headerItemList) {
    return Settle(m_pCore->Guarded([&] {
        ds = m_pCore->buildDataSet(ds, headerItemList);
        return m_pCore->ListMail(ds);
    }));
}

int16_t Pop3::GetUIDL(int16_t sMsgId, OptionalString& uidl) {
    return Settle(m_pCore->Guarded([&] { return m_pCore->GetUIDL(sMsgId, uidl); }));
}

int16_t Pop3::GetUIDLList(int16_t& pCount, OptionalList& IdList) {
    int16_t count = 0;
    const int16_t status =
        Settle(m_pCore->Guarded([&] { return m_pCore->GetUIDLList(count, IdList); }));
    pCount = count;
    return status;
}

int16_t Pop3::GetUIDLList(OptionalList& IdList) {
    int16_t count = 0;
    return Settle(m_pCore->Guarded([&] { return m_pCore->GetUIDLList(count, IdList); }));
}

// ---- Retrieval ----------------------------------------------------------------------

int16_t Pop3::RetrieveHeader(int16_t MsgID, int16_t& HeaderNum, OptionalList& HeaderList) {
    int16_t count = 0;
    const int16_t status =
        Settle(m_pCore->Guarded([&] { return m_pCore->RetrieveHeader(MsgID, count, HeaderList); }));
    HeaderNum = count;
    return status;
}

int16_t Pop3::RetrieveHeader(int16_t MsgID, OptionalList& HeaderList) {
    int16_t count = 0;
    return Settle(
        m_pCore->Guarded([&] { return m_pCore->RetrieveHeader(MsgID, count, HeaderList); }));
}

int16_t Pop3::RetrieveMessage(int16_t MsgID, bool& Mime, int16_t& PartCount,
                              OptionalList& MimeHeader, OptionalList& BodyFileName) {
    bool mime = false;
    int16_t count = 0;
    const int16_t status = Settle(m_pCore->Guarded(
        [&] { return m_pCore->RetrieveMessage(MsgID, mime, count, MimeHeader, BodyFileName); }));
    Mime = mime;
    PartCount = count;
    return status;
}

int16_t Pop3::RetrieveMessage(int16_t MsgID, bool& Mime, OptionalList& MimeHeader,
                              OptionalList& BodyFileName) {
    int16_t count = 0;
    return RetrieveMessage(MsgID, Mime, count, MimeHeader, BodyFileName);
}

int16_t Pop3::RetrieveMessage(int16_t MsgID, OptionalList& MimeHeader, OptionalList& BodyFileName) {
    bool mime = false;
    int16_t count = 0;
    return RetrieveMessage(MsgID, mime, count, MimeHeader, BodyFileName);
}

int16_t Pop3::RetrieveAsText(int16_t MsgID) {
    return Settle(m_pCore->Guarded([&] { return m_pCore->RetrieveAsText(MsgID); }));
}

int16_t Pop3::RetrieveMailBody(int16_t MsgID) {
    return Settle(m_pCore->Guarded([&] { return m_pCore->RetrieveMailBody(MsgID); }));
}

int16_t Pop3::RetrieveMail(int16_t msgID, std::shared_ptr<Mail>& mail) {
    return Settle(m_pCore->Guarded([&] { return m_pCore->RetrieveMail(msgID, mail); }));
}

int16_t Pop3::GetAttachmentInfo(int16_t sMsgID, int16_t& Count, OptionalList& ContentTypes,
                                OptionalList& FileNames) {
    int16_t count = 0;
    const int16_t status = Settle(m_pCore->Guarded(
        [&] { return m_pCore->GetAttachmentInfo(sMsgID, count, ContentTypes, FileNames); }));
    Count = count;
    return status;
}

int16_t Pop3::GetAttachmentInfo(int16_t sMsgID, OptionalList& ContentTypes,
                                OptionalList& FileNames) {
    int16_t count = 0;
    return GetAttachmentInfo(sMsgID, count, ContentTypes, FileNames);
}

int16_t Pop3::SaveAttachment(int16_t sMsgId, const OptionalString& FileName) {
    return Settle(m_pCore->Guarded([&] { return m_pCore->SaveAttachment(sMsgId, FileName); }));
}

}  // namespace Korvel
