// What the end-to-end benchmarks share: wall-clock timing, medians, the spread
// of per-round ratios, child processes (a peer program, or this benchmark's own
// binary doing one job, so that process start-up is on both sides), and the
// machine-readable ratio lines that bench/run.sh gathers into one table.
//
// A ratio line reads
//   RATIO|<benchmark>|<row>|<korvel s>|<peer s>|<median>|<lowest>|<highest>|<rounds>
// with the medians of the two times and the median, lowest and highest of the
// per-round ratios peer / korvel (above 1: the library is faster).
#pragma once

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace Korvel::Bench {

using Clock = std::chrono::steady_clock;

inline double Seconds(const std::function<void()>& run) {
    const auto start = Clock::now();
    run();
    return std::chrono::duration<double>(Clock::now() - start).count();
}

inline double Median(std::vector<double> values) {
    if (values.empty()) {
        return 0;
    }
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

/// The per-round ratios peer[i] / korvel[i] (rounds taken back to back).
struct RatioSpread {
    double median = 0;
    double lowest = 0;
    double highest = 0;
};

inline RatioSpread SpreadOf(const std::vector<double>& korvel, const std::vector<double>& peer) {
    std::vector<double> ratios;
    for (std::size_t i = 0; i < std::min(korvel.size(), peer.size()); ++i) {
        ratios.push_back(peer[i] / korvel[i]);
    }
    if (ratios.empty()) {
        return {};
    }
    const auto [low, high] = std::minmax_element(ratios.begin(), ratios.end());
    return {Median(ratios), *low, *high};
}

/// Prints one ratio line for bench/run.sh (format in the file comment).
inline void PrintRatio(const char* benchmark, const std::string& row,
                       const std::vector<double>& korvel, const std::vector<double>& peer) {
    const RatioSpread spread = SpreadOf(korvel, peer);
    std::printf("RATIO|%s|%s|%.4f|%.4f|%.3f|%.3f|%.3f|%zu\n", benchmark, row.c_str(),
                Median(korvel), Median(peer), spread.median, spread.lowest, spread.highest,
                std::min(korvel.size(), peer.size()));
}

/// The load averages of /proc/loadavg ("1.02 0.87 0.55"), for the report.
inline std::string LoadAverage() {
    std::ifstream file("/proc/loadavg");
    std::string one, five, fifteen;
    file >> one >> five >> fifteen;
    return one + " " + five + " " + fifteen;
}

/// Runs `argv` as a child process; its wall time in seconds and its standard
/// output. Throws when it cannot start or does not exit with 0.
inline std::pair<double, std::string> RunChild(const std::vector<std::string>& argv) {
    std::vector<char*> args;
    for (const std::string& arg : argv) {
        args.push_back(const_cast<char*>(arg.c_str()));  // NOLINT: execv's signature
    }
    args.push_back(nullptr);
    int output[2] = {-1, -1};
    if (::pipe(output) != 0) {
        throw std::runtime_error("pipe failed");
    }
    const auto start = Clock::now();
    const pid_t child = ::fork();
    if (child == 0) {
        ::dup2(output[1], STDOUT_FILENO);
        ::close(output[0]);
        ::close(output[1]);
        ::execv(args[0], args.data());
        ::_exit(127);
    }
    ::close(output[1]);
    std::string text;
    char chunk[256];
    for (ssize_t n; (n = ::read(output[0], chunk, sizeof chunk)) > 0;) {
        text.append(chunk, static_cast<size_t>(n));
    }
    ::close(output[0]);
    int status = 0;
    if (child < 0 || ::waitpid(child, &status, 0) != child || !WIFEXITED(status) ||
        WEXITSTATUS(status) != 0) {
        throw std::runtime_error("child " + argv[0] + " failed");
    }
    return {std::chrono::duration<double>(Clock::now() - start).count(), text};
}

/// This benchmark's own binary, to run it again as a child doing one job.
inline std::string SelfPath() {
    return std::filesystem::read_symlink("/proc/self/exe").string();
}

/// The path of an installed program (curl, python3); throws when there is none.
inline std::string ProgramPath(const std::string& name) {
    for (const char* folder : {"/usr/bin/", "/usr/local/bin/", "/bin/"}) {
        const std::string candidate = folder + name;
        if (::access(candidate.c_str(), X_OK) == 0) {
            return candidate;
        }
    }
    throw std::runtime_error(name + " not found");
}

}  // namespace Korvel::Bench
