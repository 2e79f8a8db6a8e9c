// What a host program gets around each call of Smtp, Pop3 and Imap4: progress of
// a transfer, the protocol log, the server's last reply, and the types of the
// hooks that Component (Component.h) offers to set them. Cancellation is
// Component::Cancel.
//
// Threads: the handlers are the component's own (never process-wide) and are
// called on the thread that runs the component's operation, never on another.
// They are set while no operation of that component runs.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace Korvel {

/// The transfer a progress report is about.
enum class TransferOperation {
    /// Smtp::SendMessage and SendMail: the bytes from DATA's 354 to the final ".".
    Send,
    /// Pop3: RETR / TOP of one message (Retrieve*, Save*, the buffered methods).
    Retrieve,
    /// Imap4: the literals of a FETCH (a whole message, a header, a body, a part).
    Fetch,
    /// Imap4::AppendToMailBox: the message literal.
    Append,
};

/// One progress report.
struct TransferProgress {
    TransferOperation operation = TransferOperation::Send;
    /// Bytes of this transfer moved so far, as they go on the wire (dot-stuffing,
    /// line ends and encodings included; TLS records not).
    uint64_t done = 0;
    /// Bytes the whole transfer will move when known beforehand (POP3: the size
    /// RETR's status line states, which leaves out the dot-stuffing and the final
    /// "." line; IMAP: the literal's announced size), else 0.
    uint64_t expected = 0;
    /// True for the last report of a transfer that ended (successfully or not):
    /// `done` is then the transfer's total.
    bool finished = false;
};

/// Called as a transfer goes: at its start (done 0), at most every 200 ms while
/// bytes move, and once at its end (finished). Not called when no handler is set,
/// which costs nothing. The handler may call Cancel() on the component to stop
/// the transfer; it must not start another operation on it.
using ProgressHandler = std::function<void(const TransferProgress&)>;

/// What a log entry records.
enum class LogKind {
    /// A protocol line (or block) the component sent.
    Sent,
    /// A protocol line (or block) it received.
    Received,
    /// The outcome of a TLS handshake ("[TLS TLSv1.3 ..., certificate verified for
    /// mail.example.jp]", "[TLS failed: ...]").
    Tls,
    /// A TCP connection was made: "connected to <RemoteHost>:<RemotePort>".
    Connected,
    /// The connection was closed: "closed".
    Closed,
};

/// One log entry. Sent, Received and Tls entries are exactly the entries the
/// trace file gets (TraceOption / TraceFileName): the same text with the same
/// secrets masked as "****", without the trace file's time stamp and without
/// its final CR LF; they come whether or not a trace file is written.
/// Connected and Closed entries are the log's own (the trace file has none).
struct LogEntry {
    LogKind kind = LogKind::Sent;
    /// When the entry was made.
    std::chrono::system_clock::time_point time{};
    /// The bytes as they went over the wire, as the trace file has them (secrets
    /// masked; the TLS summaries in plain words); valid during the call only.
    std::string_view text{};
};

/// Called for every entry, on the thread of the operation, before the operation
/// goes on.
using LogHandler = std::function<void(const LogEntry&)>;

/// The last reply the server gave to a command.
struct ServerReply {
    /// SMTP: the three-digit code ("530"); POP3: "+OK" or "-ERR"; IMAP: the
    /// tagged completion's word ("OK", "NO", "BAD"). Empty before the first reply.
    std::string code;
    /// The rest of the reply's last line as the server sent it, a response code in
    /// brackets included: "5.7.0 Authentication required", "[CANNOT] Invalid
    /// mailbox name: Name must not have '/' characters.".
    std::string text;
};

}  // namespace Korvel
