// A progress line on standard error while a transfer runs: "korvel: 12.3 MB, 8.1 MB/s".
// It is driven by the library's message-pump hook, which the engines call while
// they wait on the network (the component's PumpMessage must be on), and shows
// only when standard error is a terminal and the transfer has run past a second.
// The byte count is what the process's TCP connections have received and had
// acknowledged, read from the kernel, so it needs nothing from the library. While
// the line may show, what the command prints on standard output is held back and
// written after the line is cleared, so the two never share a terminal line.
#pragma once

#include <chrono>
#include <cstdint>
#include <sstream>
#include <streambuf>

namespace KorvelTool {

class ProgressLine {
  public:
    /// Installs the pump hook when standard error is a terminal; Active() says so.
    ProgressLine();
    /// Finish().
    ~ProgressLine();
    ProgressLine(const ProgressLine&) = delete;
    ProgressLine& operator=(const ProgressLine&) = delete;

    /// Whether the hook is installed: set the component's PumpMessage to this.
    bool Active() const { return m_active; }

    /// Clears the line (if one was shown), removes the hook and writes what was
    /// held back of standard output. Later calls do nothing.
    void Finish();

  private:
    void Tick();

    using Clock = std::chrono::steady_clock;
    bool m_active = false;
    bool m_shown = false;
    Clock::time_point m_start;
    Clock::time_point m_lastShown;
    uint64_t m_baseBytes = 0;
    std::ostringstream m_heldOutput;
    std::streambuf* m_standardOutput = nullptr;
};

}  // namespace KorvelTool
