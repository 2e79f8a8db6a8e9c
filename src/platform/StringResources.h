// The compiled-in message table, read the way a string-resource loader reads it,
// in the message language the process chose (Japanese unless SetMessageLanguage
// said otherwise).
#pragma once

#include <korvel/Platform.h>

#include <span>

namespace Korvel::Platform {

/// One entry of the message table as stored: the number and its UTF-8 texts.
struct MessageEntry {
    unsigned id;
    const char* textUtf8;     // Japanese, the default
    const char* englishUtf8;  // English
};

/// Copies message `id` in CP932, in the current message language, into `buffer`
/// (room for `bufferSize` bytes including the terminating zero), cut to
/// bufferSize - 1 bytes. Returns the number of bytes copied, 0 when the table has
/// no such entry (the buffer then holds the empty text). A cut never splits a
/// double-byte character. A null buffer or a size below 1 copies nothing and
/// returns 0.
int LoadMessageText(unsigned id, char* buffer, int bufferSize);

/// The UTF-8 text of `entry` in `language`.
const char* TextIn(const MessageEntry& entry, MessageLanguageValues language);

/// Every entry of the table in ascending order of number.
std::span<const MessageEntry> MessageTable();

}  // namespace Korvel::Platform
