// Command-line arguments of the korvel tool: "--name value", "--name=value" and
// "--flag", each option possibly repeated.
#pragma once

#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace KorvelTool {

/// What a command accepts: options that take a value, and flags that do not.
struct OptionSpec {
    std::set<std::string> valued;
    std::set<std::string> flags;
};

/// The parsed arguments of one command.
class Arguments {
  public:
    /// Parses `args` (without the program and command names). An unknown option,
    /// a value missing after a valued option, a value given to a flag, or a word
    /// that is not an option fills `error` and returns false.
    bool Parse(const std::vector<std::string>& args, const OptionSpec& spec, std::string& error);

    bool Has(const std::string& name) const { return m_values.count(name) != 0; }
    /// The last value given for `name`.
    std::optional<std::string> Last(const std::string& name) const;
    /// Every value given for `name`, in order.
    std::vector<std::string> All(const std::string& name) const;

  private:
    std::map<std::string, std::vector<std::string>> m_values;
};

}  // namespace KorvelTool
