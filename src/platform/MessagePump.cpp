// The message-pump hook: the host's event queue, or none.
#include "platform/MessagePump.h"

#include <mutex>
#include <utility>

#include <korvel/Platform.h>

namespace Korvel {
namespace {

std::mutex g_pumpMutex;
MessagePump g_pump;

MessagePump CurrentPump() {
    const std::lock_guard<std::mutex> lock(g_pumpMutex);
    return g_pump;
}

}  // namespace

void SetMessagePump(MessagePump pump) {
    const std::lock_guard<std::mutex> lock(g_pumpMutex);
    g_pump = std::move(pump);
}

namespace Platform {

bool DispatchOneMessage() {
    const MessagePump pump = CurrentPump();
    if (!pump.hasMessage || !pump.dispatchOne || !pump.hasMessage()) {
        return false;
    }
    pump.dispatchOne();
    return true;
}

}  // namespace Platform
}  // namespace Korvel
