// WakeSignal: a descriptor that another thread makes readable, so that a poll()
// which includes it returns at once (an eventfd; one per component, made when the
// component is).
#pragma once

namespace Korvel::Platform {

class WakeSignal {
  public:
    /// An eventfd (close-on-exec, non-blocking); Descriptor() is -1 when none
    /// could be made, and then Raise() and Clear() do nothing.
    WakeSignal();
    ~WakeSignal();
    WakeSignal(const WakeSignal&) = delete;
    WakeSignal& operator=(const WakeSignal&) = delete;

    /// Any thread: makes the descriptor readable (until Clear).
    void Raise();
    /// Makes it unreadable again.
    void Clear();
    /// For poll() with POLLIN; -1 when there is none.
    int Descriptor() const { return m_fd; }

  private:
    int m_fd = -1;
};

}  // namespace Korvel::Platform
