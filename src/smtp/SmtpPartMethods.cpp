// The attachment methods of the Smtp component: each converts its strings to the
// engine's CP932 text and forwards to the engine operation of the same name,
// returning its status unchanged.
#include <korvel/Smtp.h>

#include <optional>

#include "foundation/HostString.h"
#include "smtp/SmtpCore.h"

namespace Korvel {

namespace {

/// The engine text of a host string, or nothing for an absent one.
std::optional<CString> EngineText(const std::optional<std::string>& value) {
    if (!value) {
        return std::nullopt;
    }
    CString text;
    HostString::ToCString(value, text);
    return text;
}

/// The engine text of a host string; an absent one gives the empty text.
CString EngineTextOrEmpty(const std::optional<std::string>& value) {
    return EngineText(value).value_or(CString());
}

}  // namespace

int16_t Smtp::SendMultiMessage(int16_t& pPartNumber, const OptionalString& ContType,
                               const OptionalString& ContEncode) {
    SmtpCore* core = Core();
    if (core == nullptr) {
        return RefuseWithoutEngine();
    }
    const std::optional<CString> type = EngineText(ContType);
    const std::optional<CString> encoding = EngineText(ContEncode);
    int16_t number = pPartNumber;
    const int16_t status =
        core->SendMultiMessage(number, type ? &*type : nullptr, encoding ? &*encoding : nullptr);
    pPartNumber = number;
    return status;
}

int16_t Smtp::AttachImage(const OptionalString& fileName, const OptionalString& contentID) {
    SmtpCore* core = Core();
    return core != nullptr
               ? core->AttachImage(EngineTextOrEmpty(fileName), EngineTextOrEmpty(contentID))
               : RefuseWithoutEngine();
}

int16_t Smtp::CancelMultiMessage(int16_t partNumber) {
    SmtpCore* core = Core();
    return core != nullptr ? core->CancelMultiMessage(partNumber) : RefuseWithoutEngine();
}

int16_t Smtp::CancelAllMessage() {
    SmtpCore* core = Core();
    return core != nullptr ? core->CancelAllMessage() : RefuseWithoutEngine();
}

}  // namespace Korvel
