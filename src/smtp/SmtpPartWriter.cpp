// Writing the data of a pending part inside DATA: every stored line goes through
// the DATA writer, which dot-stuffs it and adds CR LF (RFC 5321 section 4.5.2), so
// a quoted-printable or text line that begins with "." keeps its dot and a line
// that is a lone "." never ends the message. Stored lines never hold CR or LF
// (Base64 and quoted-printable have none, text lines are cut at them), so they go
// through the writer's piece path.
#include "smtp/SmtpCore.h"
#include "smtp/SmtpPartBuffer.h"

namespace Korvel {

int32_t SmtpCore::WritePartData(int slot) {
    if (slot < 0 || slot >= kSmtpMaxParts) {
        return 1;
    }
    const auto index = static_cast<size_t>(slot);
    PartDataLines lines(m_pPartData[index].get(), m_PartDataLength[index]);
    std::string_view line;
    while (lines.Next(line)) {
        if (WriteDataPiece(line) == 0) {
            return 0;
        }
    }
    return 1;
}

}  // namespace Korvel
