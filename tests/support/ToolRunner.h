// Runs the korvel command-line tool of this build as a user would: a process with
// shell words, its exit status and everything it printed; and a look into the JSON
// documents its --json options print, through Python's json module.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace Korvel::Test {

/// The korvel binary of this build: tools/korvel/korvel beside the tests folder.
std::string ToolPath();

struct ToolRun {
    int exitStatus = -1;
    std::string output;  // standard output
    std::string errors;  // standard error
    /// Both, as a person at a terminal would read them.
    std::string All() const { return output + errors; }
};

/// Runs the tool with `arguments` (shell words, already quoted) and `environment`
/// ("NAME=value ..." put before the command, already quoted). Standard input is
/// /dev/null.
ToolRun RunTool(const std::string& arguments, const std::string& environment = {});
/// The same for any program of this build (the path `program`).
ToolRun RunProgram(const std::string& program, const std::string& arguments,
                   const std::string& environment = {});

/// A shell word that stands for `text` as it is.
std::string ShellQuote(std::string_view text);

/// Evaluates the Python expression `expression` over the JSON document `json`
/// (bound to `d`) and returns what it prints: str() of the result, or json.dumps of
/// a list or dict. nullopt when the document does not parse or the expression fails.
std::optional<std::string> JsonValue(const std::string& json, const std::string& expression);

}  // namespace Korvel::Test
