// Host hooks: how the library shows messages and lets the host's event loop run
// while a call blocks; the language of the messages, and their texts by number.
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

/// The language of the message texts.
enum MessageLanguageValues : int32_t {
    tkLanguageJapanese = 0,  ///< the default: "PE1141 メッセージ番号に誤りがあります。"
    tkLanguageEnglish = 1,  ///< "PE1141 The message number is wrong."
};
/// Chooses the language of every message text the library shows or returns, for
/// the whole process; Japanese until it is called. Any value other than
/// tkLanguageEnglish chooses Japanese. The setting is atomic: it may be changed at
/// any time, and a message being shown on another thread at that moment comes in
/// one language or the other. Set it once, before the components are used.
KORVEL_API void SetMessageLanguage(MessageLanguageValues language);
/// The language SetMessageLanguage chose (tkLanguageJapanese by default).
KORVEL_API MessageLanguageValues MessageLanguage();

/// The message text of status `status` in the current language (UTF-8, line
/// breaks as CR LF), as the message-box hook would be given it: a "%d" in the text
/// shows `number`, a "%s" shows `text`. The empty text for 0 (success) and for a
/// number the message table has no entry for; every status a method returns has
/// one.
KORVEL_API std::string MessageText(int32_t status, int32_t number = 0,
                                   const std::string& text = {});

/// What a LastSockError value means, in the current language: "connection
/// refused" for 10061 (the Windows Sockets numbers every component reports),
/// "timed out" for -1 (a time-out of the library's own), "" for 0; a number
/// without a name of its own is described as "socket error N".
KORVEL_API std::string SocketErrorText(int32_t lastSockError);

}  // namespace Korvel
