// A progress line on standard error while a transfer runs:
// "korvel: receiving 12.3 of 40.0 MB (30%), 8.1 MB/s". It is driven by the
// component's progress handler (Component::SetProgressHandler), which reports the
// bytes of a send, a retrieval, a fetch or an append as they go and the size when
// the server stated one; and shows only when standard error is a terminal and the
// transfer has run past a moment (KORVEL_PROGRESS_DELAY_MS, default 1000 ms; 0
// shows every transfer). While the line may show, what the command prints on
// standard output is held back and written after the line is cleared, so the two
// never share a terminal line.
#pragma once

#include <korvel/Session.h>

#include <chrono>
#include <cstdint>
#include <sstream>
#include <streambuf>

namespace KorvelTool {

class ProgressLine {
  public:
    /// Takes standard output aside when standard error is a terminal; Active() says so.
    ProgressLine();
    /// Finish().
    ~ProgressLine();
    ProgressLine(const ProgressLine&) = delete;
    ProgressLine& operator=(const ProgressLine&) = delete;

    /// Whether the line can show.
    bool Active() const { return m_active; }
    /// The handler to install on the component (does nothing when not Active()).
    Korvel::ProgressHandler Handler();

    /// Clears the line (if one was shown) and writes what was held back of
    /// standard output. Later calls do nothing.
    void Finish();

  private:
    void Show(const Korvel::TransferProgress& progress);

    using Clock = std::chrono::steady_clock;
    bool m_active = false;
    bool m_shown = false;
    std::chrono::milliseconds m_quietStart{1000};
    Clock::time_point m_transferStart;
    Clock::time_point m_lastShown;
    std::ostringstream m_heldOutput;
    std::streambuf* m_standardOutput = nullptr;
};

/// Installs `line`'s handler on `component` when the line is active.
template <typename Component>
void ShowProgressOf(Component& component, ProgressLine& line) {
    if (line.Active()) {
        component.SetProgressHandler(line.Handler());
    }
}

}  // namespace KorvelTool
