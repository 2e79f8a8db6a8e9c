// A fast in-process SMTP server on 127.0.0.1 that accepts everything: for
// benchmarks and tests that need a working peer but not exact bytes. Each
// connection is served by its own thread; replies to pipelined commands go out
// in one write. RFC 5321 commands, AUTH (RFC 4954) PLAIN / LOGIN / CRAM-MD5 with
// any credentials; STARTTLS is refused (454) and not advertised. With a
// certificate and key in the options, every connection begins with TLS (implicit
// TLS, as on port 465), through OpenSSL.
//
//     SmtpSink sink;
//     ... send two messages to 127.0.0.1:sink.port() ...
//     ASSERT_TRUE(sink.WaitForMessages(2, 5s));
//     EXPECT_EQ(sink.messageCount(), 2U);
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

struct ssl_ctx_st;

namespace Korvel::Test {

struct SmtpSinkOptions {
    // Keep every message body (as sent, dot-stuffed, without the final ".") for messages().
    bool keepMessages = false;
    // The greeting line, without CR LF.
    std::string greeting = "220 sink.localhost ESMTP ready";
    // PEM files of the server's certificate and key: both set, implicit TLS.
    std::string tlsCertFile;
    std::string tlsKeyFile;
};

class SmtpSink {
  public:
    explicit SmtpSink(SmtpSinkOptions options = {});
    // Stops: closes every connection and waits for the threads.
    ~SmtpSink();
    SmtpSink(const SmtpSink&) = delete;
    SmtpSink& operator=(const SmtpSink&) = delete;

    std::uint16_t port() const { return port_; }

    // Messages whose DATA ended with "." (counted before the 250 reply is sent).
    std::size_t messageCount() const { return messages_.load(); }
    // Bytes of those bodies as sent, without the terminating "." line.
    std::uint64_t bodyBytes() const { return bodyBytes_.load(); }
    // RCPT commands received.
    std::size_t recipientCount() const { return recipients_.load(); }
    std::size_t connectionCount() const { return connections_.load(); }
    // The kept bodies (SmtpSinkOptions::keepMessages), in the order they ended.
    std::vector<std::string> messages() const;

    // Waits until at least `count` messages arrived; false after `timeout`.
    bool WaitForMessages(std::size_t count, std::chrono::milliseconds timeout) const;

    // Stops accepting and closes every connection; the destructor calls it.
    void Stop();

  private:
    class Connection;

    void AcceptLoop();
    void MessageDone(std::string body, std::size_t size);

    SmtpSinkOptions options_;
    int listenFd_ = -1;
    int wakeFd_ = -1;
    // The TLS server context (implicit TLS), or null.
    ssl_ctx_st* tlsContext_ = nullptr;
    std::uint16_t port_ = 0;
    std::atomic<std::size_t> messages_{0};
    std::atomic<std::uint64_t> bodyBytes_{0};
    std::atomic<std::size_t> recipients_{0};
    std::atomic<std::size_t> connections_{0};

    mutable std::mutex mutex_;
    mutable std::condition_variable messageArrived_;
    std::vector<std::string> kept_;
    std::vector<std::thread> workers_;
    bool stopped_ = false;
    std::thread acceptor_;
};

}  // namespace Korvel::Test
