// The attachment methods of the Smtp component: each converts its strings to the
// engine's CP932 text and forwards to the engine operation of the same name,
// returning its status unchanged.
#include <korvel/Smtp.h>

#include <new>

#include <optional>

#include "foundation/HostString.h"
#include "smtp/SmtpCore.h"
#include "smtp/SmtpStatus.h"

namespace Korvel {

namespace {

/// The engine text of a host string, or nothing for an absent one. `fits` turns
/// false when the text is too long for engine text.
std::optional<CString> EngineText(const std::optional<std::string>& value, bool& fits) {
    if (!value) {
        return std::nullopt;
    }
    CString text;
    fits = HostString::ToCString(value, text) && fits;
    return text;
}

/// The engine text of a host string; an absent one gives the empty text.
CString EngineTextOrEmpty(const std::optional<std::string>& value, bool& fits) {
    return EngineText(value, fits).value_or(CString());
}

/// 200, shown, for an argument too long for engine text.
int16_t RefuseOversizedArgument(SmtpCore& core) {
    core.ErrorMessage(SmtpStatus::kNoMemory, 0);
    return SmtpStatus::kNoMemory;
}

}  // namespace

int16_t Smtp::SendMultiMessage(int16_t& pPartNumber, const OptionalString& ContType,
                               const OptionalString& ContEncode) try {
    SmtpCore* core = Core();
    if (core == nullptr) {
        return RefuseWithoutEngine();
    }
    bool fits = true;
    const std::optional<CString> type = EngineText(ContType, fits);
    const std::optional<CString> encoding = EngineText(ContEncode, fits);
    if (!fits) {
        return RefuseOversizedArgument(*core);
    }
    int16_t number = pPartNumber;
    const int16_t status =
        core->SendMultiMessage(number, type ? &*type : nullptr, encoding ? &*encoding : nullptr);
    pPartNumber = number;
    return status;
} catch (const std::bad_alloc&) {
    return SmtpAfterNoMemory(Core());
}

int16_t Smtp::AttachImage(const OptionalString& fileName, const OptionalString& contentID) try {
    SmtpCore* core = Core();
    if (core == nullptr) {
        return RefuseWithoutEngine();
    }
    bool fits = true;
    const CString name = EngineTextOrEmpty(fileName, fits);
    const CString id = EngineTextOrEmpty(contentID, fits);
    if (!fits) {
        return RefuseOversizedArgument(*core);
    }
    return core->AttachImage(name, id, fileName ? std::string_view(*fileName) : std::string_view());
} catch (const std::bad_alloc&) {
    return SmtpAfterNoMemory(Core());
}

int16_t Smtp::CancelMultiMessage(int16_t partNumber) try {
    SmtpCore* core = Core();
    return core != nullptr ? core->CancelMultiMessage(partNumber) : RefuseWithoutEngine();
} catch (const std::bad_alloc&) {
    return SmtpAfterNoMemory(Core());
}

int16_t Smtp::CancelAllMessage() try {
    SmtpCore* core = Core();
    return core != nullptr ? core->CancelAllMessage() : RefuseWithoutEngine();
} catch (const std::bad_alloc&) {
    return SmtpAfterNoMemory(Core());
}

}  // namespace Korvel
