// The last-error fields every engine keeps beside its status.
#pragma once

#include <cstdint>

#include "foundation/CString.h"

namespace Korvel {

/// Detail a failed operation leaves for the read-only properties LastOSError and
/// LastErrorText. Neither field is cleared when an operation starts or succeeds;
/// each keeps its value until a later failure sets it again. (The third field,
/// m_dwLastSockError, is part of the transport, which sets it.)
struct LastErrorFields {
    /// errno of the last file that could not be opened (ENOENT 2, EACCES 13,
    /// ENOSPC 28, ...); 0 until the first such failure.
    int32_t m_dwLastOSError = 0;
    /// POP3: the last reply line that began with "-", without its CR LF. IMAP: the
    /// text of the last tagged BAD, NG or NO completion, from that word to the end
    /// of the line. Empty at first.
    CString m_LastErrorText;

    /// Records the error number of a file that could not be opened.
    void RecordFileError(int error) { m_dwLastOSError = static_cast<int32_t>(error); }
};

}  // namespace Korvel
