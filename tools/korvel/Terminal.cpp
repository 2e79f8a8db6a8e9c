// Terminal, environment and files of the korvel tool (see Terminal.h).
#include "Terminal.h"

#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <iterator>
#include <sstream>

namespace KorvelTool {

std::optional<std::string> Environment(const char* name) {
    const char* value = std::getenv(name);  // NOLINT(concurrency-mt-unsafe): one thread
    return value != nullptr ? std::optional<std::string>(value) : std::nullopt;
}

std::optional<std::string> PromptPassword(const std::string& prompt) {
    std::FILE* tty = std::fopen("/dev/tty", "r+");
    if (tty == nullptr) {
        return std::nullopt;
    }
    const int fd = ::fileno(tty);
    termios saved{};
    const bool canHide = ::tcgetattr(fd, &saved) == 0;
    if (canHide) {
        termios hidden = saved;
        hidden.c_lflag &= ~static_cast<tcflag_t>(ECHO);
        ::tcsetattr(fd, TCSAFLUSH, &hidden);
    }
    std::fputs(prompt.c_str(), tty);
    std::fflush(tty);
    std::string password;
    bool gotLine = false;
    for (int c = std::fgetc(tty); c != EOF; c = std::fgetc(tty)) {
        if (c == '\n') {
            gotLine = true;
            break;
        }
        password += static_cast<char>(c);
    }
    if (canHide) {
        ::tcsetattr(fd, TCSAFLUSH, &saved);
    }
    std::fputs("\n", tty);
    std::fclose(tty);
    if (!gotLine && password.empty()) {
        return std::nullopt;
    }
    return password;
}

std::optional<std::string> ReadWholeFile(const std::string& path, std::string& error) {
    if (path == "-") {
        std::ostringstream text;
        text << std::cin.rdbuf();
        return text.str();
    }
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        error = path + ": " + std::strerror(errno);
        return std::nullopt;
    }
    return std::string(std::istreambuf_iterator<char>(in), {});
}

int RunForOutput(const std::string& command, std::string& output) {
    output.clear();
    // The command reads nothing from the tool's own input (a password prompt, say).
    const std::string line = command + " </dev/null";
    FILE* pipe = ::popen(line.c_str(), "r");  // NOLINT(cert-env33-c): the user's own command
    if (pipe == nullptr) {
        return -1;
    }
    std::array<char, 4096> buffer{};
    size_t got = 0;
    while ((got = std::fread(buffer.data(), 1, buffer.size(), pipe)) > 0) {
        if (output.size() < kCommandOutputLimit) {
            output.append(buffer.data(), std::min(got, kCommandOutputLimit - output.size()));
        }
    }
    const int status = ::pclose(pipe);
    return status != -1 && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace KorvelTool
