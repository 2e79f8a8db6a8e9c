// What the korvel tool needs from the terminal and the file system: a password
// read without echo, the environment, whole text files, and the output of a
// credential command.
#pragma once

#include <cstddef>
#include <optional>
#include <string>

namespace KorvelTool {

/// The value of environment variable `name`, or nothing when it is not set.
std::optional<std::string> Environment(const char* name);

/// Asks for a password on the controlling terminal (/dev/tty) with echo off;
/// nothing when there is no terminal or the input ends.
std::optional<std::string> PromptPassword(const std::string& prompt);

/// The whole content of `path` ("-": standard input); nothing when it cannot be
/// read, with the reason in `error`.
std::optional<std::string> ReadWholeFile(const std::string& path, std::string& error);

/// Runs `command` with /bin/sh -c, its standard input closed, and collects what it
/// writes on standard output (at most kCommandOutputLimit bytes) into `output`.
/// Returns its exit status, or -1 when it could not be run or did not exit.
int RunForOutput(const std::string& command, std::string& output);

/// The most bytes RunForOutput keeps (a token is far shorter).
inline constexpr std::size_t kCommandOutputLimit = 64 * 1024;

}  // namespace KorvelTool
