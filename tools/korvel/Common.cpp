// What every korvel command shares (see Common.h).
#include "Common.h"

#include <korvel/Platform.h>

#include <climits>
#include <exception>
#include <filesystem>
#include <system_error>

namespace KorvelTool {

void AddSessionOptions(OptionSpec& spec) {
    spec.valued.insert(
        {"server", "port", "timeout", "user", "trace", "tls", "cafile", "token-command"});
    spec.flags.insert({"trace-time", "help", "insecure", "clear-auth"});
}

int Usage(const std::string& command, const std::string& problem) {
    std::cerr << "korvel " << command << ": " << problem << "\n(korvel " << command
              << " --help lists the options)\n";
    return kExitUsage;
}

std::optional<long> Number(const std::string& text) {
    try {
        size_t used = 0;
        const long value = std::stol(text, &used);
        return used == text.size() ? std::optional<long>(value) : std::nullopt;
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

std::vector<std::string> TakeWords(const std::vector<std::string>& args, size_t count,
                                   std::vector<std::string>& words) {
    size_t next = 0;
    for (; next < args.size() && words.size() < count && args[next].rfind("--", 0) != 0; ++next) {
        words.push_back(args[next]);
    }
    return {args.begin() + static_cast<std::ptrdiff_t>(next), args.end()};
}

Korvel::MessageLanguageValues LanguageOfLocale() {
    for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        const auto value = Environment(name);
        if (value && !value->empty()) {
            return value->rfind("ja", 0) == 0 ? Korvel::tkLanguageJapanese
                                              : Korvel::tkLanguageEnglish;
        }
    }
    return Korvel::tkLanguageEnglish;
}

std::string Counted(long count, const std::string& noun) {
    return std::to_string(count) + " " + noun + (count == 1 ? "" : "s");
}

Problem MakeFolder(const std::string& dir) {
    std::error_code error;
    std::filesystem::create_directories(std::filesystem::path(dir), error);
    if (error) {
        return "cannot create the folder " + dir + ": " + error.message();
    }
    return std::nullopt;
}

std::optional<std::string> PasswordFor(const std::string& user) {
    if (auto password = Environment("KORVEL_PASSWORD")) {
        return password;
    }
    return PromptPassword("Password for " + user + ": ");
}

std::optional<std::string> AccessTokenFrom(const Arguments& options, std::string& problem) {
    if (auto token = Environment("KORVEL_TOKEN")) {
        return token;
    }
    const auto command = options.Last("token-command");
    if (!command) {
        problem = "a token is needed: set KORVEL_TOKEN or give --token-command";
        return std::nullopt;
    }
    std::string output;
    const int status = RunForOutput(*command, output);
    const std::string token = output.substr(0, output.find_first_of("\r\n"));
    if (status != 0 || token.empty()) {
        problem = "--token-command gave no token (exit status " + std::to_string(status) + ")";
        return std::nullopt;
    }
    return token;
}

bool SignsInWithToken(const Arguments& options) {
    const auto auth = options.Last("auth");
    if (auth == "xoauth2" || auth == "oauthbearer") {
        return true;
    }
    return auth == kAutoAuth && (Environment("KORVEL_TOKEN") || options.Last("token-command"));
}

MessageCapture::MessageCapture() {
    Korvel::SetMessageBoxHandler([this](const std::string& text, int32_t) { m_last = text; });
}

MessageCapture::~MessageCapture() {
    Korvel::SetMessageBoxHandler({});
}

std::string MessageCapture::Take() {
    std::string taken;
    taken.swap(m_last);
    return taken;
}

namespace {

/// The prefix code a message text begins with ("PE1141"), or "".
std::string PrefixCode(const std::string& text) {
    return text.substr(0, text.find(' '));
}

}  // namespace

bool IsRefusal(const Korvel::ServerReply& reply) {
    const std::string& code = reply.code;
    return (code.size() == 3 && (code[0] == '4' || code[0] == '5')) || code == "-ERR" ||
           code == "NO" || code == "BAD";
}

int ExitFor(int16_t status, const std::string& message, const SocketFailure& socket,
            const Korvel::ServerReply& reply) {
    // The message shown is the status's own when it has the status's prefix code;
    // it then carries the filled-in number ("（10061）") the table's text lacks.
    const std::string own = Korvel::MessageText(status);
    const bool shownIsOwn = !message.empty() && PrefixCode(message) == PrefixCode(own);
    const std::string statusText = shownIsOwn ? message : own;
    std::cerr << "korvel: status " << status << (statusText.empty() ? "" : ": ") << statusText
              << "\n";
    if (!message.empty() && !shownIsOwn) {
        std::cerr << "korvel: " << message << "\n";
    }
    if (IsRefusal(reply)) {
        std::cerr << "korvel: the server said: " << reply.code << (reply.text.empty() ? "" : " ")
                  << reply.text << "\n";
    }
    if (socket.error != 0) {
        std::cerr << "korvel: " << socket.error << ": " << Korvel::SocketErrorText(socket.error)
                  << ", " << socket.server << "\n";
    }
    return status % 256 != 0 ? status % 256 : 1;
}

Problem CheckTlsOptions(const Arguments& options) {
    if (options.Has("insecure") && !options.Last("tls")) {
        return "--insecure needs --tls: without TLS there is no certificate to check, and "
               "the session would run in the clear";
    }
    return std::nullopt;
}

Problem PortOption(const Arguments& options, std::optional<int16_t>& port) {
    if (const auto given = options.Last("port")) {
        const auto value = Number(*given);
        if (!value || *value < 1 || *value > 32767) {
            return "--port takes a number from 1 to 32767";
        }
        port = static_cast<int16_t>(*value);
    }
    return std::nullopt;
}

Problem TimeOutOption(const Arguments& options, int32_t& timeout) {
    if (const auto given = options.Last("timeout")) {
        const auto value = Number(*given);
        if (!value || *value < 0 || *value > INT32_MAX) {
            return "--timeout takes milliseconds, 0 or more";
        }
        timeout = static_cast<int32_t>(*value);
    }
    return std::nullopt;
}

}  // namespace KorvelTool
