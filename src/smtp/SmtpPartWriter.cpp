// Writing the data of a pending part inside DATA: every stored line goes through
// the DATA writer, which dot-stuffs it and adds CR LF (RFC 5321 section 4.5.2), so
// a quoted-printable or text line that begins with "." keeps its dot and a line
// that is a lone "." never ends the message. Stored lines never hold CR or LF
// (Base64 and quoted-printable have none, text lines are cut at them), so they go
// through the writer's piece path. A part added from a file is read from
// its file and encoded as it goes (PartDataSource); a file that fails then ends
// the session without a "." (FailPartRead), so that no cut message is delivered.
#include "smtp/SmtpCore.h"
#include "smtp/SmtpPartSource.h"
#include "smtp/SmtpStatus.h"

namespace Korvel {

int16_t SmtpCore::WritePartData(int slot) {
    if (slot < 0 || slot >= kSmtpMaxParts) {
        return 0;
    }
    PartDataSource lines(*this, slot);
    std::string_view line;
    while (lines.Next(line)) {
        if (WriteDataPiece(line) == 0) {
            return SmtpStatus::kSendFailed;
        }
    }
    return lines.ReadError() != 0 ? FailPartRead(lines.ReadError()) : 0;
}

int16_t SmtpCore::FailPartRead(int error) {
    m_dwLastOSError = error;
    ErrorMessage(SmtpStatus::kFileError, error);
    return AbandonMailData(SmtpStatus::kFileError);
}

}  // namespace Korvel
