// Command-line arguments of the korvel tool (see Arguments.h).
#include "Arguments.h"

namespace KorvelTool {

bool Arguments::Parse(const std::vector<std::string>& args, const OptionSpec& spec,
                      std::string& error) {
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (arg.rfind("--", 0) != 0 || arg.size() == 2) {
            error = "unexpected argument \"" + arg + "\"";
            return false;
        }
        std::string name = arg.substr(2);
        std::optional<std::string> value;
        if (const size_t equals = name.find('='); equals != std::string::npos) {
            value = name.substr(equals + 1);
            name.resize(equals);
        }
        if (spec.flags.count(name) != 0) {
            if (value) {
                error = "--" + name + " takes no value";
                return false;
            }
            m_values[name].emplace_back();
            continue;
        }
        if (spec.valued.count(name) == 0) {
            error = "unknown option --" + name;
            return false;
        }
        if (!value) {
            if (i + 1 >= args.size()) {
                error = "--" + name + " needs a value";
                return false;
            }
            value = args[++i];
        }
        m_values[name].push_back(*value);
    }
    return true;
}

std::optional<std::string> Arguments::Last(const std::string& name) const {
    const auto found = m_values.find(name);
    if (found == m_values.end() || found->second.empty()) {
        return std::nullopt;
    }
    return found->second.back();
}

std::vector<std::string> Arguments::All(const std::string& name) const {
    const auto found = m_values.find(name);
    return found == m_values.end() ? std::vector<std::string>{} : found->second;
}

}  // namespace KorvelTool
