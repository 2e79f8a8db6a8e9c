// Runs the korvel tool of this build (see ToolRunner.h).
#include "support/ToolRunner.h"

#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>

#include "support/TestData.h"

namespace Korvel::Test {
namespace {

/// Runs `command` through the shell and returns its standard output; the exit
/// status goes to `status`.
std::string Capture(const std::string& command, int& status) {
    std::string output;
    std::FILE* pipe = ::popen(command.c_str(), "r");
    if (pipe == nullptr) {
        status = -1;
        return output;
    }
    std::array<char, 4096> buffer{};
    for (size_t got = 0; (got = std::fread(buffer.data(), 1, buffer.size(), pipe)) > 0;) {
        output.append(buffer.data(), got);
    }
    const int result = ::pclose(pipe);
    status = WIFEXITED(result) ? WEXITSTATUS(result) : -1;
    return output;
}

/// A file for one run's standard error or a JSON document, removed with the object.
class ScratchFile {
  public:
    ScratchFile() {
        std::string pattern =
            (std::filesystem::temp_directory_path() / "korvel-tool-XXXXXX").string();
        const int fd = ::mkstemp(pattern.data());
        if (fd >= 0) {
            ::close(fd);
            m_path = pattern;
        }
    }
    ~ScratchFile() {
        if (!m_path.empty()) {
            std::filesystem::remove(m_path);
        }
    }
    ScratchFile(const ScratchFile&) = delete;
    ScratchFile& operator=(const ScratchFile&) = delete;

    const std::string& Path() const { return m_path; }
    std::string Read() const { return ReadFile(m_path); }
    void Write(const std::string& text) const { std::ofstream(m_path, std::ios::binary) << text; }

  private:
    std::string m_path;
};

}  // namespace

std::string ToolPath() {
    const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe");
    return (self.parent_path().parent_path() / "tools" / "korvel" / "korvel").string();
}

std::string ShellQuote(std::string_view text) {
    std::string quoted = "'";
    for (const char c : text) {
        if (c == '\'') {
            quoted += "'\\''";
        } else {
            quoted += c;
        }
    }
    return quoted + "'";
}

ToolRun RunTool(const std::string& arguments, const std::string& environment) {
    return RunProgram(ToolPath(), arguments, environment);
}

ToolRun RunProgram(const std::string& program, const std::string& arguments,
                   const std::string& environment) {
    const ScratchFile errors;
    const std::string command = environment + " " + ShellQuote(program) + " " + arguments +
                                " </dev/null 2>" + ShellQuote(errors.Path());
    ToolRun run;
    run.output = Capture(command, run.exitStatus);
    run.errors = errors.Read();
    return run;
}

std::optional<std::string> JsonValue(const std::string& json, const std::string& expression) {
    const ScratchFile document;
    document.Write(json);
    const std::string program =
        "import json, sys\n"
        "d = json.load(open(sys.argv[1], encoding='utf-8'))\n"
        "v = eval(sys.argv[2])\n"
        "print(json.dumps(v, ensure_ascii=False) if isinstance(v, (list, dict)) else v, end='')\n";
    int status = -1;
    std::string value =
        Capture("python3 -c " + ShellQuote(program) + " " + ShellQuote(document.Path()) + " " +
                    ShellQuote(expression) + " 2>/dev/null",
                status);
    if (status != 0) {
        return std::nullopt;
    }
    return value;
}

}  // namespace Korvel::Test
