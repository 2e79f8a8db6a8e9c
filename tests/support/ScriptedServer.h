// A scripted TCP server on 127.0.0.1 for protocol tests. A test describes each
// connection as a script of steps (expect these bytes, send these bytes, wait,
// close, go silent, ...); a background thread plays the scripts against the
// client under test, records both directions, and reports through GoogleTest
// every mismatch, unmet step or unexpected byte when the test finishes.
//
// Usage:
//
//     ScriptedServer server{Dialogue(R"(
//         S: 220 mail.example ESMTP
//         C: EHLO client.example
//         S: 250 mail.example
//         C: QUIT
//         S: 221 bye
//     )").Close()};
//     ... connect the client to 127.0.0.1:server.port() and drive it ...
//     server.Finish();   // or let the destructor do it
//
// After the last step the connection stays open: the server waits for the
// client to close and reports any byte it still sends. When a step fails, the
// server records the failure, closes that connection at once (the client sees
// end of stream instead of waiting) and skips the rest of its script. With
// several scripts, a connection that is silent, never answers or has finished
// its script is set aside (left open) as soon as the next client connects.
//
// Every wait is bounded: expect steps by their time-out, the accept by
// ServerOptions::acceptTimeout, and the open-ended steps (Silent, NeverAnswer,
// the check for extra bytes after the last step) by Finish(), which the
// destructor calls. Finish() wakes the thread through an eventfd that every
// poll of the server includes, so no accept or recv can keep it waiting.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace Korvel::Test {

using Milliseconds = std::chrono::milliseconds;

// How long an expect step waits for the client unless Script::WithTimeout says otherwise.
inline constexpr Milliseconds kDefaultStepTimeout{5000};

// One step of a connection's script. Built through Script; tests do not fill it in.
struct ScriptStep {
    enum class Kind {
        Expect,        // exactly `bytes`
        ExpectLine,    // one line (up to CR LF) that `predicate` accepts
        CaptureBytes,  // `count` bytes into `slot`
        CaptureUntil,  // everything up to `bytes` (the terminator) into `slot`
        CaptureData,   // SMTP DATA lines up to the lone "." into `slot`
        CaptureTls,    // one TLS record (5-byte header and the length it gives)
        Send,          // `bytes`, in writes of `count` bytes (0: whole), `pause` apart
        Wait,          // `pause`
        HalfClose,     // shutdown(SHUT_WR): the client sees end of stream, may still send
        Close,         // orderly close; ends the script
        Reset,         // close with SO_LINGER 0 (RST); ends the script; `count` 1: input
                       // still arriving is no failure
        Silent,        // read and discard, never answer, until the test ends
        NeverAnswer,   // neither read nor answer until the test ends
    };
    Kind kind = Kind::Expect;
    std::string bytes;
    std::string slot;
    std::size_t count = 0;
    Milliseconds pause{0};
    Milliseconds timeout = kDefaultStepTimeout;
    std::function<bool(std::string_view)> predicate;
    std::string description;  // for ExpectLine: what the predicate accepts, for messages
};

// How Send, SendLine and the dialogue's "S:" lines reach the client, so that one
// dialogue can be replayed whole, line by line and byte by byte.
enum class Delivery {
    PerStep,       // each send step in one write (the default: one line per write)
    Coalesced,     // consecutive send steps joined into one write
    BytePerWrite,  // one byte per write, 1 ms apart
};

// The steps of one connection, built with chained calls. Steps after a step that
// ends the script (Close, Reset, Silent, NeverAnswer) are rejected with
// std::logic_error, since they could never run.
class Script {
  public:
    Script() = default;

    // Expects exactly `bytes` next from the client. A different byte fails at once;
    // end of stream or the time-out fails too.
    Script& Expect(std::string bytes);
    // Expects the line `line` followed by CR LF.
    Script& ExpectLine(std::string_view line);
    // Expects one line (without its CR LF) matching the ECMAScript regular
    // expression `pattern` as a whole; stores the line in `slot` when one is named.
    Script& ExpectLineMatching(std::string_view pattern, std::string slot = {});
    // Expects one line that `accepts` returns true for; `description` names the
    // rule in failure messages. Stores the line in `slot` when one is named.
    Script& ExpectLineThat(std::function<bool(std::string_view)> accepts, std::string description,
                           std::string slot = {});
    // Reads any one line and stores it (without CR LF) in `slot`.
    Script& CaptureLine(std::string slot);
    // Reads exactly `count` bytes and stores them in `slot`.
    Script& CaptureBytes(std::size_t count, std::string slot);
    // Reads up to and including `terminator` and stores what came before it in `slot`.
    Script& CaptureUntil(std::string terminator, std::string slot);
    // Reads an SMTP DATA body up to the line "." and stores the lines before it,
    // each with its CR LF and still dot-stuffed as sent, in `slot`.
    Script& CaptureData(std::string slot);
    // Reads one TLS record (a ClientHello, say): its 5-byte header and as many
    // bytes as the header's length says, and stores the whole record in `slot`.
    Script& CaptureTlsRecord(std::string slot);

    // Sends `bytes`, in one write unless Deliver() chose otherwise.
    Script& Send(std::string bytes);
    // Sends `line` followed by CR LF.
    Script& SendLine(std::string_view line);
    // Sends `bytes` in writes of `chunk` bytes each, `pause` apart.
    Script& SendSplit(std::string bytes, std::size_t chunk, Milliseconds pause = Milliseconds{0});
    // Sends `bytes` one byte per write, `pause` apart, so that the client's reads
    // return one byte at a time.
    Script& SendByteByByte(std::string bytes, Milliseconds pause = Milliseconds{1});
    // Sends `count` copies of `fill` (no line end).
    Script& SendFiller(std::size_t count, char fill = 'x');
    // Sends `count` copies of `fill` followed by CR LF: an over-long line.
    Script& SendFillerLine(std::size_t count, char fill = 'x');

    // Pauses for `duration` (cut short when the test finishes).
    Script& Wait(Milliseconds duration);
    // Shuts down the server's sending side; later steps may still expect bytes.
    Script& HalfClose();
    // Closes the connection in order (FIN). Ends the script.
    Script& Close();
    // Closes the connection with a reset (RST). Ends the script.
    Script& Reset();
    // Resets the connection while the client may still be sending (a message body
    // it writes without waiting for a reply): what has arrived stays in the
    // transcript and is not taken for unexpected bytes. Ends the script.
    Script& ResetWhileReceiving();
    // Keeps the connection open, reading and discarding (the bytes stay in the
    // transcript), never answering, until the test finishes. Ends the script.
    Script& Silent();
    // Keeps the connection open without reading or answering until the test
    // finishes. Ends the script.
    Script& NeverAnswer();

    // Sets the time-out of the expect and capture steps added after this call.
    Script& WithTimeout(Milliseconds timeout);
    // Sets how the Send, SendLine and SendFiller* steps added after this call are
    // written. SendSplit and SendByteByByte keep their own pieces.
    Script& Deliver(Delivery delivery);

    // Appends the steps of a dialogue text; see Dialogue() below.
    Script& Dialogue(std::string_view text);

    const std::vector<ScriptStep>& steps() const { return steps_; }

  private:
    Script& Add(ScriptStep step);

    std::vector<ScriptStep> steps_;
    Milliseconds timeout_ = kDefaultStepTimeout;
    Delivery delivery_ = Delivery::PerStep;
    bool ended_ = false;
};

// Builds a script from a readable dialogue, one step per line:
//     "S: text"   the server sends "text" CR LF
//     "C: text"   the client must send exactly "text" CR LF
//     "C~ regex"  the client must send one line matching the regular expression
// Leading white space before the prefix and blank lines are skipped, lines
// starting with "#" are comments; the text after "S: " / "C: " is taken verbatim,
// trailing spaces included. "S:" or "C:" alone stands for an empty line. Any
// other line throws std::invalid_argument. Bytes that are not lines (NUL, lone
// CR or LF, split writes, closes) are added with the Script builders.
Script Dialogue(std::string_view text, Delivery delivery = Delivery::PerStep);

// What passed over a connection, in order.
struct TranscriptEntry {
    enum class Direction { FromClient, FromServer, Event };
    std::size_t connection = 0;  // 0-based, in accept order
    Direction direction = Direction::Event;
    std::string bytes;  // for Event: a short description ("accepted", "client closed", ...)
};

struct ServerOptions {
    // How long the server waits for each scripted connection to arrive.
    Milliseconds acceptTimeout{10000};
    // After Finish() begins, how long a pending expect step may still wait for
    // bytes already on their way.
    Milliseconds finishGrace{300};
};

class ScriptedServer {
  public:
    // One connection playing `script`.
    explicit ScriptedServer(Script script, ServerOptions options = {});
    // Successive connections, the k-th accepted one playing scripts[k]. An empty
    // list expects no connection at all; any connection beyond the scripts is
    // reported as unexpected.
    explicit ScriptedServer(std::vector<Script> scripts, ServerOptions options = {});
    // Calls Finish().
    ~ScriptedServer();

    ScriptedServer(const ScriptedServer&) = delete;
    ScriptedServer& operator=(const ScriptedServer&) = delete;

    std::uint16_t port() const { return port_; }
    static constexpr const char* host() { return "127.0.0.1"; }

    // Ends the open-ended steps, waits for the thread, closes every connection and
    // reports all problems (mismatch, time-out, unmet steps, bytes or connections
    // nobody expected) in one ADD_FAILURE, so EXPECT_NONFATAL_FAILURE can check it.
    // Returns true when there were none (wrapping it in EXPECT_TRUE would report a
    // failure twice; `if (!server.Finish()) return;` stops a test early). Later
    // calls return the same result without reporting again.
    bool Finish();

    // The whole transcript so far.
    std::vector<TranscriptEntry> transcript() const;
    // The transcript as text, one line per CR LF-terminated piece, "C: " for the
    // client and "S: " for the server, escaped so that CR, LF and NUL are visible.
    std::string TranscriptText() const;
    // Everything the client sent on connection `connection` (0-based).
    std::string received(std::size_t connection = 0) const;
    // Everything the server sent on connection `connection` (0-based).
    std::string sent(std::size_t connection = 0) const;
    // The value stored in capture slot `slot`; reports a failure and returns ""
    // when the slot was never filled.
    std::string capture(const std::string& slot) const;
    bool hasCapture(const std::string& slot) const;
    // How many connections the server accepted.
    std::size_t connectionCount() const;

  private:
    class Session;
    friend class Session;
    enum class WaitOutcome : int;
    struct Parked {
        int fd = -1;
        std::size_t connection = 0;
        bool checkExtraBytes = false;  // the script had ended; any byte is unexpected
    };

    void Run();
    bool AcceptNext(std::size_t index, int& fd);
    void WatchForStrayConnections();
    // Waits until `fd` (or -1 for none) shows `events`, the deadline passes, the
    // test finishes, or (with watchListen) the next connection is waiting. After
    // Finish() began, a wait withGrace may go on for ServerOptions::finishGrace.
    WaitOutcome WaitFor(int fd, short events, std::chrono::steady_clock::time_point deadline,
                        bool withGrace, bool watchListen);
    void Record(std::size_t connection, TranscriptEntry::Direction direction,
                std::string_view bytes);
    void Fail(std::string message);
    void StoreCapture(const std::string& slot, std::string value);
    void Park(Parked parked);
    void CheckParked();

    std::vector<Script> scripts_;
    ServerOptions options_;
    int listenFd_ = -1;
    int wakeFd_ = -1;
    std::uint16_t port_ = 0;

    mutable std::mutex mutex_;
    std::vector<TranscriptEntry> transcript_;
    std::map<std::string, std::string> captures_;
    std::vector<std::string> failures_;
    std::vector<Parked> parked_;  // connections left open for Finish() to check and close
    std::size_t accepted_ = 0;

    std::chrono::steady_clock::time_point stopAt_{};
    bool stopping_ = false;  // guarded by mutex_
    bool finished_ = false;
    bool result_ = true;
    std::thread thread_;
};

// The ports the loopback test servers listen on. The engines keep the port in a
// signed 16-bit field and reject values below 1, while Linux hands out
// ephemeral ports from 32768 up, so every test server picks a free port at random
// below 32768 instead (also out of the way of the kernel's outgoing ports).
inline constexpr int kLowestTestPort = 10000;
inline constexpr int kHighestTestPort = 32767;

// Binds the socket `fd` to 127.0.0.1 at a free random port in
// kLowestTestPort..kHighestTestPort and returns it; throws std::runtime_error
// when none is free.
std::uint16_t BindLoopbackPort(int fd);

// A loopback port that refuses connections: bound once to find a free port,
// then closed. Connecting to it gives "connection refused".
std::uint16_t ClosedLoopbackPort();

// A loopback listener whose accept queue is full, so that further connection
// attempts get no answer at all and a timed connect runs out its limit.
//
// How: listen(fd, 0) and never accept. Linux admits connections while the
// accept queue holds no more than the backlog, so one filler connection fills
// it; after that tcp_conn_request() drops every SYN (with the default
// net.ipv4.tcp_abort_on_overflow=0 it sends neither SYN-ACK nor RST, SYN
// cookies or not). The client retransmits its SYN (1 s, 3 s, ...) and stays in
// SYN-SENT. The constructor connects fillers until one attempt gets no answer
// within a short probe, so dropsConnections() tells whether this kernel behaved
// so; tests skip when it did not. (On the project's machine a probe got no
// answer for 3 s, and the unit test sees a 700 ms connect limit run out.)
// Use it only with a timed connect: a blocking one waits out the kernel's SYN
// retries, about two minutes.
class ConnectTimeoutTarget {
  public:
    ConnectTimeoutTarget();
    ~ConnectTimeoutTarget();
    ConnectTimeoutTarget(const ConnectTimeoutTarget&) = delete;
    ConnectTimeoutTarget& operator=(const ConnectTimeoutTarget&) = delete;

    std::uint16_t port() const { return port_; }
    // True when a probe connection to port() got no answer.
    bool dropsConnections() const { return drops_; }

  private:
    int listenFd_ = -1;
    std::vector<int> fillers_;
    std::uint16_t port_ = 0;
    bool drops_ = false;
};

// `bytes` as a C string literal body: printable ASCII as is, \r \n \t \0 \\ \"
// and \xHH for every other byte.
std::string EscapeBytes(std::string_view bytes);

// Where `received` first differs from `expected`, as a failure text: the offset
// and both strings escaped, around the difference, with a caret under it.
std::string DescribeDifference(std::string_view expected, std::string_view received);

// An SMTP DATA body as captured by CaptureData with its dot-stuffing removed.
std::string UnstuffDots(std::string_view data);

}  // namespace Korvel::Test
