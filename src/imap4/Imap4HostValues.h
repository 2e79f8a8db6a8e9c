// What the Imap4 component's methods (Imap4.cpp, Imap4MessageMethods.cpp) do with
// host values before the engine sees them: the engine-text copy, the zero-byte
// check, and the refusal once the engine is gone (2009, shown, nothing sent).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <korvel/Values.h>

#include "foundation/CString.h"
#include "foundation/HostString.h"
#include "foundation/StatusMessages.h"
#include "imap4/Imap4Status.h"

namespace Korvel {

/// `text` as engine text (UTF-8; bytes that are not well-formed UTF-8 become "?").
inline CString EngineText(std::string_view text) {
    CString converted;
    HostString::ToCString(std::string(text), converted);
    return converted;
}

inline CString EngineText(const std::optional<std::string>& text) {
    CString converted;
    HostString::ToCString(text, converted);
    return converted;
}

/// Bytes the host hands on as data rather than text (a message to append, text it
/// received in another charset): kept as they are, where host text would lose
/// the bytes that are not UTF-8 to "?".
inline CString HostData(std::string_view bytes) {
    return {bytes.data(), static_cast<int>(bytes.size())};
}

/// A host value with a zero byte: the engine's C text would end there,
/// so the command would name something else than the host asked for.
inline bool HoldsZeroByte(std::string_view value) {
    return value.find('\0') != std::string_view::npos;
}

inline bool HoldsZeroByte(const std::optional<std::string>& value) {
    return value && HoldsZeroByte(std::string_view(*value));
}

template <typename... Values>
bool AnyHoldsZeroByte(const Values&... values) {
    return (HoldsZeroByte(values) || ...);
}

/// What a method returns once the engine is gone: 2009, nothing sent.
inline int16_t RefuseWithoutEngine(ShowErrorMessageValues show) {
    StatusMessages::ShowImapMessage(show, Imap4Status::kSendFailed, std::nullopt, 0);
    return Imap4Status::kSendFailed;
}

}  // namespace Korvel

/// In an Imap4 method: returns 2009 (shown) when the component has been disposed.
#define KORVEL_IMAP4_ENGINE_OR_REFUSE()                     \
    do {                                                    \
        if (Core() == nullptr) {                            \
            return RefuseWithoutEngine(m_ShowErrorMessage); \
        }                                                   \
    } while (false)

/// In an Imap4 method: returns `status` (shown, nothing sent) when one of the host
/// values holds a zero byte.
#define KORVEL_IMAP4_REFUSE_ZERO_BYTES(status, ...)                                       \
    do {                                                                                  \
        if (AnyHoldsZeroByte(__VA_ARGS__)) {                                              \
            StatusMessages::ShowImapMessage(m_ShowErrorMessage, status, std::nullopt, 0); \
            return status;                                                                \
        }                                                                                 \
    } while (false)
