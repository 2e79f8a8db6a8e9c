// Throughput of the transport's receivers over loopback: ReceiveMsg and RecvLine
// on 256 MiB of 70-byte CR LF lines, RecvUpTo on one 256 MiB block, each beside
// a plain recv() loop into a 16 KiB buffer reading the same bytes in the same run.
//
//   bench_transport [--benchmark_repetitions=5]
//
// After the table it prints each receiver's throughput as a ratio of the bulk loop
// over the same bytes (medians when repetitions are asked for).
// A sender thread serves each connection from a loopback listener on a port the
// engines can use (1 to 32767).
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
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
constexpr std::size_t kBulkBuffer = 16 * 1024;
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

// The yardstick: recv() into a 16 KiB buffer until the sender closes.
void BulkRecv(benchmark::State& state, LoopbackSender& sender, std::size_t expected) {
    std::vector<char> buffer(kBulkBuffer);
    for (auto _ : state) {
        const int fd = ConnectPlain(sender.port());
        std::size_t total = 0;
        for (;;) {
            const ssize_t n = ::recv(fd, buffer.data(), buffer.size(), 0);
            if (n <= 0) {
                break;
            }
            total += static_cast<std::size_t>(n);
        }
        ::close(fd);
        if (total != expected) {
            state.SkipWithError("short transfer");
        }
        benchmark::DoNotOptimize(buffer.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * expected));
}

void BM_BulkRecv_Lines(benchmark::State& state) {
    BulkRecv(state, LineSender(), kLineBytes);
}

void BM_BulkRecv_Block(benchmark::State& state) {
    BulkRecv(state, BlockSender(), kPayload);
}

void BM_ReceiveMsg_Lines(benchmark::State& state) {
    for (auto _ : state) {
        Korvel::SmtpTransport transport;
        Open(transport, LineSender().port(), state);
        std::size_t lines = 0;
        while (const char* line = transport.ReceiveMsg()) {
            benchmark::DoNotOptimize(line);
            ++lines;
        }
        if (lines != kLineCount) {
            state.SkipWithError("lines lost");
        }
        transport.CloseConnection();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kLineBytes));
}

void BM_RecvLine_Lines(benchmark::State& state) {
    std::vector<char> buffer(16384);
    for (auto _ : state) {
        Korvel::Imap4Transport transport;
        Open(transport, LineSender().port(), state);
        std::size_t lines = 0;
        while (transport.RecvLine(buffer.data(), static_cast<int32_t>(buffer.size())) == 0) {
            benchmark::DoNotOptimize(buffer.data());
            ++lines;
        }
        if (lines != kLineCount) {
            state.SkipWithError("lines lost");
        }
        transport.CloseConnection();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kLineBytes));
}

void BM_RecvUpTo_Block(benchmark::State& state) {
    std::vector<char> block(kPayload + 1);
    for (auto _ : state) {
        Korvel::Pop3Transport transport;
        Open(transport, BlockSender().port(), state);
        if (transport.RecvUpTo(block.data(), static_cast<int32_t>(kPayload)) != 0) {
            state.SkipWithError("block lost");
        }
        benchmark::DoNotOptimize(block.data());
        transport.CloseConnection();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kPayload));
}

BENCHMARK(BM_BulkRecv_Lines)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ReceiveMsg_Lines)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_RecvLine_Lines)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_BulkRecv_Block)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_RecvUpTo_Block)->Unit(benchmark::kMillisecond)->UseRealTime();

// The console table, and the bytes per second of each benchmark kept for the ratios.
class RatioReporter : public benchmark::ConsoleReporter {
  public:
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            const auto rate = run.counters.find("bytes_per_second");
            if (rate == run.counters.end()) {
                continue;
            }
            const bool median = run.run_type == Run::RT_Aggregate && run.aggregate_name == "median";
            if (median || run.run_type == Run::RT_Iteration) {
                auto& slot = m_rates[run.run_name.function_name];
                if (median || !slot.fromMedian) {
                    slot = {rate->second.value, median};
                }
            }
        }
    }

    void PrintRatio(const char* name, const char* over, const char* base) const {
        const auto a = m_rates.find(over);
        const auto b = m_rates.find(base);
        if (a != m_rates.end() && b != m_rates.end() && b->second.rate > 0) {
            std::printf("%-12s %.2fx the bulk recv loop (%.2f GiB/s vs %.2f GiB/s)\n", name,
                        a->second.rate / b->second.rate, a->second.rate / kGiB,
                        b->second.rate / kGiB);
        }
    }

  private:
    struct Rate {
        double rate = 0;
        bool fromMedian = false;
    };
    std::map<std::string, Rate> m_rates;
};

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    std::printf("\n");
    reporter.PrintRatio("ReceiveMsg", "BM_ReceiveMsg_Lines", "BM_BulkRecv_Lines");
    reporter.PrintRatio("RecvLine", "BM_RecvLine_Lines", "BM_BulkRecv_Lines");
    reporter.PrintRatio("RecvUpTo", "BM_RecvUpTo_Block", "BM_BulkRecv_Block");
    benchmark::Shutdown();
    return 0;
}
