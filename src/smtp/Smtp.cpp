// Smtp: the component facade over SmtpCore. Every setter stores its value here and
// mirrors it into the engine at once (strings converted to CP932, lists joined with
// ","); every method forwards to the engine and returns its status unchanged.
#include <korvel/Smtp.h>

#include <string>

#include "foundation/HostString.h"
#include "foundation/StatusMessages.h"
#include "smtp/SmtpCore.h"
#include "smtp/SmtpStatus.h"

namespace Korvel {

namespace {

constexpr char kListSeparator = ',';

/// Mirrors a number, flag or enumeration into the engine field (32-bit, or 16-bit
/// for the port and PartCount).
template <typename Owner, typename Field, typename Value>
void MirrorValue(SmtpCore* core, Field Owner::*field, Value value) {
    if (core != nullptr) {
        core->*field = static_cast<Field>(value);
    }
}

/// Mirrors a string property: an absent value leaves the engine's text unchanged.
void MirrorString(SmtpCore* core, CString SmtpCore::*field,
                  const std::optional<std::string>& value) {
    if (core != nullptr) {
        HostString::ToCString(value, core->*field);
    }
}

/// Mirrors a list property: the items, each converted, joined with one ","; an
/// empty list gives the empty text, an absent one leaves the engine's text.
void MirrorList(SmtpCore* core, CString SmtpCore::*field,
                const std::optional<std::vector<std::string>>& value) {
    if (core == nullptr || !value) {
        return;
    }
    std::string joined;
    for (std::size_t i = 0; i < value->size(); ++i) {
        if (i > 0) {
            joined += kListSeparator;
        }
        CString item;
        HostString::ToCString((*value)[i], item);
        joined.append(item, static_cast<std::size_t>(item.GetLength()));
    }
    core->*field = CString(joined.data(), static_cast<int>(joined.size()));
}

}  // namespace

Smtp::Smtp() : m_pCore(std::make_unique<SmtpCore>()) {}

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
    MirrorString(Core(), &SmtpCore::m_RemoteHost, m_RemoteHost);
}

void Smtp::SetRemotePort(int16_t value) {
    m_sRemotePort = value;
    MirrorValue(Core(), &SmtpCore::m_sRemotePort, value);
}

void Smtp::SetDomainAddress(OptionalString value) {
    m_DomainAddress = std::move(value);
    MirrorString(Core(), &SmtpCore::m_DomainAddress, m_DomainAddress);
}

void Smtp::SetSendTimeOut(int32_t value) {
    m_lSendTimeOut = value;
    MirrorValue(Core(), &SmtpCore::m_lSendTimeOut, value);
}

void Smtp::SetReceiveTimeOut(int32_t value) {
    m_lReceiveTimeOut = value;
    MirrorValue(Core(), &SmtpCore::m_lReceiveTimeOut, value);
}

void Smtp::SetConnectTimeOut(int32_t value) {
    m_lConnectTimeOut = value;
    MirrorValue(Core(), &SmtpCore::m_lConnectTimeOut, value);
}

void Smtp::SetPumpMessage(bool value) {
    m_bPumpMessage = value;
    MirrorValue(Core(), &SmtpCore::m_bPumpMessage, value ? 1 : 0);
}

// ---- Sender and recipients --------------------------------------------------------

void Smtp::SetFrom(OptionalString value) {
    m_From = std::move(value);
    MirrorString(Core(), &SmtpCore::m_From, m_From);
}

void Smtp::SetFromName(OptionalString value) {
    m_FromName = std::move(value);
    MirrorString(Core(), &SmtpCore::m_FromName, m_FromName);
}

void Smtp::SetTo(OptionalList value) {
    m_To = std::move(value);
    MirrorList(Core(), &SmtpCore::m_To, m_To);
}

void Smtp::SetCc(OptionalList value) {
    m_Cc = std::move(value);
    MirrorList(Core(), &SmtpCore::m_Cc, m_Cc);
}

void Smtp::SetBcc(OptionalList value) {
    m_Bcc = std::move(value);
    MirrorList(Core(), &SmtpCore::m_Bcc, m_Bcc);
}

// ---- Message --------------------------------------------------------------------

void Smtp::SetSubject(OptionalString value) {
    m_Subject = std::move(value);
    MirrorString(Core(), &SmtpCore::m_Subject, m_Subject);
}

void Smtp::SetHeader(OptionalString value) {
    m_Header = std::move(value);
    MirrorString(Core(), &SmtpCore::m_Header, m_Header);
}

void Smtp::SetDocInType(DocInTypeValues value) {
    m_DocInType = value;
    MirrorValue(Core(), &SmtpCore::m_DocInType, value);
}

void Smtp::SetDocInput(OptionalString value) {
    m_DocInput = std::move(value);
    MirrorString(Core(), &SmtpCore::m_DocInput, m_DocInput);
}

void Smtp::SetDocInFileName(OptionalString value) {
    m_DocInFileName = std::move(value);
    MirrorString(Core(), &SmtpCore::m_DocInFileName, m_DocInFileName);
}

void Smtp::SetBodyContentType(BodyContentTypeValues value) {
    m_BodyContentType = value;
    MirrorValue(Core(), &SmtpCore::m_BodyContentType, value);
}

void Smtp::SetContentType(OptionalString value) {
    m_ContentType = std::move(value);
    MirrorString(Core(), &SmtpCore::m_ContentType, m_ContentType);
}

void Smtp::SetContentTransferEncoding(ContentTransferEncodingValues value) {
    m_ContentTransferEncoding = value;
    MirrorValue(Core(), &SmtpCore::m_ContentTransferEncoding, value);
}

void Smtp::SetContentDescription(OptionalString value) {
    m_ContentDescription = std::move(value);
    MirrorString(Core(), &SmtpCore::m_ContentDescription, m_ContentDescription);
}

void Smtp::SetFileNameEncoding(FnEncodingValues value) {
    m_FileNameEncoding = value;
    MirrorValue(Core(), &SmtpCore::m_FileNameEncoding, value);
}

void Smtp::SetCharConvOpt(HankakuKanaConversionValues value) {
    m_CharConvOpt = value;
    MirrorValue(Core(), &SmtpCore::m_CharConvOpt, value);
}

void Smtp::SetMessagePartial(MessagePartialValues value) {
    m_MessagePartial = value;
    MirrorValue(Core(), &SmtpCore::m_MessagePartial, value);
}

void Smtp::SetPartCount(int16_t value) {
    m_sPartCount = value;
    MirrorValue(Core(), &SmtpCore::m_sPartCount, value);
}

void Smtp::SetIncludeDate(bool value) {
    m_bIncludeDate = value;
    MirrorValue(Core(), &SmtpCore::m_bIncludeDate, value ? 1 : 0);
}

void Smtp::SetIncludeMessageId(bool value) {
    m_bIncludeMessageId = value;
    MirrorValue(Core(), &SmtpCore::m_bIncludeMessageId, value ? 1 : 0);
}

// ---- Delivery status notifications -------------------------------------------------

void Smtp::SetDeliveryStatusNotify(DeliveryStatusNotifyValues value) {
    m_DeliveryStatusNotify = value;
    MirrorValue(Core(), &SmtpCore::m_DeliveryStatusNotify, value);
}

void Smtp::SetNotifyType(NotifyTypeValues value) {
    m_NotifyType = value;
    MirrorValue(Core(), &SmtpCore::m_NotifyType, value);
}

void Smtp::SetEnvelopeID(OptionalString value) {
    m_EnvelopeID = std::move(value);
    MirrorString(Core(), &SmtpCore::m_EnvelopeID, m_EnvelopeID);
}

// ---- Authentication ---------------------------------------------------------------

void Smtp::SetSmtpAuthType(SmtpAuthTypeValues value) {
    m_SmtpAuthType = value;
    MirrorValue(Core(), &SmtpCore::m_SmtpAuthType, value);
}

void Smtp::SetUserID(OptionalString value) {
    m_UserID = std::move(value);
    MirrorString(Core(), &SmtpCore::m_UserID, m_UserID);
}

void Smtp::SetPassword(OptionalString value) {
    m_Password = std::move(value);
    MirrorString(Core(), &SmtpCore::m_Password, m_Password);
}

// ---- Diagnostics --------------------------------------------------------------------

void Smtp::SetShowErrorMessage(ShowErrorMessageValues value) {
    m_ShowErrorMessage = value;
    MirrorValue(Core(), &SmtpCore::m_ShowErrorMessage, value);
}

void Smtp::SetTraceOption(TraceOptionValues value) {
    m_TraceOption = value;
    MirrorValue(Core(), &SmtpCore::m_TraceOption, value);
}

void Smtp::SetTraceFileName(OptionalString value) {
    m_TraceFileName = std::move(value);
    MirrorString(Core(), &SmtpCore::m_TraceFileName, m_TraceFileName);
}

int32_t Smtp::LastSockError() const {
    return Core() != nullptr ? Core()->m_dwLastSockError : 0;
}

int32_t Smtp::LastOSError() const {
    return Core() != nullptr ? Core()->m_dwLastOSError : 0;
}

// ---- Session ------------------------------------------------------------------------

int16_t Smtp::Connect() {
    return Core() != nullptr ? Core()->Connect() : RefuseWithoutEngine();
}

int16_t Smtp::Noop() {
    return Core() != nullptr ? Core()->Noop() : RefuseWithoutEngine();
}

int16_t Smtp::Quit() {
    return Core() != nullptr ? Core()->Quit() : RefuseWithoutEngine();
}

int16_t Smtp::Disconnect() {
    return Core() != nullptr ? Core()->Disconnect() : 0;
}

bool Smtp::IsConnected() const {
    return Core() != nullptr && Core()->IsConnected();
}

// ---- Sending ------------------------------------------------------------------------
// The attachment methods are in SmtpPartMethods.cpp, SendMail in SmtpSendMail.cpp.

int16_t Smtp::SendMessage() {
    return Core() != nullptr ? Core()->SendMessage() : RefuseWithoutEngine();
}

}  // namespace Korvel
