// The socket transport shared by SmtpCore, Pop3Core and Imap4Core: connecting with
// or without a time limit, sending, receiving one line or an exact number of
// bytes, pumping the host's messages, tracing, and closing.
//
// One implementation serves the three engines; a TransportProfile (see
// TransportProfile.h for the table) gives each its numbers, buffer sizes and the
// steps that pump and trace. An engine derives from its ProfiledTransport:
//
//     class SmtpCore : public SmtpTransport, private TransportSink {
//         SmtpCore() { SetSink(this); }
//         void TraceTransport(std::string_view text) override;          // TraceOut
//         void ShowTransportMessage(int16_t number, int32_t arg) override;  // ErrorMessage
//     };
//
// and so has the transport fields under their usual names (m_hSocket,
// m_bConnected, m_szLineBuf, ...).
//
// Receiving. All receives read through one per-connection buffer (ReceiveBuffer):
// a line ends where a LF follows a CR; a lone LF or CR is data; the bytes after
// the LF stay buffered for the next line or counted block, so lines and blocks
// may be mixed freely and no byte is lost or reordered.
//
// Time limits (milliseconds; 0 or less means none):
// - m_lReceiveTimeOut bounds every wait for incoming data: a receive that gets no
//   byte for that long fails with m_dwLastSockError -1. Data that keeps arriving
//   is never cut off, however long the whole transfer takes.
// - When the peer closes the connection, the receive fails at once with -1,
//   whether or not m_lReceiveTimeOut is set: nothing more can arrive.
// - m_lSendTimeOut bounds every wait for the peer to accept bytes: a send that
//   makes no progress for that long fails with -1 and shows no message.
// - m_lConnectTimeOut > 0 makes Connect a timed connect (see OpenConnection).
//
// Errors are Windows Sockets numbers (ECONNREFUSED is 10061 and so on; see
// platform/SocketErrors.h); -1 always means a time-out or the end of the stream,
// 10004 a cancellation.
//
// A failed send or receive (a time-out, the end of the stream, a reset, a
// cancellation) means the connection is gone: the transport marks it lost
// (ConnectionLost) and leaves the socket as it is, so that the engine can end the
// operation its way (a QUIT that may still reach the server, ...); the component
// then drops it (DropLostConnection) before it returns, so that IsConnected tells
// the truth. After a cancellation every later send or receive fails at once
// without touching the socket (which the cancellation has shut down, so nothing
// more can go out, not even the end of a message cut short). A line that is too
// long (2014, and POP3's 10040) is not such a failure: the connection stays.
//
// Host hooks (SetHooks, see foundation/HostHooks.h): the transport counts the
// bytes it moves for the progress report, logs connects and closes, tells the
// hooks the kind of each trace entry it asks for, keeps the socket watched so
// that a cancellation from another thread wakes its waits, and checks for a
// cancellation before each blocking step.
//
// Memory: each transport holds its 128 KiB read-ahead buffer and m_szLineBuf.
// Nothing here allocates except for a POP3 line longer than m_szLineBuf (kept in
// a growable buffer).
//
// Threads: one engine, one thread at a time.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/CString.h"
#include "foundation/HostHooks.h"
#include "foundation/transport/ByteStream.h"
#include "foundation/transport/ReceiveBuffer.h"
#include "foundation/transport/SocketStream.h"
#include "foundation/transport/TransportProfile.h"
#include "platform/Socket.h"

namespace Korvel {

class TlsStream;
struct TlsSettings;
enum class TlsFailure;

/// What the transport asks of its engine: trace entries and failure messages. The
/// engine decides from its own settings (TraceOption, ShowErrorMessage) whether an
/// entry is written or a message shown.
class TransportSink {
  public:
    /// One trace entry: the bytes sent or received, up to their first zero byte
    /// (the view is not necessarily zero-terminated).
    virtual void TraceTransport(std::string_view text) = 0;
    /// Shows message `number` with `argument` for its placeholder.
    virtual void ShowTransportMessage(int16_t number, int32_t argument) = 0;

  protected:
    TransportSink() = default;
    TransportSink(const TransportSink&) = default;
    TransportSink& operator=(const TransportSink&) = default;
    ~TransportSink() = default;
};

/// Messages DoEvents dispatches at most per call.
inline constexpr int kMaxMessagesPerPump = 9;

class Transport {
  public:
    /// `lineBuffer` is m_szLineBuf (ProfiledTransport passes it); `sink` may be null
    /// (then nothing is traced or shown) and can be set later with SetSink.
    Transport(const TransportProfile& profile, std::span<char> lineBuffer,
              TransportSink* sink = nullptr);
    Transport(const Transport&) = delete;
    Transport& operator=(const Transport&) = delete;
    /// Closes a socket that is still open. A stream layer installed with UseStream
    /// is not touched: the engine ends it (CloseConnection) before the layer goes.
    virtual ~Transport();

    void SetSink(TransportSink* sink) { m_pSink = sink; }
    /// The component's hooks (null: none; a transport without hooks reports
    /// nothing and is never cancelled).
    void SetHooks(HostHooks* hooks) { m_pHooks = hooks; }
    HostHooks* Hooks() const { return m_pHooks; }
    /// A cancellation has been asked for and not yet taken.
    bool CancelRequested() const { return m_pHooks != nullptr && m_pHooks->CancelRequested(); }
    /// The hooks' wake descriptor, -1 without hooks.
    int WakeDescriptor() const { return m_pHooks != nullptr ? m_pHooks->WakeDescriptor() : -1; }
    /// Starts / ends the progress report of a transfer (see HostHooks).
    void BeginTransfer(TransferOperation operation, uint64_t expected) {
        if (m_pHooks != nullptr) {
            m_pHooks->BeginTransfer(operation, expected);
        }
    }
    void EndTransfer() {
        if (m_pHooks != nullptr) {
            m_pHooks->EndTransfer();
        }
    }
    /// Keeps a reply line as the server's last reply: its code is what comes
    /// before the first blank or "-" after the first character ("250", "+OK",
    /// "-ERR"), its text the rest after that separator.
    void RecordReplyLine(std::string_view line);
    const TransportProfile& Profile() const { return m_profile; }

    // ---- Connection --------------------------------------------------------

    /// The transport steps of Connect, in this order; each failure returns at once
    /// and shows its message through the sink:
    /// 1. m_bConnected set: alreadyConnected (101 / 1101 / 2001), nothing touched.
    /// 2. m_RemoteHost empty: emptyHost (104 / 1104 / 2002).
    /// 3. m_sRemotePort 0 or negative: badPort (105 / 1105 / 2003).
    ///    Steps 1-3 create no socket and send nothing.
    /// 4. Socket library start (always succeeds here; 102 / 1102 / 2004 and the
    ///    version failure 102 / 1102 / 2005 stay in place for platforms that fail).
    /// 5. m_bSockInit set; IPv4 TCP socket into m_hSocket; failure: socketNotCreated
    ///    (107 / 1107 / 2006), library stopped, m_bSockInit cleared.
    /// 6. Host lookup (profile: SMTP and POP3 by name; IMAP reads a text without
    ///    letters as a dotted address without any lookup); failure: hostNotResolved
    ///    (104 / 1104 / 2007) after the close steps, m_dwLastSockError = the lookup
    ///    error (11001 name not found, ...).
    /// 7. m_lConnectTimeOut <= 0: blocking connect. Otherwise the timed connect:
    ///    non-blocking connect, a wait of at most m_lConnectTimeOut ms, the socket's
    ///    pending error decides, back to blocking mode. Failure: connectFailed
    ///    (106 / 1106 / 2008) after the close steps, m_dwLastSockError = the socket
    ///    error (10061 refused, ...) or -1 after the time-out; shown with that number.
    /// Returns 0 with the socket connected and in blocking mode and the receive
    /// buffer empty. The greeting is the engine's: it sets m_bConnected, or runs
    /// CloseConnection when the greeting is refused.
    int16_t OpenConnection();

    /// The close steps: ends the stream, closes the socket if there is one
    /// (m_hSocket becomes kNoSocket), stops the socket library, clears m_bSockInit
    /// and drops whatever was buffered. m_bConnected is the engine's to clear.
    void CloseConnection();

    /// m_bConnected is set. The socket is not probed; a connection lost in a call
    /// is cleared when the component drops it (DropLostConnection).
    bool IsConnected() const { return m_bConnected != 0; }
    /// A send or receive on this connection has failed (or was cancelled).
    bool ConnectionLost() const { return m_bLost; }
    /// After a lost connection: the close steps and m_bConnected cleared.
    /// Nothing otherwise.
    void DropLostConnection();
    /// What a component returns for a call its engine ended with `status`: a
    /// lost connection is dropped first; a failure caused by a cancellation
    /// gives `cancelled` instead (the request is then taken).
    int16_t SettleCall(int16_t status, int16_t cancelled);

    // ---- Sending -----------------------------------------------------------

    /// Sends `total` bytes of `lpData` (0 or less sends nothing). Then pumps (SMTP,
    /// IMAP, when m_bPumpMessage is set), traces the bytes up to the first zero byte
    /// among them, and returns 0. Failure: sendFailed (112 / 1112 / 2009) with
    /// m_dwLastSockError = the socket error (SMTP and POP3 show the message with
    /// that number; IMAP shows nothing), or -1 after a send that made no progress
    /// for m_lSendTimeOut ms (no message). A send of zero bytes still pumps and traces.
    int16_t Send(const char* lpData, int32_t total);
    /// Sends the bytes of a zero-terminated text (the IMAP form); as above.
    int16_t Send(const char* text);
    /// As Send(lpData, total), but the trace entry is `traceText` instead of the
    /// bytes sent: for lines carrying a password, which is masked in the trace.
    int16_t SendWithTrace(const char* lpData, int32_t total, std::string_view traceText);

    // ---- Receiving ---------------------------------------------------------

    /// Receives one line and returns it without its CR LF, zero-terminated, or null
    /// after a failure (m_dwLastSockError = the socket error, or -1 for a time-out
    /// or the end of the stream). The line is in m_szLineBuf and stays valid until
    /// the next receive or the next command formatted there; a POP3 line longer
    /// than m_szLineBuf is returned from a growable buffer instead, so always use
    /// the returned pointer and ReceivedLineLength().
    /// A line longer than m_szLineBuf: SMTP and IMAP keep its first
    /// (size - 1) bytes and discard the rest of it (SMTP fails with 10040 once a
    /// line passes 1 MiB, so that a line that never ends is not read for ever);
    /// POP3 keeps it whole up to 64 MiB and fails beyond that with 10040 (the rest
    /// of that line stays unread).
    /// Afterwards: SMTP pumps; SMTP and POP3 trace the line; IMAP does neither.
    char* ReceiveMsg();
    /// Bytes of the last line ReceiveMsg returned (zero bytes inside included).
    std::size_t ReceivedLineLength() const { return m_nLineLength; }
    /// Bytes that line took on the wire: discarded bytes and its CR LF included.
    std::size_t ReceivedLineWireLength() const { return m_nLineWireLength; }

    /// Receives one line into `lpBuf`, keeping its CR LF and writing a zero byte
    /// after it: a buffer of nLineSize bytes holds a line of at most nLineSize - 1
    /// bytes. Returns 0 (then pumps under IMAP and traces the line), lineTooLong
    /// (2014) when nLineSize - 1 bytes are stored and the line is not complete
    /// (the rest stays unread; the next call goes on with it, and a CR stored
    /// last and a LF read first in the next call still make one CR LF), or
    /// receiveFailed (2010) with m_dwLastSockError set as for ReceiveMsg.
    int16_t RecvLine(char* lpBuf, int32_t nLineSize);

    /// Receives exactly `n` bytes into `lpBuf` (0 or less: none). Returns 0, then
    /// pumps (POP3, IMAP) and traces the bytes up to the first zero byte among the
    /// `n`; or receiveFailed (1111 / 2010) with m_dwLastSockError set as for
    /// ReceiveMsg. Nothing is written past lpBuf[n - 1].
    int16_t RecvUpTo(char* lpBuf, int32_t n);

    /// What WaitForData saw.
    enum class WaitOutcome {
        Ready,   ///< received bytes are waiting (buffered, or they just came)
        Quiet,   ///< nothing came within the time: not a failure, nothing changed
        Failed,  ///< the connection failed or ended (m_dwLastSockError set as for ReceiveMsg)
    };
    /// Waits at most `timeoutMs` milliseconds (0 or less: without limit) for
    /// received data without taking any of it: the wait of an engine that expects
    /// the server to speak unasked (IMAP IDLE). An ordinary receive wait on the
    /// connection's stream; bytes that come are kept for the next receive.
    WaitOutcome WaitForData(int32_t timeoutMs);
    /// Dispatches up to nine waiting host messages through the host's pump
    /// (SetMessagePump); the tenth and later stay queued. Without a pump, nothing.
    void DoEvents();

    // ---- Stream layers (TLS, tests) ---------------------------------------

    /// The plain socket stream of the connection, for a layer to wrap.
    SocketStream& SocketLayer() { return m_socketStream; }
    /// Reads and writes through `stream` from now on (null: the plain socket
    /// again). Refused (false) while received bytes are still buffered, so that no
    /// plain-text byte read before a TLS handshake is taken as protected data.
    /// CloseConnection returns to the plain socket.
    bool UseStream(ByteStream* stream);
    /// Received bytes waiting in the buffer.
    std::size_t BufferedByteCount() const { return m_receive.Size(); }
    /// Starts TLS on the connected socket and reads and writes through `stream`
    /// from then on (TransportTls.cpp). Refused with BytesBeforeHandshake while
    /// received bytes are buffered. The handshake as a whole is bounded by
    /// m_lConnectTimeOut, each of its waits by m_lReceiveTimeOut / m_lSendTimeOut;
    /// m_RemoteHost is the name checked and sent as SNI. A failure gives OpenSSL's
    /// reason in `reason`, sets m_dwLastSockError for a socket failure (-1 for a
    /// time-out or a closed connection) and leaves the plain socket in place. One
    /// trace entry tells the outcome (and says so when verification is off).
    TlsFailure StartTls(TlsStream& stream, const TlsSettings& settings, std::string& reason);

    // ---- Transport fields --------------------------------------------------

    /// Server host name or dotted IPv4 address (host code page).
    CString m_RemoteHost;
    /// Server port; only 1 to 32767 can be used. Default: the profile's port.
    int16_t m_sRemotePort;
    /// Milliseconds; 0 or less: plain blocking connect.
    int32_t m_lConnectTimeOut = 0;
    /// Milliseconds a send may make no progress; 0 or less: no limit.
    int32_t m_lSendTimeOut = 0;
    /// Milliseconds a receive may get no data; 0 or less: no limit.
    int32_t m_lReceiveTimeOut = 0;
    /// Nonzero: pump host messages after the profile's transfers.
    int32_t m_bPumpMessage = 0;
    /// Windows Sockets number of the last failed socket call, -1 after a time-out
    /// or the end of the stream. Never cleared by a success.
    int32_t m_dwLastSockError = 0;
    /// The connection; Platform::kNoSocket while there is none.
    Platform::SocketHandle m_hSocket = Platform::kNoSocket;
    /// Set while this engine has the socket library started.
    int32_t m_bSockInit = 0;
    /// The session is established; set by the engine's Connect, never by the transport.
    int32_t m_bConnected = 0;

  protected:
    /// After a failed transfer (or a reply an engine cannot read to its end):
    /// m_dwLastSockError = `error` (10004 when a cancellation was asked for), the
    /// connection marked lost.
    void MarkLost(int32_t error);
    /// True when a cancellation was asked for: the transfer may not start (the
    /// connection is then lost with 10004). Also for an engine's own loops that
    /// prepare data between two sends.
    bool RefuseTransfer();
    /// For ProfiledTransport, whose m_szLineBuf exists only after this base.
    void AttachLineBuffer(std::span<char> lineBuffer) { m_lineBuffer = lineBuffer; }

  private:
    /// Where ReceiveMsg collects the current line.
    struct LineStore;

    int16_t Refuse(int16_t number, int32_t shownNumber);
    int16_t RefuseSetup(int16_t number);
    bool ResolveHost(std::vector<Platform::SocketAddress>& addresses, int32_t& error) const;
    int16_t ConnectSocket(const std::vector<Platform::SocketAddress>& addresses);

    int16_t SendBytes(const char* data, std::size_t total, std::string_view traceText);
    /// Asks the sink for a trace entry of `kind`.
    void TraceEntry(LogKind kind, std::string_view text) {
        if (m_pHooks != nullptr) {
            m_pHooks->SetEntryKind(kind);
        }
        m_pSink->TraceTransport(text);
    }
    void CountBytes(std::size_t bytes) {
        if (m_pHooks != nullptr) {
            m_pHooks->CountBytes(bytes);
        }
    }
    /// Brings more bytes into the empty receive buffer; false with
    /// m_dwLastSockError set when none can come.
    bool Refill();
    /// Reads straight into `into` (the receive buffer being empty); 0 on failure.
    std::size_t ReadDirect(std::span<char> into);
    /// True for bytes read; otherwise sets m_dwLastSockError (-1 for a time-out
    /// or the end of the stream) and gives false.
    bool TakeResult(const StreamResult& result);
    /// The next line when it is complete in the receive buffer and fits
    /// m_szLineBuf (the common case); null otherwise, with nothing consumed.
    char* TakeBufferedLine();
    /// The next line by the general path: across reads, lone LF and CR, lines
    /// longer than m_szLineBuf. Null after a failure.
    char* CollectLine();
    bool AppendToLine(LineStore& store, std::span<const char> bytes);
    char* FinishLine(LineStore& store);
    /// DoEvents after `step` when the profile pumps there and m_bPumpMessage is set.
    /// Inline, as Traces: both run once per received line.
    void PumpAfter(TransportStep step) {
        if ((m_profile.pumpsAfter & step) != 0 && m_bPumpMessage != 0) {
            DoEvents();
        }
    }
    /// The profile traces `step` and there is a sink to take the entry.
    bool Traces(TransportStep step) const {
        return (m_profile.tracesAfter & step) != 0 && m_pSink != nullptr;
    }

    const TransportProfile& m_profile;
    TransportSink* m_pSink;
    HostHooks* m_pHooks = nullptr;
    bool m_bLost = false;
    std::span<char> m_lineBuffer;
    /// A POP3 line that outgrew m_szLineBuf (kept between lines to reuse its room).
    std::vector<char> m_longLine;
    std::size_t m_nLineLength = 0;
    std::size_t m_nLineWireLength = 0;
    /// The last RecvLine stopped with 2014 right after a CR.
    bool m_bCutAfterCR = false;
    SocketStream m_socketStream;
    ByteStream* m_pStream = &m_socketStream;
    ReceiveBuffer m_receive;
};

/// A Transport with its own m_szLineBuf of the profile's size.
template <const TransportProfile& P>
class ProfiledTransport : public Transport {
  public:
    explicit ProfiledTransport(TransportSink* sink = nullptr) : Transport(P, {}, sink) {
        AttachLineBuffer(m_szLineBuf);
    }

    /// The line ReceiveMsg returns; SMTP and POP3 also format commands here.
    std::array<char, P.lineBufferSize> m_szLineBuf{};
};

using SmtpTransport = ProfiledTransport<TransportProfiles::kSmtp>;
using Pop3Transport = ProfiledTransport<TransportProfiles::kPop3>;
using Imap4Transport = ProfiledTransport<TransportProfiles::kImap4>;

}  // namespace Korvel
