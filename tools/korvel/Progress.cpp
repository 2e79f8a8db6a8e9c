// The progress line of long transfers (see Progress.h).
#include "Progress.h"

#include <korvel/Platform.h>

#include <linux/tcp.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <string>
#include <system_error>

namespace KorvelTool {
namespace {

constexpr std::chrono::seconds kQuietStart{1};
constexpr std::chrono::milliseconds kRefresh{250};

/// Bytes received plus bytes sent and acknowledged on every TCP socket of the
/// process (there is one during a korvel command).
uint64_t TransferredBytes() {
    uint64_t total = 0;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd", error)) {
        const std::string name = entry.path().filename().string();
        int fd = -1;
        try {
            fd = std::stoi(name);
        } catch (const std::exception&) {
            continue;
        }
        tcp_info info{};
        socklen_t size = sizeof info;
        if (::getsockopt(fd, IPPROTO_TCP, TCP_INFO, &info, &size) == 0) {
            total += info.tcpi_bytes_received + info.tcpi_bytes_acked;
        }
    }
    return total;
}

}  // namespace

ProgressLine::ProgressLine() : m_start(Clock::now()), m_lastShown(m_start) {
    if (::isatty(STDERR_FILENO) == 0) {
        return;
    }
    m_active = true;
    m_baseBytes = TransferredBytes();
    m_standardOutput = std::cout.rdbuf(m_heldOutput.rdbuf());
    Korvel::SetMessagePump({[this] {
                                Tick();
                                return false;
                            },
                            [] {}});
}

ProgressLine::~ProgressLine() {
    Finish();
}

void ProgressLine::Finish() {
    if (!m_active) {
        return;
    }
    m_active = false;
    Korvel::SetMessagePump({});
    if (m_shown) {
        std::fputs("\r\033[K", stderr);
        std::fflush(stderr);
    }
    std::cout.rdbuf(m_standardOutput);
    std::cout << m_heldOutput.str();
}

void ProgressLine::Tick() {
    const Clock::time_point now = Clock::now();
    if (now - m_start < kQuietStart || now - m_lastShown < kRefresh) {
        return;
    }
    m_lastShown = now;
    const uint64_t bytes = TransferredBytes() - m_baseBytes;
    const double seconds = std::chrono::duration<double>(now - m_start).count();
    const double megabytes = static_cast<double>(bytes) / 1e6;
    std::fprintf(stderr, "\rkorvel: %.1f MB, %.1f MB/s\033[K", megabytes, megabytes / seconds);
    std::fflush(stderr);
    m_shown = true;
}

}  // namespace KorvelTool
