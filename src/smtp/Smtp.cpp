// Smtp: the component facade over SmtpCore. Every setter stores its value here and
// mirrors it into the engine at once (strings converted to CP932, lists joined with
// ","); every method forwards to the engine and returns its status unchanged.
#include <korvel/Smtp.h>

#include <new>

#include <string>

#include "foundation/PropertyMirror.h"
#include "foundation/StatusMessages.h"
#include "smtp/SmtpCore.h"
#include "smtp/SmtpStatus.h"

namespace Korvel {

Smtp::Smtp() : m_pCore(std::make_unique<SmtpCore>()) {
    m_pCore->SetHooks(&Hooks());
}

Smtp::~Smtp() {
    Finalize();
}

void Smtp::Dispose(bool disposing) {
    m_pCore.reset();
    Component::Dispose(disposing);
}

int16_t Smtp::RefuseWithoutEngine() const {
    StatusMessages::ShowEngineMessage(m_ShowErrorMessage, SmtpStatus::kNotConnected, 0,
                                      kMsgBoxIconExclamation);
    return SmtpStatus::kNotConnected;
}

// ---- Server and session ---------------------------------------------------------

void Smtp::SetRemoteHost(OptionalString value) {
    m_RemoteHost = std::move(value);
    PropertyMirror::String(Core(), &SmtpCore::m_RemoteHost, m_RemoteHost);
}

void Smtp::SetRemotePort(int16_t value) {
    m_sRemotePort = value;
    PropertyMirror::Value(Core(), &SmtpCore::m_sRemotePort, value);
}

void Smtp::SetDomainAddress(OptionalString value) {
    m_DomainAddress = std::move(value);
    PropertyMirror::String(Core(), &SmtpCore::m_DomainAddress, m_DomainAddress);
}

void Smtp::SetSendTimeOut(int32_t value) {
    m_lSendTimeOut = value;
    PropertyMirror::Value(Core(), &SmtpCore::m_lSendTimeOut, value);
}

void Smtp::SetReceiveTimeOut(int32_t value) {
    m_lReceiveTimeOut = value;
    PropertyMirror::Value(Core(), &SmtpCore::m_lReceiveTimeOut, value);
}

void Smtp::SetConnectTimeOut(int32_t value) {
    m_lConnectTimeOut = value;
    PropertyMirror::Value(Core(), &SmtpCore::m_lConnectTimeOut, value);
}

void Smtp::SetPumpMessage(bool value) {
    m_bPumpMessage = value;
    PropertyMirror::Value(Core(), &SmtpCore::m_bPumpMessage, value ? 1 : 0);
}

// ---- TLS ------------------------------------------------------------------------

void Smtp::SetSecurity(SecurityValues value) {
    m_Security = value;
    PropertyMirror::Value(Core(), &SmtpCore::m_Security, value);
}

void Smtp::SetTlsCAFile(OptionalString value) {
    m_TlsCAFile = std::move(value);
    // A path reaches the file system as the host wrote it (UTF-8), never as CP932.
    if (Core() != nullptr && m_TlsCAFile) {
        Core()->m_TlsCAFile = *m_TlsCAFile;
    }
}

void Smtp::SetTlsNoVerify(bool value) {
    m_bTlsNoVerify = value;
    PropertyMirror::Value(Core(), &SmtpCore::m_bTlsNoVerify, value ? 1 : 0);
}

// ---- Sender and recipients --------------------------------------------------------

void Smtp::SetFrom(OptionalString value) {
    m_From = std::move(value);
    PropertyMirror::String(Core(), &SmtpCore::m_From, m_From);
}

void Smtp::SetFromName(OptionalString value) {
    m_FromName = std::move(value);
    PropertyMirror::String(Core(), &SmtpCore::m_FromName, m_FromName);
}

void Smtp::SetTo(OptionalList value) {
    m_To = std::move(value);
    PropertyMirror::List(Core(), &SmtpCore::m_To, m_To);
}

void Smtp::SetCc(OptionalList value) {
    m_Cc = std::move(value);
    PropertyMirror::List(Core(), &SmtpCore::m_Cc, m_Cc);
}

void Smtp::SetBcc(OptionalList value) {
    m_Bcc = std::move(value);
    PropertyMirror::List(Core(), &SmtpCore::m_Bcc, m_Bcc);
}

// ---- Message --------------------------------------------------------------------

void Smtp::SetSubject(OptionalString value) {
    m_Subject = std::move(value);
    PropertyMirror::String(Core(), &SmtpCore::m_Subject, m_Subject);
}

void Smtp::SetHeader(OptionalString value) {
    m_Header = std::move(value);
    PropertyMirror::String(Core(), &SmtpCore::m_Header, m_Header);
}

void Smtp::SetDocInType(DocInTypeValues value) {
    m_DocInType = value;
    PropertyMirror::Value(Core(), &SmtpCore::m_DocInType, value);
}

void Smtp::SetDocInput(OptionalString value) {
    m_DocInput = std::move(value);
    PropertyMirror::String(Core(), &SmtpCore::m_DocInput, m_DocInput);
}

void Smtp::SetDocInFileName(OptionalString value) {
    m_DocInFileName = std::move(value);
    PropertyMirror::String(Core(), &SmtpCore::m_DocInFileName, m_DocInFileName);
    // The file is opened by the host's own path: CP932 cannot hold every name.
    if (Core() != nullptr && m_DocInFileName) {
        Core()->m_DocInFileNameHost = *m_DocInFileName;
    }
}

void Smtp::SetBodyContentType(BodyContentTypeValues value) {
    m_BodyContentType = value;
    PropertyMirror::Value(Core(), &SmtpCore::m_BodyContentType, value);
}

void Smtp::SetContentType(OptionalString value) {
    m_ContentType = std::move(value);
    PropertyMirror::String(Core(), &SmtpCore::m_ContentType, m_ContentType);
}

void Smtp::SetContentTransferEncoding(ContentTransferEncodingValues value) {
    m_ContentTransferEncoding = value;
    PropertyMirror::Value(Core(), &SmtpCore::m_ContentTransferEncoding, value);
}

void Smtp::SetContentDescription(OptionalString value) {
    m_ContentDescription = std::move(value);
    PropertyMirror::String(Core(), &SmtpCore::m_ContentDescription, m_ContentDescription);
}

void Smtp::SetFileNameEncoding(FnEncodingValues value) {
    m_FileNameEncoding = value;
    PropertyMirror::Value(Core(), &SmtpCore::m_FileNameEncoding, value);
}

void Smtp::SetCharConvOpt(HankakuKanaConversionValues value) {
    m_CharConvOpt = value;
    PropertyMirror::Value(Core(), &SmtpCore::m_CharConvOpt, value);
}

void Smtp::SetOutgoingCharset(OutgoingCharsetValues value) {
    m_OutgoingCharset = value;
    PropertyMirror::Value(Core(), &SmtpCore::m_OutgoingCharset, value);
}

void Smtp::SetMessagePartial(MessagePartialValues value) {
    m_MessagePartial = value;
    PropertyMirror::Value(Core(), &SmtpCore::m_MessagePartial, value);
}

void Smtp::SetPartCount(int16_t value) {
    m_sPartCount = value;
    PropertyMirror::Value(Core(), &SmtpCore::m_sPartCount, value);
}

void Smtp::SetIncludeDate(bool value) {
    m_bIncludeDate = value;
    PropertyMirror::Value(Core(), &SmtpCore::m_bIncludeDate, value ? 1 : 0);
}

void Smtp::SetIncludeMessageId(bool value) {
    m_bIncludeMessageId = value;
    PropertyMirror::Value(Core(), &SmtpCore::m_bIncludeMessageId, value ? 1 : 0);
}

// ---- Delivery status notifications -------------------------------------------------

void Smtp::SetDeliveryStatusNotify(DeliveryStatusNotifyValues value) {
    m_DeliveryStatusNotify = value;
    PropertyMirror::Value(Core(), &SmtpCore::m_DeliveryStatusNotify, value);
}

void Smtp::SetNotifyType(NotifyTypeValues value) {
    m_NotifyType = value;
    PropertyMirror::Value(Core(), &SmtpCore::m_NotifyType, value);
}

void Smtp::SetEnvelopeID(OptionalString value) {
    m_EnvelopeID = std::move(value);
    PropertyMirror::String(Core(), &SmtpCore::m_EnvelopeID, m_EnvelopeID);
}

// ---- Authentication ---------------------------------------------------------------

void Smtp::SetSmtpAuthType(SmtpAuthTypeValues value) {
    m_SmtpAuthType = value;
    PropertyMirror::Value(Core(), &SmtpCore::m_SmtpAuthType, value);
}

void Smtp::SetUserID(OptionalString value) {
    m_UserID = std::move(value);
    PropertyMirror::String(Core(), &SmtpCore::m_UserID, m_UserID);
}

void Smtp::SetPassword(OptionalString value) {
    m_Password = std::move(value);
    PropertyMirror::String(Core(), &SmtpCore::m_Password, m_Password);
}

void Smtp::SetAccessToken(OptionalString value) {
    m_AccessToken = std::move(value);
    PropertyMirror::String(Core(), &SmtpCore::m_AccessToken, m_AccessToken);
}

void Smtp::SetAllowClearTextAuth(bool value) {
    m_bAllowClearTextAuth = value;
    PropertyMirror::Value(Core(), &SmtpCore::m_bAllowClearAuth, value);
}

// ---- Diagnostics --------------------------------------------------------------------

void Smtp::SetShowErrorMessage(ShowErrorMessageValues value) {
    m_ShowErrorMessage = value;
    PropertyMirror::Value(Core(), &SmtpCore::m_ShowErrorMessage, value);
}

void Smtp::SetTraceOption(TraceOptionValues value) {
    m_TraceOption = value;
    PropertyMirror::Value(Core(), &SmtpCore::m_TraceOption, value);
}

void Smtp::SetTraceFileName(OptionalString value) {
    m_TraceFileName = std::move(value);
    PropertyMirror::String(Core(), &SmtpCore::m_TraceFileName, m_TraceFileName);
}

int32_t Smtp::LastSockError() const {
    return Core() != nullptr ? Core()->m_dwLastSockError : 0;
}

int32_t Smtp::LastOSError() const {
    return Core() != nullptr ? Core()->m_dwLastOSError : 0;
}

std::string Smtp::LastErrorText() const {
    return Core() != nullptr ? HostString::FromMBString(Core()->m_LastErrorText) : std::string();
}

// ---- Session ------------------------------------------------------------------------

int16_t Smtp::Connect() try {
    return Core() != nullptr ? Settle(Core()->Connect()) : RefuseWithoutEngine();
} catch (const std::bad_alloc&) {
    return SmtpAfterNoMemory(Core());
}

int16_t Smtp::Noop() try {
    return Core() != nullptr ? Settle(Core()->Noop()) : RefuseWithoutEngine();
} catch (const std::bad_alloc&) {
    return SmtpAfterNoMemory(Core());
}

int16_t Smtp::Quit() try {
    return Core() != nullptr ? Settle(Core()->Quit()) : RefuseWithoutEngine();
} catch (const std::bad_alloc&) {
    return SmtpAfterNoMemory(Core());
}

int16_t Smtp::Disconnect() try {
    return Core() != nullptr ? Core()->Disconnect() : 0;
} catch (const std::bad_alloc&) {
    return SmtpAfterNoMemory(Core());
}

int16_t Smtp::Settle(int16_t status) const {
    return Core()->SettleCall(status, SmtpStatus::kCancelled);
}

bool Smtp::IsConnected() const {
    return Core() != nullptr && Core()->IsConnected();
}

// ---- Sending ------------------------------------------------------------------------
// The attachment methods are in SmtpPartMethods.cpp, SendMail in SmtpSendMail.cpp.

int16_t Smtp::SendMessage() try {
    return Core() != nullptr ? Settle(Core()->SendMessage()) : RefuseWithoutEngine();
} catch (const std::bad_alloc&) {
    return SmtpAfterNoMemory(Core());
}

}  // namespace Korvel
