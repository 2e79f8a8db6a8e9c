// The scripted loopback server: script building, the per-connection player,
// failure texts, and the loopback targets for refused and timed-out connects.
#include "support/ScriptedServer.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <climits>
#include <cstring>
#include <memory>
#include <random>
#include <regex>
#include <stdexcept>
#include <utility>

namespace Korvel::Test {

namespace {

using Clock = std::chrono::steady_clock;
using TimePoint = Clock::time_point;

constexpr std::size_t kReadChunk = 64 * 1024;
// The longest line a line step waits for before giving up on finding its CR LF.
constexpr std::size_t kMaxLineLength = 64 * 1024 * 1024;
// Bytes shown on each side of the first difference in a mismatch report.
constexpr std::size_t kDiffContext = 48;
// How long, and for how many bytes, a mismatch keeps reading to show what followed.
constexpr Milliseconds kMismatchContextWait{100};
constexpr std::size_t kMismatchContextBytes = 200;
// Escaped characters of a step's bytes shown in its description.
constexpr std::size_t kStepDescriptionBytes = 60;
// Escaped characters of one transcript line shown in failure reports.
constexpr std::size_t kTranscriptLineShown = 160;
// The tail of the transcript appended to a failure report.
constexpr std::size_t kTranscriptTailShown = 6000;
constexpr int kListenBacklog = 16;
// Random ports tried before BindLoopbackPort gives up.
constexpr int kBindAttempts = 512;

constexpr TimePoint kNoDeadline = TimePoint::max();

TimePoint DeadlineAfter(Milliseconds timeout) {
    return Clock::now() + timeout;
}

int PollTimeout(TimePoint deadline) {
    if (deadline == kNoDeadline) {
        return -1;
    }
    const auto left = std::chrono::ceil<Milliseconds>(deadline - Clock::now()).count();
    return static_cast<int>(std::clamp<long long>(left, 0, INT_MAX));
}

std::string ErrnoText(const char* what) {
    return std::string(what) + ": " + std::strerror(errno);
}

sockaddr_in LoopbackAddress(std::uint16_t port) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return address;
}

std::uint16_t BoundPort(int fd) {
    sockaddr_in address{};
    socklen_t length = sizeof address;
    if (::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        throw std::runtime_error(ErrnoText("getsockname"));
    }
    return ntohs(address.sin_port);
}

int ListenOnLoopback(int backlog) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        throw std::runtime_error(ErrnoText("socket"));
    }
    try {
        BindLoopbackPort(fd);
    } catch (...) {
        ::close(fd);
        throw;
    }
    if (::listen(fd, backlog) != 0) {
        const std::string error = ErrnoText("listen on 127.0.0.1");
        ::close(fd);
        throw std::runtime_error(error);
    }
    return fd;
}

void CloseFd(int& fd) {
    if (fd >= 0) {
        ::close(fd);
        fd = -1;
    }
}

std::string Truncated(std::string text, std::size_t limit, std::size_t total) {
    if (text.size() <= limit) {
        return text;
    }
    text.resize(limit);
    return text + "... (" + std::to_string(total) + " bytes)";
}

std::string Quoted(std::string_view bytes) {
    std::string escaped = EscapeBytes(bytes.substr(0, kStepDescriptionBytes));
    if (escaped.size() <= kStepDescriptionBytes) {
        return "\"" + escaped + "\"";
    }
    escaped.resize(kStepDescriptionBytes);
    return "\"" + escaped + "\"... (" + std::to_string(bytes.size()) + " bytes)";
}

std::string DescribeStep(const ScriptStep& step) {
    using Kind = ScriptStep::Kind;
    switch (step.kind) {
        case Kind::Expect:
            return "expect " + Quoted(step.bytes);
        case Kind::ExpectLine:
            return "expect a line " + step.description;
        case Kind::CaptureBytes:
            return "capture " + std::to_string(step.count) + " bytes into \"" + step.slot + "\"";
        case Kind::CaptureUntil:
            return "capture up to " + Quoted(step.bytes) + " into \"" + step.slot + "\"";
        case Kind::CaptureData:
            return "capture a DATA body into \"" + step.slot + "\"";
        case Kind::CaptureTls:
            return "capture a TLS record into \"" + step.slot + "\"";
        case Kind::Send:
            return "send " + Quoted(step.bytes) +
                   (step.count == 0 ? "" : " in writes of " + std::to_string(step.count));
        case Kind::Wait:
            return "wait " + std::to_string(step.pause.count()) + " ms";
        case Kind::HalfClose:
            return "half-close";
        case Kind::Close:
            return "close";
        case Kind::Reset:
            return "reset";
        case Kind::Silent:
            return "go silent";
        case Kind::NeverAnswer:
            return "never answer";
    }
    return "?";
}

bool EndsScript(ScriptStep::Kind kind) {
    using Kind = ScriptStep::Kind;
    return kind == Kind::Close || kind == Kind::Reset || kind == Kind::Silent ||
           kind == Kind::NeverAnswer;
}

std::size_t FirstDifference(std::string_view a, std::string_view b) {
    const std::size_t n = std::min(a.size(), b.size());
    for (std::size_t i = 0; i < n; ++i) {
        if (a[i] != b[i]) {
            return i;
        }
    }
    return n;
}

}  // namespace

// ---------------------------------------------------------------------------
// Script building

Script& Script::Add(ScriptStep step) {
    if (ended_) {
        throw std::logic_error("ScriptedServer script: \"" + DescribeStep(step) +
                               "\" follows a step that ends the script");
    }
    step.timeout = timeout_;
    ended_ = EndsScript(step.kind);
    steps_.push_back(std::move(step));
    return *this;
}

Script& Script::Expect(std::string bytes) {
    ScriptStep step;
    step.kind = ScriptStep::Kind::Expect;
    step.bytes = std::move(bytes);
    return Add(std::move(step));
}

Script& Script::ExpectLine(std::string_view line) {
    return Expect(std::string(line) + "\r\n");
}

Script& Script::ExpectLineMatching(std::string_view pattern, std::string slot) {
    auto regex = std::make_shared<const std::regex>(std::string(pattern));
    return ExpectLineThat(
        [regex](std::string_view line) {
            return std::regex_match(line.begin(), line.end(), *regex);
        },
        "matching /" + std::string(pattern) + "/", std::move(slot));
}

Script& Script::ExpectLineThat(std::function<bool(std::string_view)> accepts,
                               std::string description, std::string slot) {
    ScriptStep step;
    step.kind = ScriptStep::Kind::ExpectLine;
    step.predicate = std::move(accepts);
    step.description = std::move(description);
    step.slot = std::move(slot);
    return Add(std::move(step));
}

Script& Script::CaptureLine(std::string slot) {
    std::string description = "(any) into \"" + slot + "\"";
    return ExpectLineThat([](std::string_view) { return true; }, std::move(description),
                          std::move(slot));
}

Script& Script::CaptureBytes(std::size_t count, std::string slot) {
    ScriptStep step;
    step.kind = ScriptStep::Kind::CaptureBytes;
    step.count = count;
    step.slot = std::move(slot);
    return Add(std::move(step));
}

Script& Script::CaptureUntil(std::string terminator, std::string slot) {
    if (terminator.empty()) {
        throw std::invalid_argument("ScriptedServer script: CaptureUntil needs a terminator");
    }
    ScriptStep step;
    step.kind = ScriptStep::Kind::CaptureUntil;
    step.bytes = std::move(terminator);
    step.slot = std::move(slot);
    return Add(std::move(step));
}

Script& Script::CaptureTlsRecord(std::string slot) {
    ScriptStep step;
    step.kind = ScriptStep::Kind::CaptureTls;
    step.slot = std::move(slot);
    return Add(std::move(step));
}

Script& Script::CaptureData(std::string slot) {
    ScriptStep step;
    step.kind = ScriptStep::Kind::CaptureData;
    step.slot = std::move(slot);
    return Add(std::move(step));
}

// The pause between the writes of Delivery::BytePerWrite.
constexpr Milliseconds kBytePerWritePause{1};

Script& Script::Send(std::string bytes) {
    switch (delivery_) {
        case Delivery::PerStep:
            break;
        case Delivery::Coalesced:
            if (!ended_ && !steps_.empty() && steps_.back().kind == ScriptStep::Kind::Send &&
                steps_.back().count == 0) {
                steps_.back().bytes += bytes;
                return *this;
            }
            break;
        case Delivery::BytePerWrite:
            return SendSplit(std::move(bytes), 1, kBytePerWritePause);
    }
    return SendSplit(std::move(bytes), 0);
}

Script& Script::SendLine(std::string_view line) {
    return Send(std::string(line) + "\r\n");
}

Script& Script::SendSplit(std::string bytes, std::size_t chunk, Milliseconds pause) {
    ScriptStep step;
    step.kind = ScriptStep::Kind::Send;
    step.bytes = std::move(bytes);
    step.count = chunk;
    step.pause = pause;
    return Add(std::move(step));
}

Script& Script::SendByteByByte(std::string bytes, Milliseconds pause) {
    return SendSplit(std::move(bytes), 1, pause);
}

Script& Script::SendFiller(std::size_t count, char fill) {
    return Send(std::string(count, fill));
}

Script& Script::SendFillerLine(std::size_t count, char fill) {
    return Send(std::string(count, fill) + "\r\n");
}

Script& Script::Wait(Milliseconds duration) {
    ScriptStep step;
    step.kind = ScriptStep::Kind::Wait;
    step.pause = duration;
    return Add(std::move(step));
}

namespace {
ScriptStep StepOfKind(ScriptStep::Kind kind) {
    ScriptStep step;
    step.kind = kind;
    return step;
}
}  // namespace

Script& Script::HalfClose() {
    return Add(StepOfKind(ScriptStep::Kind::HalfClose));
}
Script& Script::Close() {
    return Add(StepOfKind(ScriptStep::Kind::Close));
}
Script& Script::Reset() {
    return Add(StepOfKind(ScriptStep::Kind::Reset));
}
Script& Script::ResetWhileReceiving() {
    ScriptStep step = StepOfKind(ScriptStep::Kind::Reset);
    step.count = 1;
    return Add(std::move(step));
}
Script& Script::Silent() {
    return Add(StepOfKind(ScriptStep::Kind::Silent));
}
Script& Script::NeverAnswer() {
    return Add(StepOfKind(ScriptStep::Kind::NeverAnswer));
}

Script& Script::WithTimeout(Milliseconds timeout) {
    timeout_ = timeout;
    return *this;
}

Script& Script::Deliver(Delivery delivery) {
    delivery_ = delivery;
    return *this;
}

Script& Script::Dialogue(std::string_view text) {
    std::size_t lineNumber = 0;
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        text = end == std::string_view::npos ? std::string_view{} : text.substr(end + 1);
        ++lineNumber;
        if (!line.empty() && line.back() == '\r') {
            line.remove_suffix(1);
        }
        const std::size_t start = line.find_first_not_of(" \t");
        if (start == std::string_view::npos || line[start] == '#') {
            continue;
        }
        line.remove_prefix(start);
        const std::string_view prefix = line.substr(0, 2);
        std::string_view rest = line.substr(std::min<std::size_t>(2, line.size()));
        if (!rest.empty() && rest.front() == ' ') {
            rest.remove_prefix(1);
        }
        if (prefix == "S:") {
            SendLine(rest);
        } else if (prefix == "C:") {
            ExpectLine(rest);
        } else if (prefix == "C~") {
            ExpectLineMatching(rest);
        } else {
            throw std::invalid_argument("dialogue line " + std::to_string(lineNumber) +
                                        " starts with neither \"S:\", \"C:\" nor \"C~\": \"" +
                                        std::string(line) + "\"");
        }
    }
    return *this;
}

Script Dialogue(std::string_view text, Delivery delivery) {
    Script script;
    script.Deliver(delivery).Dialogue(text);
    return script;
}

// ---------------------------------------------------------------------------
// Playing one connection

enum class ScriptedServer::WaitOutcome : int {
    Ready,           // the descriptor shows the events asked for
    TimedOut,        // the step's own deadline passed
    Finished,        // Finish() began (and any grace ran out)
    NextConnection,  // another client is waiting to be accepted
};

class ScriptedServer::Session {
  public:
    Session(ScriptedServer& server, std::size_t index, int fd, bool moreScripts)
        : server_(server), index_(index), fd_(fd), moreScripts_(moreScripts) {}

    void Run(const Script& script) {
        const auto& steps = script.steps();
        for (std::size_t i = 0; i < steps.size(); ++i) {
            std::string error = RunStep(steps[i]);
            if (!error.empty()) {
                const std::size_t notRun = steps.size() - i - 1;
                server_.Fail("connection " + std::to_string(index_ + 1) + ", step " +
                             std::to_string(i + 1) + " (" + DescribeStep(steps[i]) + "): " + error +
                             (notRun == 0
                                  ? ""
                                  : "\n  (" + std::to_string(notRun) + " later step(s) not run)"));
                Abandon();
                return;
            }
            if (fd_ < 0 || parked_) {
                return;
            }
        }
        CheckNothingMore();
    }

  private:
    using Kind = ScriptStep::Kind;

    std::string Label() const { return "connection " + std::to_string(index_ + 1); }

    std::string RunStep(const ScriptStep& step) {
        switch (step.kind) {
            case Kind::Expect:
                return ExpectBytes(step);
            case Kind::ExpectLine:
                return ExpectLine(step);
            case Kind::CaptureBytes:
                return CaptureBytes(step);
            case Kind::CaptureUntil:
                return CaptureUntil(step);
            case Kind::CaptureData:
                return CaptureData(step);
            case Kind::CaptureTls:
                return CaptureTlsRecord(step);
            case Kind::Send:
                return SendBytes(step);
            case Kind::Wait:
                Sleep(step.pause);
                return {};
            case Kind::HalfClose:
                ::shutdown(fd_, SHUT_WR);
                server_.Record(index_, TranscriptEntry::Direction::Event, "server half-closed");
                return {};
            case Kind::Close:
                return CloseConnection(false);
            case Kind::Reset:
                return CloseConnection(true, /*inputMayArrive=*/step.count == 1);
            case Kind::Silent:
                StaySilent();
                return {};
            case Kind::NeverAnswer:
                NeverAnswer();
                return {};
        }
        return "unknown step";
    }

    // Reads what has arrived into pending_; waits up to `deadline` for it.
    WaitOutcome ReadMore(TimePoint deadline) {
        for (;;) {
            if (clientGone_) {
                return WaitOutcome::Ready;  // callers check clientGone_
            }
            const WaitOutcome outcome = server_.WaitFor(fd_, POLLIN, deadline, true, false);
            if (outcome != WaitOutcome::Ready) {
                return outcome;
            }
            if (ReceiveOnce()) {
                return WaitOutcome::Ready;
            }
        }
    }

    // One recv into pending_. False when nothing was there after all.
    bool ReceiveOnce() {
        const ssize_t n = ::recv(fd_, readBuffer_.data(), readBuffer_.size(), 0);
        if (n > 0) {
            const std::string_view bytes(readBuffer_.data(), static_cast<std::size_t>(n));
            pending_.append(bytes);
            server_.Record(index_, TranscriptEntry::Direction::FromClient, bytes);
            return true;
        }
        if (n == 0) {
            NoteClientGone("client closed");
            return true;
        }
        if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) {
            return false;
        }
        NoteClientGone(std::string("client connection failed: ") + std::strerror(errno));
        return true;
    }

    void NoteClientGone(const std::string& how) {
        clientGone_ = true;
        gone_ = how;
        server_.Record(index_, TranscriptEntry::Direction::Event, how);
    }

    // Takes in whatever has already arrived, without waiting.
    void Drain() {
        while (!clientGone_) {
            pollfd one{fd_, POLLIN, 0};
            if (::poll(&one, 1, 0) <= 0 || !ReceiveOnce()) {
                return;
            }
        }
    }

    std::string WhyNoMore(WaitOutcome outcome, const ScriptStep& step) const {
        if (clientGone_) {
            return gone_ + " before the step was met";
        }
        if (outcome == WaitOutcome::TimedOut) {
            return "timed out after " + std::to_string(step.timeout.count()) + " ms";
        }
        return "the test finished while the server was still waiting";
    }

    std::string ExpectBytes(const ScriptStep& step) {
        const std::string_view want = step.bytes;
        const TimePoint deadline = DeadlineAfter(step.timeout);
        std::size_t matched = 0;  // bytes of pending_ already compared equal
        for (;;) {
            const std::size_t comparable = std::min(want.size(), pending_.size());
            const std::size_t at =
                matched +
                FirstDifference(want.substr(matched, comparable - matched),
                                std::string_view(pending_).substr(matched, comparable - matched));
            matched = at;
            if (at < comparable) {
                CollectContext(at);
                return "the client sent other bytes\n" + DescribeDifference(want, pending_);
            }
            if (pending_.size() >= want.size()) {
                pending_.erase(0, want.size());
                return {};
            }
            const WaitOutcome outcome = ReadMore(deadline);
            if (outcome != WaitOutcome::Ready || clientGone_) {
                Drain();
                return WhyNoMore(outcome, step) + "\n" + DescribeDifference(want, pending_);
            }
        }
    }

    // After a mismatch, reads on briefly so the report shows the rest of the line.
    void CollectContext(std::size_t at) {
        const TimePoint deadline = DeadlineAfter(kMismatchContextWait);
        while (pending_.size() < at + kMismatchContextBytes &&
               pending_.find("\r\n", at) == std::string::npos) {
            if (ReadMore(deadline) != WaitOutcome::Ready || clientGone_) {
                return;
            }
        }
    }

    // Reads one line without its CR LF into `line`; returns an error text or "".
    std::string ReadLine(const ScriptStep& step, std::string& line) {
        const TimePoint deadline = DeadlineAfter(step.timeout);
        std::size_t scanned = 0;
        for (;;) {
            const std::size_t end = pending_.find("\r\n", scanned);
            if (end != std::string::npos) {
                line = pending_.substr(0, end);
                pending_.erase(0, end + 2);
                return {};
            }
            scanned = pending_.empty() ? 0 : pending_.size() - 1;
            if (pending_.size() > kMaxLineLength) {
                return "no CR LF in the first " + std::to_string(pending_.size()) + " bytes";
            }
            const WaitOutcome outcome = ReadMore(deadline);
            if (outcome != WaitOutcome::Ready || clientGone_) {
                Drain();
                return WhyNoMore(outcome, step) + "; received without CR LF: \"" +
                       Truncated(EscapeBytes(pending_), kTranscriptLineShown, pending_.size()) +
                       "\"";
            }
        }
    }

    std::string ExpectLine(const ScriptStep& step) {
        std::string line;
        std::string error = ReadLine(step, line);
        if (!error.empty()) {
            return error;
        }
        if (!step.predicate(line)) {
            return "the client sent the line \"" +
                   Truncated(EscapeBytes(line), kTranscriptLineShown, line.size()) + "\"";
        }
        if (!step.slot.empty()) {
            server_.StoreCapture(step.slot, std::move(line));
        }
        return {};
    }

    std::string CaptureBytes(const ScriptStep& step) {
        const TimePoint deadline = DeadlineAfter(step.timeout);
        while (pending_.size() < step.count) {
            const WaitOutcome outcome = ReadMore(deadline);
            if (outcome != WaitOutcome::Ready || clientGone_) {
                Drain();
                return WhyNoMore(outcome, step) + " with " + std::to_string(pending_.size()) +
                       " of " + std::to_string(step.count) + " bytes";
            }
        }
        server_.StoreCapture(step.slot, pending_.substr(0, step.count));
        pending_.erase(0, step.count);
        return {};
    }

    // Waits until `find` locates the end of a block in pending_; `find` returns
    // the end of the captured part and sets `consumed`, or npos.
    template <typename Finder>
    std::string CaptureBlock(const ScriptStep& step, Finder find) {
        const TimePoint deadline = DeadlineAfter(step.timeout);
        for (;;) {
            std::size_t consumed = 0;
            const std::size_t end = find(consumed);
            if (end != std::string::npos) {
                server_.StoreCapture(step.slot, pending_.substr(0, end));
                pending_.erase(0, consumed);
                return {};
            }
            const WaitOutcome outcome = ReadMore(deadline);
            if (outcome != WaitOutcome::Ready || clientGone_) {
                Drain();
                return WhyNoMore(outcome, step) + " after " + std::to_string(pending_.size()) +
                       " bytes ending \"" +
                       EscapeBytes(std::string_view(pending_).substr(
                           pending_.size() - std::min<std::size_t>(pending_.size(), 40))) +
                       "\"";
            }
        }
    }

    std::string CaptureUntil(const ScriptStep& step) {
        const std::string& terminator = step.bytes;
        std::size_t scanned = 0;
        return CaptureBlock(step, [&](std::size_t& consumed) {
            const std::size_t at = pending_.find(terminator, scanned);
            if (at == std::string::npos) {
                scanned = pending_.size() >= terminator.size()
                              ? pending_.size() - terminator.size() + 1
                              : 0;
                return std::string::npos;
            }
            consumed = at + terminator.size();
            return at;
        });
    }

    std::string CaptureTlsRecord(const ScriptStep& step) {
        // Content type, version (2 bytes), then the length of the body (2 bytes).
        constexpr std::size_t kHeader = 5;
        return CaptureBlock(step, [&](std::size_t& consumed) {
            if (pending_.size() < kHeader) {
                return std::string::npos;
            }
            const std::size_t body = (static_cast<unsigned char>(pending_[3]) << 8U) |
                                     static_cast<unsigned char>(pending_[4]);
            if (pending_.size() < kHeader + body) {
                return std::string::npos;
            }
            consumed = kHeader + body;
            return consumed;
        });
    }

    std::string CaptureData(const ScriptStep& step) {
        static constexpr std::string_view kEmptyBody = ".\r\n";
        static constexpr std::string_view kEnd = "\r\n.\r\n";
        std::size_t scanned = 0;
        return CaptureBlock(step, [&](std::size_t& consumed) {
            if (std::string_view(pending_).starts_with(kEmptyBody)) {
                consumed = kEmptyBody.size();
                return std::size_t{0};
            }
            const std::size_t at = pending_.find(kEnd, scanned);
            if (at == std::string::npos) {
                scanned = pending_.size() >= kEnd.size() ? pending_.size() - kEnd.size() + 1 : 0;
                return std::string::npos;
            }
            consumed = at + kEnd.size();
            return at + 2;  // the body keeps the CR LF of its last line
        });
    }

    std::string SendBytes(const ScriptStep& step) {
        const std::string_view bytes = step.bytes;
        const std::size_t chunk =
            step.count == 0 ? std::max<std::size_t>(bytes.size(), 1) : step.count;
        for (std::size_t offset = 0; offset < bytes.size(); offset += chunk) {
            if (offset > 0) {
                Sleep(step.pause);
            }
            std::string error = SendAll(bytes.substr(offset, chunk), step);
            if (!error.empty()) {
                return error;
            }
        }
        return {};
    }

    std::string SendAll(std::string_view piece, const ScriptStep& step) {
        if (sendFailed_) {
            return {};  // the client is gone; later expect steps report it
        }
        server_.Record(index_, TranscriptEntry::Direction::FromServer, piece);
        const TimePoint deadline = DeadlineAfter(step.timeout);
        while (!piece.empty()) {
            const ssize_t n = ::send(fd_, piece.data(), piece.size(), MSG_NOSIGNAL);
            if (n >= 0) {
                piece.remove_prefix(static_cast<std::size_t>(n));
                continue;
            }
            if (errno == EINTR) {
                continue;
            }
            if (errno != EAGAIN && errno != EWOULDBLOCK) {
                sendFailed_ = true;
                server_.Record(index_, TranscriptEntry::Direction::Event,
                               std::string("send failed: ") + std::strerror(errno));
                return {};
            }
            const WaitOutcome outcome = server_.WaitFor(fd_, POLLOUT, deadline, true, false);
            if (outcome == WaitOutcome::TimedOut) {
                return "the client did not read: " + std::to_string(piece.size()) +
                       " bytes still unsent after " + std::to_string(step.timeout.count()) + " ms";
            }
            if (outcome == WaitOutcome::Finished) {
                return {};
            }
        }
        return {};
    }

    // Sleeps, cut short when the test finishes.
    void Sleep(Milliseconds duration) {
        if (duration.count() > 0) {
            server_.WaitFor(-1, 0, DeadlineAfter(duration), false, false);
        }
    }

    std::string CloseConnection(bool reset, bool inputMayArrive = false) {
        Drain();
        if (inputMayArrive) {
            pending_.clear();
        }
        if (reset) {
            const linger abort{1, 0};
            ::setsockopt(fd_, SOL_SOCKET, SO_LINGER, &abort, sizeof abort);
        }
        CloseFd(fd_);
        server_.Record(index_, TranscriptEntry::Direction::Event,
                       reset ? "server reset the connection" : "server closed");
        return UnexpectedBytes("before the server closed");
    }

    std::string UnexpectedBytes(const std::string& when) {
        if (pending_.empty()) {
            return {};
        }
        std::string error =
            std::to_string(pending_.size()) + " unexpected byte(s) " + when + ": \"" +
            Truncated(EscapeBytes(pending_), kTranscriptLineShown, pending_.size()) + "\"";
        pending_.clear();
        return error;
    }

    void StaySilent() {
        server_.Record(index_, TranscriptEntry::Direction::Event, "server silent");
        ReadUntilTheEnd(/*discard=*/true);
    }

    /// Reads what the client sends until it closes, the test finishes or the next
    /// script's client connects; then the connection is parked. A silent server
    /// `discard`s what it reads, otherwise it is kept for the extra-bytes check
    /// (also of bytes that arrive while the connection is parked).
    void ReadUntilTheEnd(bool discard) {
        for (;;) {
            if (clientGone_) {
                CloseFd(fd_);
                return;
            }
            if (discard) {
                pending_.clear();
            }
            const WaitOutcome outcome =
                server_.WaitFor(fd_, POLLIN, kNoDeadline, false, moreScripts_);
            if (outcome == WaitOutcome::Ready) {
                ReceiveOnce();
                continue;
            }
            if (outcome == WaitOutcome::Finished) {
                Drain();
            }
            ParkHere(/*checkExtraBytes=*/!discard);
            return;
        }
    }

    void NeverAnswer() {
        server_.Record(index_, TranscriptEntry::Direction::Event, "server never answers");
        server_.WaitFor(-1, 0, kNoDeadline, false, moreScripts_);
        ParkHere(false);
    }

    // After the last step: whatever the client still sends is unexpected.
    void CheckNothingMore() {
        ReadUntilTheEnd(/*discard=*/false);
        std::string error = UnexpectedBytes("after the last step");
        if (!error.empty()) {
            server_.Fail(Label() + ": " + error);
        }
    }

    // Leaves the connection open for Finish() to close.
    void ParkHere(bool checkExtraBytes) {
        server_.Park(Parked{fd_, index_, checkExtraBytes});
        fd_ = -1;
        parked_ = true;
    }

    // After a failed step: the client gets end of stream rather than waiting on.
    void Abandon() {
        if (fd_ >= 0) {
            CloseFd(fd_);
            server_.Record(index_, TranscriptEntry::Direction::Event,
                           "server closed after the failure");
        }
    }

    ScriptedServer& server_;
    std::size_t index_;
    int fd_;
    bool moreScripts_;
    std::vector<char> readBuffer_ = std::vector<char>(kReadChunk);
    std::string pending_;  // received, not yet consumed by a step
    bool clientGone_ = false;
    bool sendFailed_ = false;
    bool parked_ = false;
    std::string gone_;
};

// ---------------------------------------------------------------------------
// The server

ScriptedServer::ScriptedServer(Script script, ServerOptions options)
    : ScriptedServer(std::vector<Script>{std::move(script)}, options) {}

ScriptedServer::ScriptedServer(std::vector<Script> scripts, ServerOptions options)
    : scripts_(std::move(scripts)), options_(options) {
    listenFd_ = ListenOnLoopback(kListenBacklog);
    port_ = BoundPort(listenFd_);
    wakeFd_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (wakeFd_ < 0) {
        CloseFd(listenFd_);
        throw std::runtime_error(ErrnoText("eventfd"));
    }
    thread_ = std::thread([this] { Run(); });
}

ScriptedServer::~ScriptedServer() {
    Finish();
    CloseFd(wakeFd_);
}

ScriptedServer::WaitOutcome ScriptedServer::WaitFor(int fd, short events, TimePoint deadline,
                                                    bool withGrace, bool watchListen) {
    for (;;) {
        bool stopping = false;
        TimePoint stopAt{};
        {
            const std::lock_guard lock(mutex_);
            stopping = stopping_;
            stopAt = stopAt_;
        }
        TimePoint limit = deadline;
        bool limitIsFinish = false;
        if (stopping) {
            const TimePoint graceEnd = withGrace ? stopAt + options_.finishGrace : stopAt;
            if (graceEnd < limit) {
                limit = graceEnd;
                limitIsFinish = true;
            }
        }
        std::array<pollfd, 3> fds{};
        fds[0] = {fd, events, 0};
        fds[1] = {stopping ? -1 : wakeFd_, POLLIN, 0};
        fds[2] = {watchListen ? listenFd_ : -1, POLLIN, 0};
        const int rc = ::poll(fds.data(), fds.size(), PollTimeout(limit));
        if (rc < 0 && errno != EINTR) {
            return WaitOutcome::Finished;
        }
        if (rc > 0 && fds[0].revents != 0) {
            return WaitOutcome::Ready;
        }
        if (rc > 0 && fds[2].revents != 0) {
            return WaitOutcome::NextConnection;
        }
        if (rc == 0 && Clock::now() >= limit) {
            return limitIsFinish ? WaitOutcome::Finished : WaitOutcome::TimedOut;
        }
    }
}

void ScriptedServer::Run() {
    for (std::size_t index = 0; index < scripts_.size(); ++index) {
        int fd = -1;
        if (!AcceptNext(index, fd)) {
            return;
        }
        Session(*this, index, fd, index + 1 < scripts_.size()).Run(scripts_[index]);
    }
    WatchForStrayConnections();
}

bool ScriptedServer::AcceptNext(std::size_t index, int& fd) {
    const TimePoint deadline = DeadlineAfter(options_.acceptTimeout);
    for (;;) {
        const WaitOutcome outcome = WaitFor(listenFd_, POLLIN, deadline, true, false);
        if (outcome != WaitOutcome::Ready) {
            std::string message = "connection " + std::to_string(index + 1) + " of " +
                                  std::to_string(scripts_.size()) + " never came (";
            message += outcome == WaitOutcome::TimedOut
                           ? "none within " + std::to_string(options_.acceptTimeout.count()) + " ms"
                           : "the test finished first";
            message +=
                "); its " + std::to_string(scripts_[index].steps().size()) + " step(s) not run";
            if (index + 1 < scripts_.size()) {
                message += ", nor the scripts of the " +
                           std::to_string(scripts_.size() - index - 1) + " connection(s) after it";
            }
            Fail(std::move(message));
            return false;
        }
        fd = ::accept4(listenFd_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd >= 0) {
            break;
        }
    }
    const int on = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    {
        const std::lock_guard lock(mutex_);
        ++accepted_;
    }
    Record(index, TranscriptEntry::Direction::Event, "accepted");
    return true;
}

void ScriptedServer::WatchForStrayConnections() {
    for (;;) {
        const WaitOutcome outcome = WaitFor(listenFd_, POLLIN, kNoDeadline, false, false);
        const int fd = ::accept4(listenFd_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd >= 0) {
            std::size_t number = 0;
            {
                const std::lock_guard lock(mutex_);
                number = ++accepted_;
            }
            Record(number - 1, TranscriptEntry::Direction::Event, "accepted (unexpected)");
            Fail("unexpected connection " + std::to_string(number) + ": the scripts cover " +
                 std::to_string(scripts_.size()));
            ::close(fd);
            continue;
        }
        if (outcome != WaitOutcome::Ready) {
            return;
        }
    }
}

void ScriptedServer::Record(std::size_t connection, TranscriptEntry::Direction direction,
                            std::string_view bytes) {
    const std::lock_guard lock(mutex_);
    transcript_.push_back(TranscriptEntry{connection, direction, std::string(bytes)});
}

void ScriptedServer::Fail(std::string message) {
    const std::lock_guard lock(mutex_);
    failures_.push_back(std::move(message));
}

void ScriptedServer::StoreCapture(const std::string& slot, std::string value) {
    const std::lock_guard lock(mutex_);
    captures_[slot] = std::move(value);
}

void ScriptedServer::Park(Parked parked) {
    const std::lock_guard lock(mutex_);
    parked_.push_back(parked);
}

void ScriptedServer::CheckParked() {
    for (Parked& parked : parked_) {
        std::string extra;
        std::array<char, kReadChunk> buffer{};
        while (parked.checkExtraBytes) {
            const ssize_t n = ::recv(parked.fd, buffer.data(), buffer.size(), MSG_DONTWAIT);
            if (n <= 0) {
                break;
            }
            extra.append(buffer.data(), static_cast<std::size_t>(n));
        }
        if (!extra.empty()) {
            Record(parked.connection, TranscriptEntry::Direction::FromClient, extra);
            Fail("connection " + std::to_string(parked.connection + 1) + ": " +
                 std::to_string(extra.size()) + " unexpected byte(s) after the last step: \"" +
                 Truncated(EscapeBytes(extra), kTranscriptLineShown, extra.size()) + "\"");
        }
        CloseFd(parked.fd);
    }
    parked_.clear();
}

bool ScriptedServer::Finish() {
    {
        const std::lock_guard lock(mutex_);
        if (finished_) {
            return result_;
        }
        stopping_ = true;
        stopAt_ = Clock::now();
    }
    const std::uint64_t one = 1;
    [[maybe_unused]] const ssize_t ignored = ::write(wakeFd_, &one, sizeof one);
    if (thread_.joinable()) {
        thread_.join();
    }
    CheckParked();
    CloseFd(listenFd_);

    std::string report;
    {
        const std::lock_guard lock(mutex_);
        finished_ = true;
        result_ = failures_.empty();
        for (const std::string& failure : failures_) {
            report += "\n- " + failure;
        }
    }
    if (!report.empty()) {
        std::string transcript = TranscriptText();
        if (transcript.size() > kTranscriptTailShown) {
            transcript = "...\n" + transcript.substr(transcript.size() - kTranscriptTailShown);
        }
        ADD_FAILURE() << "ScriptedServer on port " << port_ << ":" << report << "\ntranscript:\n"
                      << transcript;
    }
    return result_;
}

std::vector<TranscriptEntry> ScriptedServer::transcript() const {
    const std::lock_guard lock(mutex_);
    return transcript_;
}

std::string ScriptedServer::TranscriptText() const {
    const std::vector<TranscriptEntry> entries = transcript();
    std::string text;
    // Consecutive pieces in one direction are joined, then cut after each LF.
    std::size_t i = 0;
    while (i < entries.size()) {
        const TranscriptEntry& first = entries[i];
        if (first.direction == TranscriptEntry::Direction::Event) {
            text +=
                "-- connection " + std::to_string(first.connection + 1) + ": " + first.bytes + "\n";
            ++i;
            continue;
        }
        std::string run;
        while (i < entries.size() && entries[i].direction == first.direction &&
               entries[i].connection == first.connection) {
            run += entries[i].bytes;
            ++i;
        }
        const char* prefix =
            first.direction == TranscriptEntry::Direction::FromClient ? "C: " : "S: ";
        std::size_t start = 0;
        while (start < run.size()) {
            const std::size_t lf = run.find('\n', start);
            const std::size_t end = lf == std::string::npos ? run.size() : lf + 1;
            const std::string_view piece = std::string_view(run).substr(start, end - start);
            text +=
                prefix + Truncated(EscapeBytes(piece), kTranscriptLineShown, piece.size()) + "\n";
            start = end;
        }
    }
    return text;
}

namespace {
std::string Collect(const std::vector<TranscriptEntry>& entries, std::size_t connection,
                    TranscriptEntry::Direction direction) {
    std::string bytes;
    for (const TranscriptEntry& entry : entries) {
        if (entry.connection == connection && entry.direction == direction) {
            bytes += entry.bytes;
        }
    }
    return bytes;
}
}  // namespace

std::string ScriptedServer::received(std::size_t connection) const {
    const std::lock_guard lock(mutex_);
    return Collect(transcript_, connection, TranscriptEntry::Direction::FromClient);
}

std::string ScriptedServer::sent(std::size_t connection) const {
    const std::lock_guard lock(mutex_);
    return Collect(transcript_, connection, TranscriptEntry::Direction::FromServer);
}

std::string ScriptedServer::capture(const std::string& slot) const {
    {
        const std::lock_guard lock(mutex_);
        const auto found = captures_.find(slot);
        if (found != captures_.end()) {
            return found->second;
        }
    }
    ADD_FAILURE() << "ScriptedServer: capture slot \"" << slot << "\" was never filled";
    return {};
}

bool ScriptedServer::hasCapture(const std::string& slot) const {
    const std::lock_guard lock(mutex_);
    return captures_.count(slot) != 0;
}

std::size_t ScriptedServer::connectionCount() const {
    const std::lock_guard lock(mutex_);
    return accepted_;
}

// ---------------------------------------------------------------------------
// Loopback targets

std::uint16_t BindLoopbackPort(int fd) {
    static std::mutex mutex;
    static std::mt19937 random{std::random_device{}()};
    std::uniform_int_distribution<int> pick(kLowestTestPort, kHighestTestPort);
    for (int attempt = 0; attempt < kBindAttempts; ++attempt) {
        std::uint16_t port = 0;
        {
            const std::lock_guard lock(mutex);
            port = static_cast<std::uint16_t>(pick(random));
        }
        const sockaddr_in address = LoopbackAddress(port);
        if (::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0) {
            return port;
        }
        if (errno != EADDRINUSE && errno != EACCES) {
            throw std::runtime_error(ErrnoText("bind to 127.0.0.1"));
        }
    }
    throw std::runtime_error("bind to 127.0.0.1: no free port in " +
                             std::to_string(kLowestTestPort) + ".." +
                             std::to_string(kHighestTestPort));
}

std::uint16_t ClosedLoopbackPort() {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        throw std::runtime_error(ErrnoText("socket"));
    }
    std::uint16_t port = 0;
    try {
        port = BindLoopbackPort(fd);
    } catch (...) {
        ::close(fd);
        throw;
    }
    ::close(fd);
    return port;
}

namespace {
// How long a filler connection may take to be answered, and how many are tried.
constexpr Milliseconds kFillerProbe{150};
constexpr int kMaxFillers = 8;

// Starts a non-blocking connect to the port; true when it completed within the probe.
bool ConnectsPromptly(int fd, std::uint16_t port) {
    const sockaddr_in address = LoopbackAddress(port);
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0) {
        return true;
    }
    if (errno != EINPROGRESS) {
        return false;
    }
    pollfd one{fd, POLLOUT, 0};
    if (::poll(&one, 1, static_cast<int>(kFillerProbe.count())) != 1) {
        return false;
    }
    int error = 0;
    socklen_t length = sizeof error;
    ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length);
    return error == 0;
}
}  // namespace

ConnectTimeoutTarget::ConnectTimeoutTarget() {
    listenFd_ = ListenOnLoopback(0);
    port_ = BoundPort(listenFd_);
    for (int i = 0; i < kMaxFillers; ++i) {
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        if (fd < 0) {
            break;
        }
        if (!ConnectsPromptly(fd, port_)) {
            ::close(fd);  // this one got no answer: the queue is full
            drops_ = true;
            break;
        }
        fillers_.push_back(fd);
    }
}

ConnectTimeoutTarget::~ConnectTimeoutTarget() {
    for (int& fd : fillers_) {
        CloseFd(fd);
    }
    CloseFd(listenFd_);
}

// ---------------------------------------------------------------------------
// Texts

std::string EscapeBytes(std::string_view bytes) {
    static constexpr std::string_view kHex = "0123456789ABCDEF";
    std::string out;
    out.reserve(bytes.size());
    for (const char c : bytes) {
        const auto byte = static_cast<unsigned char>(c);
        switch (c) {
            case '\r':
                out += "\\r";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\t':
                out += "\\t";
                break;
            case '\0':
                out += "\\0";
                break;
            case '\\':
                out += "\\\\";
                break;
            case '"':
                out += "\\\"";
                break;
            default:
                if (byte >= 0x20 && byte < 0x7F) {
                    out += c;
                } else {
                    out += "\\x";
                    out += kHex[byte >> 4];
                    out += kHex[byte & 0x0F];
                }
        }
    }
    return out;
}

std::string DescribeDifference(std::string_view expected, std::string_view received) {
    const std::size_t at = FirstDifference(expected, received);
    std::string text;
    if (at < std::min(expected.size(), received.size())) {
        text = "  first difference at offset " + std::to_string(at);
    } else if (received.size() < expected.size()) {
        text = "  received only " + std::to_string(received.size()) + " of " +
               std::to_string(expected.size()) + " expected bytes (offset " + std::to_string(at) +
               ")";
    } else if (received.size() > expected.size()) {
        text = "  received " + std::to_string(received.size() - expected.size()) +
               " byte(s) more than expected, from offset " + std::to_string(at);
    } else {
        return "  no difference";
    }
    const std::size_t from = at > kDiffContext ? at - kDiffContext : 0;
    const std::string lead = from > 0 ? "..." : "";
    const auto window = [&](std::string_view bytes) {
        if (from >= bytes.size()) {
            return lead + "\"\"";
        }
        const std::string_view shown = bytes.substr(from, at - from + kDiffContext);
        const bool cut = from + shown.size() < bytes.size();
        return lead + "\"" + EscapeBytes(shown) + "\"" + (cut ? "..." : "");
    };
    static constexpr std::string_view kExpected = "\n  expected: ";
    static constexpr std::string_view kReceived = "\n  received: ";
    text += std::string(kExpected) + window(expected);
    text += std::string(kReceived) + window(received);
    const std::size_t column = kReceived.size() - 1 + lead.size() + 1 +
                               EscapeBytes(expected.substr(from, at - from)).size();
    text += "\n" + std::string(column, ' ') + "^";
    return text;
}

std::string UnstuffDots(std::string_view data) {
    std::string out;
    out.reserve(data.size());
    bool lineStart = true;
    for (const char c : data) {
        if (!(lineStart && c == '.')) {
            out += c;
        }
        lineStart = c == '\n';
    }
    return out;
}

}  // namespace Korvel::Test
