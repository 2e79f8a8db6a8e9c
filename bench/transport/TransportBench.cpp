// Throughput of the transport's receivers over loopback: ReceiveMsg and RecvLine
// on 256 MiB of 70-byte CR LF lines, RecvUpTo on one 256 MiB block, each beside
// a plain recv() loop reading the same bytes in the same run into a buffer of the
// transport's own read-ahead size (ReceiveBuffer::kCapacity, 128 KiB).
//
//   bench_transport [--benchmark_repetitions=5]
//
// Each iteration reads the same bytes once with the plain loop and once with the
// receiver, in alternating order, so both see the same machine load. Counters:
//   bytes_per_second  the receiver's rate
//   bulk_GiBps        the plain loop's rate
//   ratio             the receiver's throughput as a share of the plain loop's
//                     (1.0 is as fast; the target is 0.9)
//   cpu_ratio         the plain loop's processor time (user + system, of the
//                     receiving thread) as a share of the receiver's: what the
//                     ratio tends to when the machine has no core to spare
//   user_ms, sys_ms   the receiver's processor time per pass; bulk_user_ms and
//                     bulk_sys_ms the plain loop's
// A sender thread serves each connection from a loopback listener on a port the
// engines can use (1 to 32767).
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "foundation/transport/Transport.h"

namespace {

constexpr std::size_t kLineLength = 70;  // with its CR LF
constexpr std::size_t kPayload = std::size_t{256} * 1024 * 1024;
constexpr std::size_t kLineCount = kPayload / kLineLength;
constexpr std::size_t kLineBytes = kLineCount * kLineLength;
constexpr std::size_t kBulkBuffer = Korvel::ReceiveBuffer::kCapacity;
constexpr double kGiB = 1024.0 * 1024.0 * 1024.0;

// One chunk of lines that the sender writes again and again.
std::string MakeLineChunk(std::size_t lines) {
    std::string chunk;
    chunk.reserve(lines * kLineLength);
    for (std::size_t i = 0; i < lines; ++i) {
        std::string line = "250-line " + std::to_string(i) + " ";
        line.resize(kLineLength - 2, 'x');
        chunk += line + "\r\n";
    }
    return chunk;
}

// Accepts connections and sends each one `total` bytes cut from `chunk`, then closes.
class LoopbackSender {
  public:
    LoopbackSender(std::string chunk, std::size_t total)
        : m_chunk(std::move(chunk)), m_total(total) {
        m_listen = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        const int one = 1;
        ::setsockopt(m_listen, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        // Engines take ports 1 to 32767 only; the kernel's ephemeral range lies above.
        for (int attempt = 0; attempt < 2000; ++attempt) {
            const auto port = static_cast<uint16_t>(20000 + (::getpid() * 31 + attempt) % 12000);
            sockaddr_in address{};
            address.sin_family = AF_INET;
            address.sin_port = htons(port);
            address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            if (::bind(m_listen, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
                m_port = port;
                break;
            }
        }
        if (m_port == 0 || ::listen(m_listen, 4) != 0) {
            throw std::runtime_error("no loopback port below 32768");
        }
        m_thread = std::thread([this] { Serve(); });
    }
    ~LoopbackSender() {
        m_stop = true;
        ::shutdown(m_listen, SHUT_RDWR);
        ::close(m_listen);
        m_thread.join();
    }
    LoopbackSender(const LoopbackSender&) = delete;
    LoopbackSender& operator=(const LoopbackSender&) = delete;

    uint16_t port() const { return m_port; }

  private:
    void Serve() {
        while (!m_stop) {
            const int client = ::accept4(m_listen, nullptr, nullptr, SOCK_CLOEXEC);
            if (client < 0) {
                return;
            }
            std::size_t sent = 0;
            while (sent < m_total) {
                const std::size_t offset = sent % m_chunk.size();
                const std::size_t size = std::min(m_chunk.size() - offset, m_total - sent);
                const ssize_t n = ::send(client, m_chunk.data() + offset, size, MSG_NOSIGNAL);
                if (n <= 0) {
                    break;
                }
                sent += static_cast<std::size_t>(n);
            }
            ::close(client);
        }
    }

    std::string m_chunk;
    std::size_t m_total;
    int m_listen = -1;
    uint16_t m_port = 0;
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};

LoopbackSender& LineSender() {
    static LoopbackSender sender(MakeLineChunk(16384), kLineBytes);
    return sender;
}

LoopbackSender& BlockSender() {
    static LoopbackSender sender(MakeLineChunk(16384), kPayload);
    return sender;
}

template <typename T>
void Open(T& transport, uint16_t port, benchmark::State& state) {
    transport.m_RemoteHost = "127.0.0.1";
    transport.m_sRemotePort = static_cast<int16_t>(port);
    if (transport.OpenConnection() != 0) {
        state.SkipWithError("connect failed");
    }
}

int ConnectPlain(uint16_t port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

using Seconds = std::chrono::duration<double>;

/// Processor time of the calling thread so far, user and system apart.
struct ThreadTimes {
    Seconds user{0};
    Seconds system{0};
};

ThreadTimes ThreadCpu() {
    rusage usage{};
    getrusage(RUSAGE_THREAD, &usage);
    const auto seconds = [](const timeval& t) {
        return Seconds(static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) * 1e-6);
    };
    return {seconds(usage.ru_utime), seconds(usage.ru_stime)};
}

/// Wall and processor time of one pass over the payload.
struct Pass {
    Seconds wall{0};
    ThreadTimes cpu;

    void Add(Seconds elapsed, const ThreadTimes& before, const ThreadTimes& after) {
        wall += elapsed;
        cpu.user += after.user - before.user;
        cpu.system += after.system - before.system;
    }
    Seconds Cpu() const { return cpu.user + cpu.system; }
};

// The yardstick: recv() into a buffer of the transport's read-ahead size until
// the sender closes.
Seconds BulkRecv(LoopbackSender& sender, std::size_t expected, benchmark::State& state) {
    std::vector<char> buffer(kBulkBuffer);
    const auto start = std::chrono::steady_clock::now();
    const int fd = ConnectPlain(sender.port());
    std::size_t total = 0;
    for (;;) {
        const ssize_t n = ::recv(fd, buffer.data(), buffer.size(), 0);
        if (n <= 0) {
            break;
        }
        total += static_cast<std::size_t>(n);
        benchmark::DoNotOptimize(buffer.data());
    }
    ::close(fd);
    const Seconds elapsed = std::chrono::steady_clock::now() - start;
    if (total != expected) {
        state.SkipWithError("short transfer");
    }
    return elapsed;
}

Seconds ReceiveMsgLines(benchmark::State& state) {
    const auto start = std::chrono::steady_clock::now();
    Korvel::SmtpTransport transport;
    Open(transport, LineSender().port(), state);
    std::size_t lines = 0;
    while (const char* line = transport.ReceiveMsg()) {
        benchmark::DoNotOptimize(line);
        ++lines;
    }
    transport.CloseConnection();
    const Seconds elapsed = std::chrono::steady_clock::now() - start;
    if (lines != kLineCount) {
        state.SkipWithError("lines lost");
    }
    return elapsed;
}

Seconds RecvLineLines(benchmark::State& state) {
    std::vector<char> buffer(16384);
    const auto start = std::chrono::steady_clock::now();
    Korvel::Imap4Transport transport;
    Open(transport, LineSender().port(), state);
    std::size_t lines = 0;
    while (transport.RecvLine(buffer.data(), static_cast<int32_t>(buffer.size())) == 0) {
        benchmark::DoNotOptimize(buffer.data());
        ++lines;
    }
    transport.CloseConnection();
    const Seconds elapsed = std::chrono::steady_clock::now() - start;
    if (lines != kLineCount) {
        state.SkipWithError("lines lost");
    }
    return elapsed;
}

Seconds RecvUpToBlock(benchmark::State& state) {
    static std::vector<char> block(kPayload + 1);
    const auto start = std::chrono::steady_clock::now();
    Korvel::Pop3Transport transport;
    Open(transport, BlockSender().port(), state);
    if (transport.RecvUpTo(block.data(), static_cast<int32_t>(kPayload)) != 0) {
        state.SkipWithError("block lost");
    }
    benchmark::DoNotOptimize(block.data());
    transport.CloseConnection();
    return std::chrono::steady_clock::now() - start;
}

// Each iteration reads the payload once with the bulk loop and once with the
// receiver, the order alternating, so both see the same machine load. The
// benchmark's time is the receiver's; the counters give both rates and ratios.
void Paired(benchmark::State& state, LoopbackSender& sender, std::size_t bytes,
            Seconds (*receiver)(benchmark::State&)) {
    Pass bulk;
    Pass mine;
    bool bulkFirst = true;
    for (auto _ : state) {
        const auto measure = [](Pass& pass, const auto& run) {
            const ThreadTimes before = ThreadCpu();
            const Seconds elapsed = run();
            pass.Add(elapsed, before, ThreadCpu());
            return elapsed;
        };
        const auto runBulk = [&] { return BulkRecv(sender, bytes, state); };
        const auto runMine = [&] { return receiver(state); };
        Seconds elapsed{0};
        if (bulkFirst) {
            measure(bulk, runBulk);
            elapsed = measure(mine, runMine);
        } else {
            elapsed = measure(mine, runMine);
            measure(bulk, runBulk);
        }
        bulkFirst = !bulkFirst;
        state.SetIterationTime(elapsed.count());
    }
    const auto iterations = static_cast<double>(state.iterations());
    const double moved = static_cast<double>(bytes) * iterations;
    const auto perPassMs = [iterations](Seconds total) {
        return total.count() * 1000 / iterations;
    };
    state.SetBytesProcessed(static_cast<int64_t>(moved));
    state.counters["bulk_GiBps"] = moved / bulk.wall.count() / kGiB;
    state.counters["ratio"] = bulk.wall.count() / mine.wall.count();
    state.counters["cpu_ratio"] = bulk.Cpu().count() / mine.Cpu().count();
    state.counters["user_ms"] = perPassMs(mine.cpu.user);
    state.counters["sys_ms"] = perPassMs(mine.cpu.system);
    state.counters["bulk_user_ms"] = perPassMs(bulk.cpu.user);
    state.counters["bulk_sys_ms"] = perPassMs(bulk.cpu.system);
}

void BM_ReceiveMsg_Lines(benchmark::State& state) {
    Paired(state, LineSender(), kLineBytes, ReceiveMsgLines);
}
void BM_RecvLine_Lines(benchmark::State& state) {
    Paired(state, LineSender(), kLineBytes, RecvLineLines);
}
void BM_RecvUpTo_Block(benchmark::State& state) {
    Paired(state, BlockSender(), kPayload, RecvUpToBlock);
}

BENCHMARK(BM_ReceiveMsg_Lines)->Unit(benchmark::kMillisecond)->UseManualTime()->MinTime(2.0);
BENCHMARK(BM_RecvLine_Lines)->Unit(benchmark::kMillisecond)->UseManualTime()->MinTime(2.0);
BENCHMARK(BM_RecvUpTo_Block)->Unit(benchmark::kMillisecond)->UseManualTime()->MinTime(2.0);

}  // namespace

BENCHMARK_MAIN();
