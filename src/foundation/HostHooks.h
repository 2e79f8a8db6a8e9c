// HostHooks: what a host program has around each call of a component, kept in one
// place that Smtp, Pop3 and Imap4 share through their Component base: the
// progress and log handlers, the cancellation request, and the server's last
// reply. The transport feeds it (bytes moved, connects and closes, the socket a
// cancellation must wake); the engines feed it their trace entries and replies.
//
// Cancellation works from any thread: Cancel() raises a flag, makes the wake
// descriptor readable (for the connection attempts of a connect, which wait on
// sockets of their own) and shuts down the socket that is being watched
// (WatchSocket), which wakes at once every wait of
// the owning thread on it (poll in a connect, a TLS handshake, a read or a
// write: each then fails) and lets no further byte go out. Shutting down rather
// than signalling the waits leaves the platform's poll loops as they are, and a
// write that ends that way never completes a message: the server sees the end
// of the stream where the rest of the message or its final "." would have come.
// The owning thread checks the flag before each blocking step (CancelRequested),
// so that a request made between two steps, or before the socket exists, is not
// lost.
//
// Everything else is for the thread that runs the component's operations.
#pragma once

#include <korvel/Session.h>

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string_view>

#include "platform/Socket.h"
#include "platform/WakeSignal.h"

namespace Korvel {

class HostHooks {
  public:
    /// Reports at most this often while a transfer goes.
    static constexpr std::chrono::milliseconds kProgressInterval{200};

    // ---- Handlers (owner thread) ---------------------------------------------

    void SetProgressHandler(ProgressHandler handler) { m_progress = std::move(handler); }
    void SetLogHandler(LogHandler handler) { m_log = std::move(handler); }

    // ---- Cancellation ----------------------------------------------------------

    /// Any thread: asks the operation under way (or, when none runs, the next one
    /// that waits on the network) to stop, and wakes it.
    void Cancel();
    /// A cancellation has been asked for and not yet taken.
    bool CancelRequested() const { return m_cancel.load(); }
    /// Takes the request: the next operation runs undisturbed.
    void ClearCancel() {
        m_cancel.store(false);
        m_wake.Clear();
    }
    /// Readable while a cancellation is asked for: for the waits that are on no
    /// watched socket (the connection attempts of a connect). -1 when none.
    int WakeDescriptor() const { return m_wake.Descriptor(); }

    /// Owner thread: the socket Cancel shuts down (kNoSocket: none). Set it right
    /// after the socket is created and check CancelRequested after that; clear it
    /// before the socket is closed, so that Cancel never touches a descriptor
    /// number that has been reused.
    void WatchSocket(Platform::SocketHandle socket);

    // ---- Progress (owner thread) -----------------------------------------------

    /// Starts the report of one transfer (the first report, done 0, goes at once).
    void BeginTransfer(TransferOperation operation, uint64_t expected);
    /// Counts bytes the transport moved; reports when the interval has passed.
    void CountBytes(std::size_t bytes) {
        if (m_inTransfer) {
            m_state.done += bytes;
            ReportWhenDue();
        }
    }
    /// Ends the transfer with its final report (nothing when none was begun).
    void EndTransfer();

    // ---- Log (owner thread) ----------------------------------------------------

    /// A handler is set.
    bool Logs() const { return static_cast<bool>(m_log); }
    void Log(LogKind kind, std::string_view text);
    /// The kind the next protocol entry gets: the transport sets it before each
    /// trace entry it asks its engine for; the engine's own entries (the lone
    /// line end after a command) follow the entry before them.
    void SetEntryKind(LogKind kind) { m_entryKind = kind; }
    LogKind EntryKind() const { return m_entryKind; }

    // ---- The server's last reply (owner thread) --------------------------------

    void RecordReply(std::string_view code, std::string_view text);
    const ServerReply& LastReply() const { return m_lastReply; }

  private:
    void ReportWhenDue();
    void Report();

    ProgressHandler m_progress;
    LogHandler m_log;
    std::atomic<bool> m_cancel{false};
    std::mutex m_socketMutex;
    Platform::SocketHandle m_socket = Platform::kNoSocket;
    Platform::WakeSignal m_wake;

    bool m_inTransfer = false;
    TransferProgress m_state;
    std::chrono::steady_clock::time_point m_lastReport{};

    LogKind m_entryKind = LogKind::Sent;
    ServerReply m_lastReply;
};

}  // namespace Korvel
