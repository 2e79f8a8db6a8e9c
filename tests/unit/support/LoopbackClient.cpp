#include "LoopbackClient.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <utility>

namespace Korvel::Test {

namespace {
constexpr std::size_t kReadChunk = 64 * 1024;
}

LoopbackClient::LoopbackClient(std::uint16_t port) {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (fd_ < 0 ||
        ::connect(fd_, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        const std::string error = std::strerror(errno);
        Close();
        throw std::runtime_error("connect to 127.0.0.1:" + std::to_string(port) + ": " + error);
    }
}

LoopbackClient::~LoopbackClient() {
    Close();
}

void LoopbackClient::Send(std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t n = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            throw std::runtime_error(std::string("send: ") + std::strerror(errno));
        }
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
}

LoopbackClient::Read LoopbackClient::ReadOnce(std::chrono::milliseconds timeout) {
    if (!pending_.empty()) {
        return Read{Outcome::Data, std::exchange(pending_, {})};
    }
    pollfd one{fd_, POLLIN, 0};
    if (::poll(&one, 1, static_cast<int>(timeout.count())) <= 0) {
        return Read{Outcome::TimedOut, {}};
    }
    std::array<char, kReadChunk> buffer{};
    const ssize_t n = ::recv(fd_, buffer.data(), buffer.size(), 0);
    if (n > 0) {
        ++dataReads_;
        return Read{Outcome::Data, std::string(buffer.data(), static_cast<std::size_t>(n))};
    }
    return Read{n == 0 ? Outcome::EndOfStream : Outcome::Reset, {}};
}

LoopbackClient::Read LoopbackClient::ReadExactly(std::size_t count,
                                                 std::chrono::milliseconds timeout) {
    Read all{Outcome::Data, {}};
    while (all.bytes.size() < count) {
        Read part = ReadOnce(timeout);
        if (part.outcome != Outcome::Data) {
            all.outcome = part.outcome;
            return all;
        }
        all.bytes += part.bytes;
    }
    pending_ = all.bytes.substr(count);
    all.bytes.resize(count);
    return all;
}

std::string LoopbackClient::ReadLine(std::chrono::milliseconds timeout) {
    std::string line;
    for (;;) {
        const std::size_t end = line.find("\r\n");
        if (end != std::string::npos) {
            pending_ = line.substr(end + 2);
            line.resize(end + 2);
            return line;
        }
        Read part = ReadOnce(timeout);
        if (part.outcome != Outcome::Data) {
            return line;
        }
        line += part.bytes;
    }
}

LoopbackClient::Read LoopbackClient::ReadToEnd(std::chrono::milliseconds timeout) {
    Read all{Outcome::Data, {}};
    for (;;) {
        Read part = ReadOnce(timeout);
        if (part.outcome != Outcome::Data) {
            all.outcome = part.outcome;
            return all;
        }
        all.bytes += part.bytes;
    }
}

void LoopbackClient::ShutdownWrite() {
    ::shutdown(fd_, SHUT_WR);
}

void LoopbackClient::Close() {
    if (fd_ >= 0) {
        ::close(fd_);
        fd_ = -1;
    }
}

}  // namespace Korvel::Test
