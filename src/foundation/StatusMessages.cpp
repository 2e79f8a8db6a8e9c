// Loading, formatting and showing the messages of status numbers.
#include "foundation/StatusMessages.h"

#include <cstring>
#include <string>
#include <string_view>

#include <korvel/Platform.h>
#include <korvel/Values.h>

#include "platform/Format.h"
#include "platform/MessageBox.h"
#include "platform/StringResources.h"
#include "platform/TextCut.h"

namespace Korvel {
namespace {

/// The socket steps of IMAP whose texts show the last socket error.
constexpr int32_t kFirstImapSocketMessage = 2004;
constexpr int32_t kLastImapSocketMessage = 2010;

/// Appends `piece` to `out`, a text of `length` bytes in a buffer of
/// out.size() bytes, as far as it fits on a character boundary.
void AppendBounded(std::span<char> out, size_t& length, std::string_view piece) {
    const size_t room = out.size() - 1 - length;
    const size_t taken = Platform::CharacterBoundaryAtOrBefore(piece, room);
    std::memcpy(out.data() + length, piece.data(), taken);
    length += taken;
}

/// True when the text at `p` is a placeholder ("%d" or "%s").
bool IsPlaceholder(const char* p) {
    return p[0] == '%' && (p[1] == 'd' || p[1] == 's');
}

}  // namespace

int StatusMessages::LoadText(int32_t id, std::span<char> buffer) {
    if (buffer.empty()) {
        return 0;
    }
    buffer[0] = '\0';
    if (id == 0) {
        return 0;
    }
    if (id > 0) {
        const int loaded = Platform::LoadMessageText(static_cast<unsigned>(id), buffer.data(),
                                                     static_cast<int>(buffer.size()));
        if (loaded > 0) {
            return loaded;
        }
    }
    return Platform::FormatBounded(buffer, "Status %d: no message text for this number.", id);
}

int StatusMessages::FormatText(const char* text, MessageArgument argument, std::span<char> buffer) {
    if (buffer.empty()) {
        return 0;
    }
    size_t length = 0;
    if (text != nullptr) {
        std::array<char, 16> number{};
        Platform::FormatBounded(number, "%d", argument.number);
        const char* rest = text;
        while (*rest != '\0' && length < buffer.size() - 1) {
            const char* p = rest;
            while (*p != '\0' && !IsPlaceholder(p)) {
                ++p;
            }
            AppendBounded(buffer, length, std::string_view(rest, static_cast<size_t>(p - rest)));
            if (*p == '\0') {
                break;
            }
            if (p[1] == 'd') {
                AppendBounded(buffer, length, number.data());
            } else if (argument.text != nullptr) {
                AppendBounded(buffer, length, argument.text);
            }
            rest = p + 2;
        }
    }
    buffer[length] = '\0';
    return static_cast<int>(length);
}

MessageBuffer StatusMessages::EngineText(int32_t messageId, int32_t errorCode, const char* pMsg) {
    MessageBuffer text{};
    LoadText(messageId, text);
    MessageBuffer shown{};
    FormatText(text.data(), {.number = errorCode, .text = pMsg}, shown);
    return shown;
}

void StatusMessages::ShowEngineMessage(int32_t showErrorMessage, int32_t messageId,
                                       int32_t errorCode, int32_t msgBoxIcon, const char* pMsg) {
    if (showErrorMessage == 0 || messageId == 0) {
        return;
    }
    const MessageBuffer shown = EngineText(messageId, errorCode, pMsg);
    Platform::ShowMessageBox(shown.data(), kMsgBoxOk | msgBoxIcon);
}

ImapMessageBuffer StatusMessages::ImapText(int32_t id, std::optional<int32_t> argument,
                                           int32_t lastSockError) {
    const bool socketStep = id >= kFirstImapSocketMessage && id <= kLastImapSocketMessage;
    const int32_t number = argument.value_or(socketStep ? lastSockError : 0);
    ImapMessageBuffer text{};
    LoadText(id, text);
    ImapMessageBuffer shown{};
    FormatText(text.data(), {.number = number, .text = nullptr}, shown);
    return shown;
}

void StatusMessages::ShowImapMessage(int32_t showErrorMessage, int32_t id,
                                     std::optional<int32_t> argument, int32_t lastSockError) {
    if (showErrorMessage != tkErrorMessageOn || id == 0) {
        return;
    }
    const ImapMessageBuffer shown = ImapText(id, argument, lastSockError);
    Platform::ShowMessageBox(shown.data(), kMsgBoxOk | kMsgBoxTaskModal);
}

std::string MessageText(int32_t status, int32_t number, const std::string& text) {
    MessageBuffer stored{};
    if (status <= 0 || Platform::LoadMessageText(static_cast<unsigned>(status), stored.data(),
                                                 static_cast<int>(stored.size())) == 0) {
        return {};
    }
    MessageBuffer shown{};
    StatusMessages::FormatText(stored.data(), {.number = number, .text = text.c_str()}, shown);
    return std::string(shown.data());
}

}  // namespace Korvel
