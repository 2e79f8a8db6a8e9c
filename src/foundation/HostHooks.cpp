// HostHooks: cancellation across threads, throttled progress, log entries and the
// last reply.
#include "foundation/HostHooks.h"

namespace Korvel {

void HostHooks::Cancel() {
    m_cancel.store(true);
    m_wake.Raise();
    const std::lock_guard<std::mutex> lock(m_socketMutex);
    if (m_socket != Platform::kNoSocket) {
        Platform::ShutdownSocket(m_socket);
    }
}

void HostHooks::WatchSocket(Platform::SocketHandle socket) {
    const std::lock_guard<std::mutex> lock(m_socketMutex);
    m_socket = socket;
}

void HostHooks::BeginTransfer(TransferOperation operation, uint64_t expected) {
    if (!m_progress) {
        return;
    }
    m_inTransfer = true;
    m_state = TransferProgress{operation, 0, expected, false};
    Report();
}

void HostHooks::EndTransfer() {
    if (!m_inTransfer) {
        return;
    }
    m_inTransfer = false;
    m_state.finished = true;
    m_progress(m_state);
}

void HostHooks::ReportWhenDue() {
    if (std::chrono::steady_clock::now() - m_lastReport >= kProgressInterval) {
        Report();
    }
}

void HostHooks::Report() {
    m_lastReport = std::chrono::steady_clock::now();
    m_progress(m_state);
}

void HostHooks::Log(LogKind kind, std::string_view text) {
    if (m_log) {
        m_log(LogEntry{kind, std::chrono::system_clock::now(), text});
    }
}

void HostHooks::RecordReply(std::string_view code, std::string_view text) {
    m_lastReply.code.assign(code);
    m_lastReply.text.assign(text);
}

}  // namespace Korvel
