// The compiled-in message table, read the way a string-resource loader reads it.
#pragma once

namespace Korvel::Platform {

/// Copies message `id` in CP932 into `buffer` (room for `bufferSize` bytes including
/// the terminating zero), cut to bufferSize - 1 bytes. Returns the number of bytes
/// copied, 0 when the table has no such entry (the buffer then holds the empty text).
int LoadMessageText(unsigned id, char* buffer, int bufferSize);

}  // namespace Korvel::Platform
