// The accept-everything SMTP sink: one thread accepting, one per connection,
// a flat receive buffer scanned for line ends and the DATA terminator.
#include "support/SmtpSink.h"

#include "support/ScriptedServer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <string_view>
#include <utility>

namespace Korvel::Test {

namespace {

constexpr std::size_t kReceiveBuffer = 256 * 1024;
// A command line longer than this is answered 500 and dropped.
constexpr std::size_t kMaxCommandLine = 64 * 1024;
constexpr int kListenBacklog = 64;

constexpr std::string_view kEhloReply =
    "250-sink.localhost\r\n"
    "250-PIPELINING\r\n"
    "250-8BITMIME\r\n"
    "250-SIZE 0\r\n"
    "250-DSN\r\n"
    "250-ENHANCEDSTATUSCODES\r\n"
    "250 AUTH PLAIN LOGIN CRAM-MD5\r\n";
constexpr std::string_view kOk = "250 2.0.0 OK\r\n";
constexpr std::string_view kAuthOk = "235 2.7.0 Authentication successful\r\n";
constexpr std::string_view kAskUser = "334 VXNlcm5hbWU6\r\n";      // "Username:"
constexpr std::string_view kAskPassword = "334 UGFzc3dvcmQ6\r\n";  // "Password:"
// "<1.1@sink.localhost>"
constexpr std::string_view kCramChallenge = "334 PDEuMUBzaW5rLmxvY2FsaG9zdD4=\r\n";

// The DATA terminator, and the same at the very start of a body (empty message).
constexpr std::string_view kDataEnd = "\r\n.\r\n";
constexpr std::string_view kEmptyData = ".\r\n";

bool StartsWithWord(std::string_view line, std::string_view word) {
    if (line.size() < word.size()) {
        return false;
    }
    for (std::size_t i = 0; i < word.size(); ++i) {
        if (std::toupper(static_cast<unsigned char>(line[i])) != word[i]) {
            return false;
        }
    }
    return line.size() == word.size() || line[word.size()] == ' ';
}

std::string_view Argument(std::string_view line, std::size_t index) {
    for (std::size_t i = 0; i <= index; ++i) {
        const std::size_t space = line.find(' ');
        if (space == std::string_view::npos) {
            return {};
        }
        line.remove_prefix(space + 1);
    }
    return line.substr(0, line.find(' '));
}

}  // namespace

class SmtpSink::Connection {
  public:
    Connection(SmtpSink& sink, int fd) : sink_(sink), fd_(fd), buffer_(kReceiveBuffer) {}

    void Serve() {
        if (sink_.tlsContext_ != nullptr && !AcceptTls()) {
            ::close(fd_);
            return;
        }
        out_ = sink_.options_.greeting + "\r\n";
        bool open = Flush();
        while (open && Fill()) {
            open = Process();
            open = Flush() && open;
        }
        SSL_free(ssl_);
        ::close(fd_);
    }

  private:
    enum class Mode { Command, Data, AuthLines };

    // The server side of the TLS handshake (implicit TLS).
    bool AcceptTls() {
        ssl_ = SSL_new(sink_.tlsContext_);
        if (ssl_ == nullptr || SSL_set_fd(ssl_, fd_) != 1) {
            return false;
        }
        for (;;) {
            const int done = SSL_accept(ssl_);
            if (done == 1) {
                return true;
            }
            if (!WaitForTls(done)) {
                return false;
            }
        }
    }

    // After an SSL call that did not succeed: waits for what it needs; false when
    // it failed for good.
    bool WaitForTls(int result) const {
        switch (SSL_get_error(ssl_, result)) {
            case SSL_ERROR_WANT_READ:
                return WaitFor(POLLIN);
            case SSL_ERROR_WANT_WRITE:
                return WaitFor(POLLOUT);
            default:
                return false;
        }
    }

    // Fill and Flush over TLS.
    bool FillTls() {
        for (;;) {
            const int n =
                SSL_read(ssl_, buffer_.data() + end_, static_cast<int>(buffer_.size() - end_));
            if (n > 0) {
                end_ += static_cast<std::size_t>(n);
                return true;
            }
            if (!WaitForTls(n)) {
                return false;
            }
        }
    }

    bool FlushTls() {
        std::string_view rest = out_;
        while (!rest.empty()) {
            const int n = SSL_write(ssl_, rest.data(), static_cast<int>(rest.size()));
            if (n > 0) {
                rest.remove_prefix(static_cast<std::size_t>(n));
            } else if (!WaitForTls(n)) {
                return false;
            }
        }
        out_.clear();
        return true;
    }

    // Waits for and reads more bytes; false at end of stream, error or stop.
    bool Fill() {
        if (begin_ == end_) {
            begin_ = end_ = 0;
        } else if (end_ == buffer_.size()) {
            std::memmove(buffer_.data(), buffer_.data() + begin_, end_ - begin_);
            end_ -= begin_;
            begin_ = 0;
        }
        if (ssl_ != nullptr) {
            return FillTls();
        }
        for (;;) {
            if (!WaitFor(POLLIN)) {
                return false;
            }
            const ssize_t n = ::recv(fd_, buffer_.data() + end_, buffer_.size() - end_, 0);
            if (n > 0) {
                end_ += static_cast<std::size_t>(n);
                return true;
            }
            if (n == 0 || (errno != EAGAIN && errno != EINTR)) {
                return false;
            }
        }
    }

    bool WaitFor(short events) const {
        std::array<pollfd, 2> fds{{{fd_, events, 0}, {sink_.wakeFd_, POLLIN, 0}}};
        for (;;) {
            const int rc = ::poll(fds.data(), fds.size(), -1);
            if (rc < 0 && errno == EINTR) {
                continue;
            }
            return rc > 0 && fds[1].revents == 0;
        }
    }

    bool Flush() {
        if (ssl_ != nullptr) {
            return FlushTls();
        }
        std::string_view rest = out_;
        while (!rest.empty()) {
            const ssize_t n = ::send(fd_, rest.data(), rest.size(), MSG_NOSIGNAL);
            if (n > 0) {
                rest.remove_prefix(static_cast<std::size_t>(n));
            } else if ((n < 0 && errno != EAGAIN && errno != EINTR) || !WaitFor(POLLOUT)) {
                return false;
            }
        }
        out_.clear();
        return true;
    }

    std::string_view Unread() const { return {buffer_.data() + begin_, end_ - begin_}; }

    // Handles every complete command and body in the buffer; false to close.
    bool Process() {
        for (;;) {
            if (mode_ == Mode::Data) {
                if (!ConsumeData()) {
                    return true;
                }
                continue;
            }
            const std::string_view unread = Unread();
            const std::size_t end = unread.find("\r\n");
            if (end == std::string_view::npos) {
                if (unread.size() > kMaxCommandLine) {
                    out_ += "500 5.5.2 Line too long\r\n";
                    begin_ = end_;
                }
                return true;
            }
            begin_ += end + 2;
            if (!HandleLine(unread.substr(0, end))) {
                return false;
            }
        }
    }

    // Takes body bytes; true when the terminating "." line was reached.
    bool ConsumeData() {
        const std::string_view unread = Unread();
        if (atBodyStart_) {
            if (unread.size() < kEmptyData.size() && kEmptyData.starts_with(unread)) {
                return false;
            }
            atBodyStart_ = false;
            if (unread.starts_with(kEmptyData)) {
                begin_ += kEmptyData.size();
                return EndMessage();
            }
        }
        const std::size_t end = unread.find(kDataEnd);
        if (end != std::string_view::npos) {
            TakeBody(unread.substr(0, end + 2));
            begin_ += end + kDataEnd.size();
            return EndMessage();
        }
        // The last bytes may start the terminator; they wait for the next read.
        const std::size_t safe =
            unread.size() > kDataEnd.size() - 1 ? unread.size() - (kDataEnd.size() - 1) : 0;
        TakeBody(unread.substr(0, safe));
        begin_ += safe;
        return false;
    }

    void TakeBody(std::string_view part) {
        bodySize_ += part.size();
        if (sink_.options_.keepMessages) {
            body_.append(part);
        }
    }

    bool EndMessage() {
        sink_.MessageDone(std::exchange(body_, {}), std::exchange(bodySize_, 0));
        out_ += "250 2.0.0 OK queued\r\n";
        mode_ = Mode::Command;
        return true;
    }

    bool HandleLine(std::string_view line) {
        if (mode_ == Mode::AuthLines) {
            return AuthLine(line);
        }
        if (StartsWithWord(line, "EHLO")) {
            out_ += kEhloReply;
        } else if (StartsWithWord(line, "HELO")) {
            out_ += "250 sink.localhost\r\n";
        } else if (StartsWithWord(line, "RCPT")) {
            sink_.recipients_.fetch_add(1);
            out_ += kOk;
        } else if (StartsWithWord(line, "DATA")) {
            out_ += "354 End data with <CR><LF>.<CR><LF>\r\n";
            mode_ = Mode::Data;
            atBodyStart_ = true;
        } else if (StartsWithWord(line, "AUTH")) {
            StartAuth(line);
        } else if (StartsWithWord(line, "STARTTLS")) {
            out_ += "454 4.7.0 TLS not available\r\n";
        } else if (StartsWithWord(line, "QUIT")) {
            out_ += "221 2.0.0 Bye\r\n";
            return false;
        } else {
            out_ += kOk;  // MAIL, RSET, NOOP, VRFY and anything else
        }
        return true;
    }

    void StartAuth(std::string_view line) {
        std::string mechanism(Argument(line, 0));
        std::transform(mechanism.begin(), mechanism.end(), mechanism.begin(),
                       [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
        const bool initial = !Argument(line, 1).empty();
        if (mechanism == "PLAIN") {
            AskFor(initial ? 0 : 1, "334 \r\n");
        } else if (mechanism == "LOGIN") {
            AskFor(initial ? 1 : 2, initial ? kAskPassword : kAskUser);
        } else if (mechanism == "CRAM-MD5") {
            AskFor(1, kCramChallenge);
        } else {
            out_ += "504 5.5.4 Mechanism not supported\r\n";
        }
    }

    void AskFor(int lines, std::string_view prompt) {
        if (lines == 0) {
            out_ += kAuthOk;
            return;
        }
        authLinesLeft_ = lines;
        mode_ = Mode::AuthLines;
        out_ += prompt;
    }

    bool AuthLine(std::string_view line) {
        if (line == "*") {
            out_ += "501 5.7.0 Authentication cancelled\r\n";
            mode_ = Mode::Command;
        } else if (--authLinesLeft_ > 0) {
            out_ += kAskPassword;
        } else {
            out_ += kAuthOk;
            mode_ = Mode::Command;
        }
        return true;
    }

    SmtpSink& sink_;
    int fd_;
    SSL* ssl_ = nullptr;
    std::vector<char> buffer_;
    std::size_t begin_ = 0;
    std::size_t end_ = 0;
    std::string out_;
    Mode mode_ = Mode::Command;
    bool atBodyStart_ = false;
    int authLinesLeft_ = 0;
    std::string body_;
    std::size_t bodySize_ = 0;
};

SmtpSink::SmtpSink(SmtpSinkOptions options) : options_(std::move(options)) {
    listenFd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (listenFd_ < 0) {
        throw std::runtime_error(std::string("SmtpSink: socket: ") + std::strerror(errno));
    }
    try {
        port_ = BindLoopbackPort(listenFd_);
    } catch (...) {
        ::close(listenFd_);
        throw;
    }
    if (::listen(listenFd_, kListenBacklog) != 0) {
        const std::string error = std::strerror(errno);
        ::close(listenFd_);
        throw std::runtime_error("SmtpSink: cannot listen on 127.0.0.1: " + error);
    }
    wakeFd_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (wakeFd_ < 0) {
        ::close(listenFd_);
        throw std::runtime_error("SmtpSink: eventfd failed");
    }
    if (!options_.tlsCertFile.empty() && !options_.tlsKeyFile.empty()) {
        tlsContext_ = SSL_CTX_new(TLS_server_method());
        if (tlsContext_ == nullptr ||
            SSL_CTX_use_certificate_chain_file(tlsContext_, options_.tlsCertFile.c_str()) != 1 ||
            SSL_CTX_use_PrivateKey_file(tlsContext_, options_.tlsKeyFile.c_str(),
                                        SSL_FILETYPE_PEM) != 1) {
            SSL_CTX_free(tlsContext_);
            ::close(listenFd_);
            ::close(wakeFd_);
            throw std::runtime_error("SmtpSink: cannot load the TLS certificate and key");
        }
    }
    acceptor_ = std::thread([this] { AcceptLoop(); });
}

SmtpSink::~SmtpSink() {
    Stop();
    ::close(wakeFd_);
    SSL_CTX_free(tlsContext_);
}

void SmtpSink::AcceptLoop() {
    std::array<pollfd, 2> fds{{{listenFd_, POLLIN, 0}, {wakeFd_, POLLIN, 0}}};
    for (;;) {
        const int rc = ::poll(fds.data(), fds.size(), -1);
        if (rc < 0 && errno == EINTR) {
            continue;
        }
        if (rc <= 0 || fds[1].revents != 0) {
            return;
        }
        const int fd = ::accept4(listenFd_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd < 0) {
            continue;
        }
        const int on = 1;
        ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
        connections_.fetch_add(1);
        const std::lock_guard lock(mutex_);
        workers_.emplace_back([this, fd] { Connection(*this, fd).Serve(); });
    }
}

void SmtpSink::MessageDone(std::string body, std::size_t size) {
    {
        const std::lock_guard lock(mutex_);
        if (options_.keepMessages) {
            kept_.push_back(std::move(body));
        }
        bodyBytes_.fetch_add(size);
        messages_.fetch_add(1);
    }
    messageArrived_.notify_all();
}

std::vector<std::string> SmtpSink::messages() const {
    const std::lock_guard lock(mutex_);
    return kept_;
}

bool SmtpSink::WaitForMessages(std::size_t count, std::chrono::milliseconds timeout) const {
    std::unique_lock lock(mutex_);
    return messageArrived_.wait_for(lock, timeout, [&] { return messages_.load() >= count; });
}

void SmtpSink::Stop() {
    {
        const std::lock_guard lock(mutex_);
        if (stopped_) {
            return;
        }
        stopped_ = true;
    }
    const std::uint64_t one = 1;
    [[maybe_unused]] const ssize_t ignored = ::write(wakeFd_, &one, sizeof one);
    acceptor_.join();
    // The acceptor is gone, so workers_ no longer grows.
    for (std::thread& worker : workers_) {
        worker.join();
    }
    ::close(listenFd_);
}

}  // namespace Korvel::Test
