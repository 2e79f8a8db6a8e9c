// The engines' view of the message box installed with SetMessageBoxHandler.
#pragma once

#include <cstdint>

namespace Korvel::Platform {

/// Message-box style values the engines pass.
inline constexpr int32_t kMessageBoxOk = 0x0000;
inline constexpr int32_t kMessageBoxIconExclamation = 0x0030;
inline constexpr int32_t kMessageBoxTaskModal = 0x2000;

/// Shows the zero-terminated CP932 `text` with `style` through the host's handler
/// (the text converted to UTF-8), or as one line on standard error when none is
/// installed. Returns when the handler returns. A null text shows nothing.
void ShowMessageBox(const char* text, int32_t style);

}  // namespace Korvel::Platform
