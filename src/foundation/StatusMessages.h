// Status numbers and their messages: loading a text from the message table,
// filling in its placeholder, and showing it the way each engine does.
//
// SMTP and POP3 (their ErrorMessage): 768-byte buffers, shown for any nonzero
// ShowErrorMessage, OK button and the icon the caller passes (always the
// exclamation mark, 48). IMAP (its Err): 192-byte buffers, shown only when
// ShowErrorMessage is exactly 1, OK button, no icon, task-modal (0x2000).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

namespace Korvel {

/// The text buffers of SMTP and POP3 message display: 767 bytes and a zero, so
/// that every text the 511 bytes of Shift-JIS of old held fits in UTF-8 (a
/// character of two Shift-JIS bytes takes at most three).
inline constexpr size_t kMessageBufferSize = 768;
/// The text buffers of IMAP message display: 191 bytes and a zero, the UTF-8
/// room of the 127 Shift-JIS bytes the IMAP engine has always shown.
inline constexpr size_t kImapMessageBufferSize = 192;

/// Message-box styles the engines pass.
inline constexpr int32_t kMsgBoxOk = 0x0000;
inline constexpr int32_t kMsgBoxIconExclamation = 0x0030;
inline constexpr int32_t kMsgBoxTaskModal = 0x2000;

using MessageBuffer = std::array<char, kMessageBufferSize>;
using ImapMessageBuffer = std::array<char, kImapMessageBufferSize>;

/// What a message text's placeholder shows: "%d" the number, "%s" the text (the
/// empty text when it is null). Any other "%" is kept as it stands.
struct MessageArgument {
    int32_t number = 0;
    const char* text = nullptr;
};

class StatusMessages {
  public:
    StatusMessages() = delete;

    /// Loads the CP932 text of message `id` into `buffer`, cut to its size less one
    /// byte on a character boundary, and returns the bytes stored.
    /// - A number of the table gives its text.
    /// - 0 (success) has no message: the empty text, 0 returned.
    /// - Any other number gives "Status <id>: no message text for this number."
    ///   (<id> in decimal, negative numbers with their sign).
    static int LoadText(int32_t id, std::span<char> buffer);

    /// Fills the placeholder of the CP932 `text` with `argument` into `buffer`, cut
    /// to its size less one byte on a character boundary; returns the bytes stored.
    static int FormatText(const char* text, MessageArgument argument, std::span<char> buffer);

    /// The text the SMTP and POP3 ErrorMessage shows for `messageId`: "%d" shows
    /// `errorCode`, "%s" (message 181) shows `pMsg`.
    static MessageBuffer EngineText(int32_t messageId, int32_t errorCode, const char* pMsg);

    /// SmtpCore::ErrorMessage and Pop3Core::ErrorMessage: when `showErrorMessage`
    /// is nonzero, shows EngineText(...) in a message box with `msgBoxIcon` (an OK
    /// box; no owner, no caption) and returns when the host's handler returns.
    /// Status 0 shows nothing.
    static void ShowEngineMessage(int32_t showErrorMessage, int32_t messageId, int32_t errorCode,
                                  int32_t msgBoxIcon, const char* pMsg = nullptr);

    /// The text Imap4Core::Err shows for `id`. Without an argument a "%d" shows
    /// `lastSockError` for 2004 to 2010 (the socket steps) and 0 for every other
    /// number.
    static ImapMessageBuffer ImapText(int32_t id, std::optional<int32_t> argument,
                                      int32_t lastSockError);

    /// Imap4Core::Err: when `showErrorMessage` is exactly tkErrorMessageOn (1),
    /// shows ImapText(...) in a task-modal OK box without an icon. Status 0 shows
    /// nothing.
    static void ShowImapMessage(int32_t showErrorMessage, int32_t id,
                                std::optional<int32_t> argument, int32_t lastSockError);
};

}  // namespace Korvel
