// WakeSignal over a Linux eventfd.
#include "platform/WakeSignal.h"

#include <sys/eventfd.h>
#include <unistd.h>

#include <cstdint>

namespace Korvel::Platform {

WakeSignal::WakeSignal() : m_fd(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}

WakeSignal::~WakeSignal() {
    if (m_fd >= 0) {
        ::close(m_fd);
    }
}

void WakeSignal::Raise() {
    if (m_fd >= 0) {
        const uint64_t one = 1;
        // A counter at its maximum is still readable: a failed write loses nothing.
        static_cast<void>(::write(m_fd, &one, sizeof one));
    }
}

void WakeSignal::Clear() {
    if (m_fd >= 0) {
        uint64_t count = 0;
        static_cast<void>(::read(m_fd, &count, sizeof count));
    }
}

}  // namespace Korvel::Platform
