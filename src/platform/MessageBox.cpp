// The message-box hook: the host's handler, or one line on standard error.
#include "platform/MessageBox.h"

#include <cstdio>
#include <mutex>
#include <string>
#include <utility>

#include <korvel/Platform.h>

#include "platform/CodePage.h"

namespace Korvel {
namespace {

std::mutex g_handlerMutex;
MessageBoxHandler g_handler;

/// The handler in force, copied under the lock so that it may be replaced while
/// another thread shows a box.
MessageBoxHandler CurrentHandler() {
    const std::lock_guard<std::mutex> lock(g_handlerMutex);
    return g_handler;
}

/// The text as one line: each CR LF, CR or LF becomes a single blank.
std::string AsOneLine(const std::string& text) {
    std::string line;
    line.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\r' || text[i] == '\n') {
            if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') {
                ++i;
            }
            line += ' ';
        } else {
            line += text[i];
        }
    }
    return line;
}

}  // namespace

void SetMessageBoxHandler(MessageBoxHandler handler) {
    const std::lock_guard<std::mutex> lock(g_handlerMutex);
    g_handler = std::move(handler);
}

namespace Platform {

void ShowMessageBox(const char* text, int32_t style) {
    if (text == nullptr) {
        return;
    }
    const std::string utf8 = SanitizedUtf8(text, '?');
    if (const MessageBoxHandler handler = CurrentHandler()) {
        handler(utf8, style);
        return;
    }
    std::fprintf(stderr, "%s\n", AsOneLine(utf8).c_str());
}

}  // namespace Platform
}  // namespace Korvel
