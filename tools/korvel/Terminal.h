// What the korvel tool needs from the terminal and the file system: a password
// read without echo, the environment, and whole text files.
#pragma once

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

}  // namespace KorvelTool
