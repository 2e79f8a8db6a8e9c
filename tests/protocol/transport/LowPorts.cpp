// Loopback listeners of this test program get ports the engines can use.
//
// RemotePort is a signed 16-bit property, so an engine reaches ports 1 to 32767
// only, while Linux hands out port-0 binds from its ephemeral range (32768 and up).
// This program therefore defines bind(): an IPv4 bind to port 0 takes a free port
// from 20000 to 32767 instead; every other bind goes to the kernel unchanged. It
// is a stand-in until the scripted server chooses such a port itself.
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>

namespace {

constexpr unsigned kFirstPort = 20000;
constexpr unsigned kPortCount = 32767 - kFirstPort + 1;

int KernelBind(int fd, const sockaddr* address, socklen_t length) {
    return static_cast<int>(::syscall(SYS_bind, fd, address, length));
}

}  // namespace

extern "C" int bind(int fd, const sockaddr* address, socklen_t length) {
    if (address == nullptr || length < sizeof(sockaddr_in) || address->sa_family != AF_INET) {
        return KernelBind(fd, address, length);
    }
    sockaddr_in wanted{};
    std::memcpy(&wanted, address, sizeof wanted);
    if (wanted.sin_port != 0) {
        return KernelBind(fd, address, length);
    }
    static std::atomic<unsigned> next{static_cast<unsigned>(::getpid()) * 7919U};
    for (unsigned attempt = 0; attempt < kPortCount; ++attempt) {
        wanted.sin_port = htons(static_cast<uint16_t>(kFirstPort + next++ % kPortCount));
        if (KernelBind(fd, reinterpret_cast<const sockaddr*>(&wanted), sizeof wanted) == 0) {
            return 0;
        }
        if (errno != EADDRINUSE) {
            return -1;
        }
    }
    return -1;
}
