// Host hooks: how the library shows messages and lets the host's event loop run
// while a call blocks.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include <korvel/Export.h>

namespace Korvel {

/// Receives the text of a message the library shows (UTF-8, line breaks as CR LF)
/// and the message-box style the engine asked for: 48 (OK button, exclamation
/// icon) from Smtp and Pop3, 0x2000 (OK button, task-modal) from Imap4. The
/// operation that shows the message waits until the handler returns. The handler
/// is process-wide and is called on the thread that runs the operation.
using MessageBoxHandler = std::function<void(const std::string& textUtf8, int32_t style)>;
/// Installs `handler` for the whole process (safe while other threads show
/// messages). Installing an empty handler restores the default, which writes the
/// text to standard error as one line (each line break becomes a blank) and does
/// not wait.
KORVEL_API void SetMessageBoxHandler(MessageBoxHandler handler);

/// The host's event queue, pumped by the engines while `PumpMessage` is on:
/// `hasMessage` answers whether a message is waiting, `dispatchOne` removes and
/// dispatches one. A pump with either function empty turns pumping off (the default).
/// Both are called on the thread that runs the engine operation; from there the
/// host must not start another operation on the same component.
struct MessagePump {
    std::function<bool()> hasMessage{};
    std::function<void()> dispatchOne{};
};
/// Installs `pump` for the whole process (safe while other threads pump).
KORVEL_API void SetMessagePump(MessagePump pump);

}  // namespace Korvel
