// Host hooks: how the library shows messages and lets the host's event loop run
// while a call blocks.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace Korvel {

/// Receives the text of a message the library shows (UTF-8) and the message-box
/// style the engine asked for. Installing an empty handler restores the default,
/// which writes the text to standard error as one line.
using MessageBoxHandler = std::function<void(const std::string& textUtf8, int32_t style)>;
void SetMessageBoxHandler(MessageBoxHandler handler);

/// The host's event queue, pumped by the engines while `PumpMessage` is on:
/// `hasMessage` answers whether a message is waiting, `dispatchOne` removes and
/// dispatches one. A pump with either function empty turns pumping off (the default).
struct MessagePump {
    std::function<bool()> hasMessage;
    std::function<void()> dispatchOne;
};
void SetMessagePump(MessagePump pump);

}  // namespace Korvel
