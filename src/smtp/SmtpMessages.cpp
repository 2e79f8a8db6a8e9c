// The SMTP engine's message boxes and trace entries, decided by its own settings
// (ShowErrorMessage, TraceOption, TraceFileName).
#include "foundation/StatusMessages.h"
#include "foundation/Trace.h"
#include "smtp/SmtpCore.h"

namespace Korvel {

void SmtpCore::ErrorMessage(int32_t MessageID, int32_t ErrorCode, int32_t MsgBoxIcon,
                            const char* pMsg) {
    if (CancelRequested()) {
        return;  // the host stopped the call: no failure to tell it about
    }
    StatusMessages::ShowEngineMessage(m_ShowErrorMessage, MessageID, ErrorCode, MsgBoxIcon, pMsg);
}

void SmtpCore::TraceOut(std::string_view text) {
    WriteTraceEntry(Hooks(), m_TraceOption, m_TraceFileName, text);
}

}  // namespace Korvel
