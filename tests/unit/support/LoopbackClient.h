// A plain-socket client for the tests of the scripted server: blocking connect
// to 127.0.0.1, and reads bounded by a time-out.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

namespace Korvel::Test {

class LoopbackClient {
  public:
    enum class Outcome { Data, EndOfStream, Reset, TimedOut };
    struct Read {
        Outcome outcome = Outcome::TimedOut;
        std::string bytes;
    };

    // Connects to 127.0.0.1:port; throws std::runtime_error on failure.
    explicit LoopbackClient(std::uint16_t port);
    ~LoopbackClient();
    LoopbackClient(const LoopbackClient&) = delete;
    LoopbackClient& operator=(const LoopbackClient&) = delete;

    void Send(std::string_view bytes);
    // One recv, waiting at most `timeout` for it.
    Read ReadOnce(std::chrono::milliseconds timeout = std::chrono::milliseconds{2000});
    // Reads until `count` bytes arrived or a read ends otherwise.
    Read ReadExactly(std::size_t count,
                     std::chrono::milliseconds timeout = std::chrono::milliseconds{2000});
    // Reads until a CR LF arrived; the line keeps its CR LF.
    std::string ReadLine(std::chrono::milliseconds timeout = std::chrono::milliseconds{2000});
    // Reads until end of stream (or reset, or the time-out).
    Read ReadToEnd(std::chrono::milliseconds timeout = std::chrono::milliseconds{2000});
    void ShutdownWrite();
    void Close();

    // How many recv calls returned data so far.
    int dataReads() const { return dataReads_; }

  private:
    int fd_ = -1;
    std::string pending_;
    int dataReads_ = 0;
};

}  // namespace Korvel::Test
