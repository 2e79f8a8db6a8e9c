// Peak resident memory of the process while the IMAP engine reads much data, the
// server being a child process of its own (so its buffers are not counted):
//
// - NOOP during which the server sends one untagged FETCH response carrying 2,000
//   literals of 1 MiB each (2 GiB that nobody asked for);
// - a raw FetchMail("1", "BODY[]") of one literal of 64, 128 and 200 MiB.
//
//   bench_imap_memory
//
// Each case runs in a fresh child of this program, which reports its peak RSS
// (getrusage) minus the RSS before the operation; the table of bench/README.md
// records the figures.
#include <korvel/Imap4.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

/// Resident set now, in KiB (from /proc/self/statm).
long ResidentKiB() {
    long pages = 0;
    long resident = 0;
    if (FILE* f = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2) {
            resident = 0;
        }
        std::fclose(f);
    }
    return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

long PeakKiB() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

bool SendAll(int fd, const char* data, size_t size) {
    while (size > 0) {
        const ssize_t n = ::send(fd, data, size, MSG_NOSIGNAL);
        if (n <= 0) {
            return false;
        }
        data += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

void ReadLine(int fd) {
    char c = 0;
    while (::recv(fd, &c, 1, 0) == 1 && c != '\n') {
    }
}

/// The server: greets, reads one command line, sends `literals` literals of
/// `size` bytes in one FETCH response of message 1, and completes the command.
void Serve(int listener, int literals, size_t size) {
    const int fd = ::accept(listener, nullptr, nullptr);
    const std::string greeting = "* OK ready\r\n";
    SendAll(fd, greeting.data(), greeting.size());
    ReadLine(fd);
    const std::string block(size_t{1} << 20, 'x');
    std::string head = "* 1 FETCH (BODY[] {" + std::to_string(size) + "}\r\n";
    for (int i = 0; i < literals; ++i) {
        SendAll(fd, head.data(), head.size());
        for (size_t sent = 0; sent < size; sent += block.size()) {
            SendAll(fd, block.data(), std::min(block.size(), size - sent));
        }
        head = " BODY[" + std::to_string(i + 2) + "] {" + std::to_string(size) + "}\r\n";
    }
    const std::string end = ")\r\ntk2 OK done\r\n";
    SendAll(fd, end.data(), end.size());
    ::close(fd);
}

/// Runs one case in a child and prints its row.
void RunCase(const char* label, bool raw, int literals, size_t size) {
    const pid_t child = fork();
    if (child != 0) {
        int status = 0;
        waitpid(child, &status, 0);
        return;
    }
    // A port below 32768: the engines' RemotePort is signed 16-bit.
    const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bool bound = false;
    for (int port = 21000 + getpid() % 5000; !bound && port < 32768; ++port) {
        address.sin_port = htons(static_cast<uint16_t>(port));
        bound = ::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0;
    }
    if (!bound || ::listen(listener, 1) != 0) {
        std::fprintf(stderr, "%s: no port to listen on\n", label);
        _exit(1);
    }
    const pid_t server = fork();
    if (server == 0) {
        Serve(listener, literals, size);
        _exit(0);
    }
    ::close(listener);
    Korvel::Imap4 imap;
    imap.SetShowErrorMessage(Korvel::tkErrorMessageOff);
    imap.SetRemoteHost("127.0.0.1");
    imap.SetRemotePort(static_cast<int16_t>(ntohs(address.sin_port)));
    imap.SetReceiveTimeOut(60000);
    if (imap.Connect() != 0) {
        std::fprintf(stderr, "%s: connect failed\n", label);
        kill(server, SIGTERM);
        _exit(1);
    }
    const long before = ResidentKiB();
    const int16_t status = raw ? imap.FetchMail("1", "BODY[]") : imap.Noop();
    const double data = static_cast<double>(size) * literals / (1 << 20);
    std::printf("%-44s data %7.0f MiB  status %d  peak above start %7.1f MiB (%.2fx the data)\n",
                label, data, status, static_cast<double>(PeakKiB() - before) / 1024,
                static_cast<double>(PeakKiB() - before) / 1024 / data);
    std::fflush(stdout);
    waitpid(server, nullptr, 0);
    _exit(0);
}

}  // namespace

int main() {
    RunCase("NOOP, 2,000 unsolicited literals of 1 MiB", false, 2000, size_t{1} << 20);
    for (const size_t mib : {64, 128, 200}) {
        RunCase(("raw FetchMail, one literal of " + std::to_string(mib) + " MiB").c_str(), true, 1,
                mib << 20);
    }
    return 0;
}
