// The progress line of long transfers (see Progress.h).
#include "Progress.h"

#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string>

namespace KorvelTool {
namespace {

constexpr std::chrono::milliseconds kRefresh{250};

const char* VerbOf(Korvel::TransferOperation operation) {
    switch (operation) {
        case Korvel::TransferOperation::Send:
        case Korvel::TransferOperation::Append:
            return "sending";
        case Korvel::TransferOperation::Retrieve:
        case Korvel::TransferOperation::Fetch:
            break;
    }
    return "receiving";
}

/// KORVEL_PROGRESS_DELAY_MS when it is a number of milliseconds, else `fallback`.
std::chrono::milliseconds QuietStartFromEnvironment(std::chrono::milliseconds fallback) {
    const char* text = std::getenv("KORVEL_PROGRESS_DELAY_MS");
    if (text == nullptr || *text == '\0') {
        return fallback;
    }
    char* end = nullptr;
    const long value = std::strtol(text, &end, 10);
    return (*end == '\0' && value >= 0) ? std::chrono::milliseconds(value) : fallback;
}

}  // namespace

ProgressLine::ProgressLine() {
    if (::isatty(STDERR_FILENO) == 0) {
        return;
    }
    m_active = true;
    m_quietStart = QuietStartFromEnvironment(m_quietStart);
    m_standardOutput = std::cout.rdbuf(m_heldOutput.rdbuf());
}

ProgressLine::~ProgressLine() {
    Finish();
}

Korvel::ProgressHandler ProgressLine::Handler() {
    if (!m_active) {
        return {};
    }
    return [this](const Korvel::TransferProgress& progress) { Show(progress); };
}

void ProgressLine::Finish() {
    if (!m_active) {
        return;
    }
    m_active = false;
    if (m_shown) {
        std::fputs("\r\033[K", stderr);
        std::fflush(stderr);
    }
    std::cout.rdbuf(m_standardOutput);
    std::cout << m_heldOutput.str();
}

void ProgressLine::Show(const Korvel::TransferProgress& progress) {
    if (!m_active) {
        return;
    }
    const Clock::time_point now = Clock::now();
    if (progress.done == 0 && !progress.finished) {
        m_transferStart = now;
        return;
    }
    if (now - m_transferStart < m_quietStart ||
        (!progress.finished && m_shown && now - m_lastShown < kRefresh)) {
        return;
    }
    m_lastShown = now;
    const double seconds =
        std::max(std::chrono::duration<double>(now - m_transferStart).count(), 1e-3);
    const double done = static_cast<double>(progress.done) / 1e6;
    std::string figures;
    if (progress.expected > 0) {
        const double expected = static_cast<double>(progress.expected) / 1e6;
        const uint64_t percent = std::min<uint64_t>(100, progress.done * 100 / progress.expected);
        std::array<char, 96> text{};
        std::snprintf(text.data(), text.size(), "%.1f of %.1f MB (%llu%%)", done, expected,
                      static_cast<unsigned long long>(percent));
        figures = text.data();
    } else {
        std::array<char, 48> text{};
        std::snprintf(text.data(), text.size(), "%.1f MB", done);
        figures = text.data();
    }
    std::fprintf(stderr, "\rkorvel: %s %s, %.1f MB/s\033[K", VerbOf(progress.operation),
                 figures.c_str(), done / seconds);
    std::fflush(stderr);
    m_shown = true;
}

}  // namespace KorvelTool
