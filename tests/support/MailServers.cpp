// Reads the env file of scripts/mail-servers.sh and watches the Maildirs it names.
#include "support/MailServers.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <thread>
#include <tuple>
#include <utility>

namespace Korvel::Test {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr std::chrono::milliseconds kProbeTimeout{3000};
constexpr std::chrono::milliseconds kPollInterval{10};

std::string EnvironmentValue(const char* name) {
    const char* value = std::getenv(name);  // NOLINT(concurrency-mt-unsafe): read-only use
    return value != nullptr ? std::string(value) : std::string();
}

// The source tree: this file is tests/support/MailServers.cpp in it. When the compiler
// was given a relative path, the tree is searched for upwards from the working directory.
fs::path SourceTree() {
    std::error_code ec;
    const fs::path self(__FILE__);
    if (self.is_absolute()) {
        fs::path root = self.parent_path().parent_path().parent_path();
        if (fs::exists(root / "scripts" / "mail-servers.sh", ec)) {
            return root;
        }
    }
    for (fs::path dir = fs::current_path(ec); !dir.empty(); dir = dir.parent_path()) {
        if (fs::exists(dir / "scripts" / "mail-servers.sh", ec)) {
            return dir;
        }
        if (dir == dir.parent_path()) {
            break;
        }
    }
    return {};
}

fs::path EnvFilePath() {
    if (std::string path = EnvironmentValue("KORVEL_MAIL_ENV"); !path.empty()) {
        return path;
    }
    if (std::string state = EnvironmentValue("KORVEL_MAIL_STATE"); !state.empty()) {
        return fs::path(state) / "env";
    }
    fs::path tree = SourceTree();
    return tree.empty() ? fs::path(".state/mail-servers/env")
                        : tree / ".state" / "mail-servers" / "env";
}

// One value of the env file: a shell word made of bare characters (with backslash
// escapes), 'single-quoted' and "double-quoted" pieces, as the script writes them.
std::optional<std::string> ParseShellWord(std::string_view text) {
    std::string word;
    std::size_t i = 0;
    while (i < text.size()) {
        const char c = text[i];
        if (c == '\'') {
            const std::size_t end = text.find('\'', i + 1);
            if (end == std::string_view::npos) {
                return std::nullopt;
            }
            word.append(text.substr(i + 1, end - i - 1));
            i = end + 1;
        } else if (c == '"') {
            ++i;
            while (i < text.size() && text[i] != '"') {
                if (text[i] == '\\' && i + 1 < text.size() &&
                    std::string_view("$`\"\\").find(text[i + 1]) != std::string_view::npos) {
                    ++i;
                }
                word.push_back(text[i++]);
            }
            if (i >= text.size()) {
                return std::nullopt;
            }
            ++i;
        } else if (c == '\\' && i + 1 < text.size()) {
            word.push_back(text[i + 1]);
            i += 2;
        } else if (c == ' ' || c == '\t') {
            break;  // the rest is a comment or trailing blanks
        } else {
            word.push_back(c);
            ++i;
        }
    }
    return word;
}

struct Settings {
    std::map<std::string, std::string, std::less<>> values;
    std::string envFile;
    bool available = false;
    bool broken = false;
    std::string problem;
    std::string smtpHost, pop3Host, imapHost, domain, hostname;
    std::uint16_t smtpPort = 0, smtpSubmitPort = 0, smtpMultilinePort = 0;
    std::uint16_t pop3Port = 0, imapPort = 0;
    std::uint64_t smtpMaxSize = 0;
    TlsServers tls;
    std::vector<MailUser> users;
    MailUser sink;

    std::string Get(std::string_view key) const {
        auto it = values.find(key);
        return it != values.end() ? it->second : std::string();
    }
};

bool ReadEnvFile(const fs::path& path, Settings& settings) {
    std::ifstream in(path);
    if (!in) {
        return false;
    }
    std::string line;
    while (std::getline(in, line)) {
        std::string_view view(line);
        while (!view.empty() && (view.front() == ' ' || view.front() == '\t')) {
            view.remove_prefix(1);
        }
        if (view.empty() || view.front() == '#') {
            continue;
        }
        if (view.substr(0, 7) == "export ") {
            view.remove_prefix(7);
        }
        const std::size_t eq = view.find('=');
        if (eq == std::string_view::npos || eq == 0) {
            continue;
        }
        if (std::optional<std::string> value = ParseShellWord(view.substr(eq + 1))) {
            settings.values[std::string(view.substr(0, eq))] = std::move(*value);
        }
    }
    return true;
}

template <typename Number>
bool ParseNumber(const std::string& text, Number& out) {
    const char* end = text.data() + text.size();
    auto [ptr, ec] = std::from_chars(text.data(), end, out);
    return ec == std::errc() && ptr == end && !text.empty();
}

// Fills the typed fields; names the first missing or malformed entry in `missing`.
bool TakeSettings(Settings& s, std::string& missing) {
    auto text = [&](const char* key, std::string& out) {
        out = s.Get(key);
        if (out.empty() && missing.empty()) {
            missing = key;
        }
    };
    auto port = [&](const char* key, std::uint16_t& out) {
        if (!ParseNumber(s.Get(key), out) || out == 0) {
            if (missing.empty()) {
                missing = key;
            }
        }
    };
    text("KORVEL_SMTP_HOST", s.smtpHost);
    text("KORVEL_POP3_HOST", s.pop3Host);
    text("KORVEL_IMAP_HOST", s.imapHost);
    text("KORVEL_MAIL_DOMAIN", s.domain);
    text("KORVEL_MAIL_HOSTNAME", s.hostname);
    port("KORVEL_SMTP_PORT", s.smtpPort);
    port("KORVEL_SMTP_SUBMIT_PORT", s.smtpSubmitPort);
    port("KORVEL_SMTP_MULTILINE_PORT", s.smtpMultilinePort);
    port("KORVEL_POP3_PORT", s.pop3Port);
    port("KORVEL_IMAP_PORT", s.imapPort);
    text("KORVEL_TLS_CA_FILE", s.tls.caFile);
    text("KORVEL_TLS_CERT_FILE", s.tls.certFile);
    text("KORVEL_TLS_KEY_FILE", s.tls.keyFile);
    port("KORVEL_SMTP_NOTLS_PORT", s.tls.smtpNoStartTlsPort);
    port("KORVEL_SMTPS_PORT", s.tls.smtpsPort);
    port("KORVEL_SMTPS_EXPIRED_PORT", s.tls.smtpsExpiredPort);
    port("KORVEL_SMTPS_OTHER_NAME_PORT", s.tls.smtpsOtherNamePort);
    port("KORVEL_POP3S_PORT", s.tls.pop3sPort);
    port("KORVEL_IMAPS_PORT", s.tls.imapsPort);
    if (!ParseNumber(s.Get("KORVEL_SMTP_MAX_SIZE"), s.smtpMaxSize) && missing.empty()) {
        missing = "KORVEL_SMTP_MAX_SIZE";
    }
    std::size_t count = 0;
    if (!ParseNumber(s.Get("KORVEL_USER_COUNT"), count) || count == 0) {
        if (missing.empty()) {
            missing = "KORVEL_USER_COUNT";
        }
        count = 0;
    }
    auto user = [&](const std::string& prefix, const std::string& suffix) {
        MailUser u;
        text(("KORVEL_" + prefix + "USER" + suffix).c_str(), u.name);
        text(("KORVEL_" + prefix + "PASS" + suffix).c_str(), u.password);
        text(("KORVEL_" + prefix + "ADDR" + suffix).c_str(), u.address);
        text(("KORVEL_" + prefix + "MAILDIR" + suffix).c_str(), u.maildir);
        return u;
    };
    for (std::size_t i = 1; i <= count; ++i) {
        s.users.push_back(user("", std::to_string(i)));
    }
    s.sink = user("SINK_", "");
    return missing.empty();
}

// Whether something accepts TCP connections on host:port within kProbeTimeout.
bool PortAnswers(const std::string& host, std::uint16_t port) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    if (inet_pton(AF_INET, host.c_str(), &address.sin_addr) != 1) {
        return false;
    }
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) {
        return false;
    }
    bool connected = false;
    // NOLINTNEXTLINE(cppcoreguidelines-pro-type-reinterpret-cast): the sockets API
    if (connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0) {
        connected = true;
    } else if (errno == EINPROGRESS) {
        pollfd entry{fd, POLLOUT, 0};
        if (poll(&entry, 1, static_cast<int>(kProbeTimeout.count())) == 1) {
            int error = 0;
            socklen_t length = sizeof error;
            connected = getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) == 0 && error == 0;
        }
    }
    close(fd);
    return connected;
}

Settings Load() {
    Settings s;
    const fs::path path = EnvFilePath();
    s.envFile = path.string();
    const std::string hint = " (start them as root with: scripts/mail-servers.sh start)";
    if (!ReadEnvFile(path, s)) {
        s.problem = "mail servers not configured: no env file " + s.envFile + hint;
        return s;
    }
    std::string missing;
    if (!TakeSettings(s, missing)) {
        s.broken = true;
        s.problem = "mail servers env file " + s.envFile + " lacks a valid " + missing + hint;
        return s;
    }
    if (!PortAnswers(s.smtpHost, s.smtpPort)) {
        s.broken = true;
        s.problem = "mail servers down: nothing answers on " + s.smtpHost + ":" +
                    std::to_string(s.smtpPort) + " named by " + s.envFile + hint;
        return s;
    }
    s.available = true;
    return s;
}

const Settings& Current() {
    static const Settings settings = [] {
        Settings s = Load();
        if (!s.available) {
            std::fprintf(stderr, "[ MAIL     ] %s\n", s.problem.c_str());
        }
        return s;
    }();
    return settings;
}

const Settings& Checked() {
    const Settings& s = Current();
    if (!s.available) {
        std::fprintf(stderr, "MailServers used without KORVEL_REQUIRE_MAIL_SERVERS(): %s\n",
                     s.problem.c_str());
        std::abort();
    }
    return s;
}

// The unique part of a Maildir file name: everything before the ":2,<flags>" info.
std::string UniquePart(const std::string& fileName) {
    return fileName.substr(0, fileName.find(':'));
}

// Maildir names start with "<seconds>.M<microseconds>P<pid>"; that gives the delivery
// order. Names of another form sort after them, by name.
std::tuple<std::uint64_t, std::uint64_t, std::string> DeliveryKey(const std::string& unique) {
    std::uint64_t seconds = UINT64_MAX;
    std::uint64_t micros = UINT64_MAX;
    const std::size_t dot = unique.find(".M");
    if (dot != std::string::npos) {
        const char* begin = unique.data();
        const char* mark = begin + dot;
        auto [secEnd, secError] = std::from_chars(begin, mark, seconds);
        auto [usEnd, usError] = std::from_chars(mark + 2, begin + unique.size(), micros);
        if (secError != std::errc() || secEnd != mark || usError != std::errc()) {
            seconds = micros = UINT64_MAX;
        }
    }
    return {seconds, micros, unique};
}

// The message files of new/ and cur/, by unique part.
std::map<std::string, fs::path> MessageFiles(const std::string& maildir) {
    std::map<std::string, fs::path> files;
    for (const char* sub : {"new", "cur"}) {
        std::error_code ec;
        for (fs::directory_iterator it(fs::path(maildir) / sub, ec), end; !ec && it != end;
             it.increment(ec)) {
            if (it->is_regular_file(ec)) {
                files.emplace(UniquePart(it->path().filename().string()), it->path());
            }
        }
    }
    return files;
}

std::optional<std::string> ReadWhole(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        return std::nullopt;  // moved from new/ to cur/ meanwhile; found again next round
    }
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return std::move(bytes).str();
}

bool StartsWithField(std::string_view line, std::string_view name) {
    if (line.size() <= name.size() || line[name.size()] != ':') {
        return false;
    }
    return std::equal(name.begin(), name.end(), line.begin(), [](char a, char b) {
        return std::tolower(static_cast<unsigned char>(a)) ==
               std::tolower(static_cast<unsigned char>(b));
    });
}

std::string ShellQuote(std::string_view text) {
    std::string quoted = "'";
    for (const char c : text) {
        quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    }
    return quoted + "'";
}

// mailparse.py's exit status for a --get key that the message does not have.
constexpr int kMailParseNoKey = 3;

// The standard output of `command` when it exits with 0. Other statuses give nullopt
// and are reported, except kMailParseNoKey, which is an answer.
std::optional<std::string> CommandOutput(const std::string& command) {
    FILE* pipe = popen(command.c_str(), "r");  // NOLINT(cert-env33-c): fixed test command
    if (pipe == nullptr) {
        std::perror("MailParse: popen");
        return std::nullopt;
    }
    std::string output;
    std::array<char, 65536> chunk{};
    for (std::size_t n; (n = std::fread(chunk.data(), 1, chunk.size(), pipe)) > 0;) {
        output.append(chunk.data(), n);
    }
    const int status = pclose(pipe);
    if (status == 0) {
        return output;
    }
    if (!WIFEXITED(status) || WEXITSTATUS(status) != kMailParseNoKey) {
        std::fprintf(stderr, "MailParse: \"%s\" failed (status %d)\n", command.c_str(), status);
    }
    return std::nullopt;
}

}  // namespace

bool MailServers::Available() {
    return Current().available;
}
bool MailServers::Broken() {
    return Current().broken;
}
bool MailServers::Required() {
    const std::string value = EnvironmentValue("KORVEL_REQUIRE_MAIL_SERVERS");
    return !value.empty() && value != "0";
}
std::string MailServers::Problem() {
    return Current().problem;
}
std::string MailServers::EnvFile() {
    return Current().envFile;
}
std::string MailServers::Value(std::string_view key) {
    return Current().Get(key);
}

const std::string& MailServers::SmtpHost() {
    return Checked().smtpHost;
}
std::uint16_t MailServers::SmtpPort() {
    return Checked().smtpPort;
}
std::uint16_t MailServers::SmtpSubmitPort() {
    return Checked().smtpSubmitPort;
}
std::uint16_t MailServers::SmtpMultilinePort() {
    return Checked().smtpMultilinePort;
}
std::uint16_t MailServers::AiosmtpdPort() {
    const std::string port = Value("KORVEL_AIOSMTPD_PORT");
    const unsigned long number = port.empty() ? 0 : std::strtoul(port.c_str(), nullptr, 10);
    return number > 0 && number <= 65535 ? static_cast<std::uint16_t>(number) : 0;
}
std::string MailServers::AiosmtpdDir() {
    return Value("KORVEL_AIOSMTPD_DIR");
}
std::uint64_t MailServers::SmtpMaxSize() {
    return Checked().smtpMaxSize;
}
const std::string& MailServers::Pop3Host() {
    return Checked().pop3Host;
}
std::uint16_t MailServers::Pop3Port() {
    return Checked().pop3Port;
}
const std::string& MailServers::ImapHost() {
    return Checked().imapHost;
}
std::uint16_t MailServers::ImapPort() {
    return Checked().imapPort;
}
const std::string& MailServers::Domain() {
    return Checked().domain;
}
const std::string& MailServers::Hostname() {
    return Checked().hostname;
}
const TlsServers& MailServers::Tls() {
    return Checked().tls;
}
std::size_t MailServers::UserCount() {
    return Checked().users.size();
}
const MailUser& MailServers::Sink() {
    return Checked().sink;
}

const MailUser& MailServers::User(std::size_t index) {
    const Settings& s = Checked();
    if (index >= s.users.size()) {
        std::fprintf(stderr, "MailServers::User(%zu): only %zu users\n", index, s.users.size());
        std::abort();
    }
    return s.users[index];
}

MaildirSnapshot SnapshotMaildir(const std::string& maildir) {
    MaildirSnapshot snapshot;
    for (auto& [unique, path] : MessageFiles(maildir)) {
        snapshot.insert(unique);
    }
    return snapshot;
}

std::optional<std::string> WaitForNewMessage(const std::string& maildir,
                                             const MaildirSnapshot& before,
                                             std::chrono::milliseconds limit) {
    return WaitForNewMessageContaining(maildir, before, {}, limit);
}

namespace {

// Waits for `count` new messages that contain `needle` (every one when it is empty).
std::optional<std::vector<std::string>> WaitForMatching(const std::string& maildir,
                                                        const MaildirSnapshot& before,
                                                        std::string_view needle, std::size_t count,
                                                        std::chrono::milliseconds limit) {
    const Clock::time_point deadline = Clock::now() + limit;
    std::map<std::tuple<std::uint64_t, std::uint64_t, std::string>, std::string> found;
    std::set<std::string> seen;
    while (true) {
        for (auto& [unique, path] : MessageFiles(maildir)) {
            if (before.count(unique) != 0 || seen.count(unique) != 0) {
                continue;
            }
            if (std::optional<std::string> bytes = ReadWhole(path)) {
                seen.insert(unique);
                if (bytes->find(needle) != std::string::npos) {
                    found.emplace(DeliveryKey(unique), std::move(*bytes));
                }
            }
        }
        if (found.size() >= count) {
            std::vector<std::string> messages;
            messages.reserve(found.size());
            for (auto& entry : found) {
                messages.push_back(std::move(entry.second));
            }
            return messages;
        }
        if (Clock::now() >= deadline) {
            return std::nullopt;
        }
        std::this_thread::sleep_for(kPollInterval);
    }
}

}  // namespace

std::optional<std::vector<std::string>> WaitForNewMessages(const std::string& maildir,
                                                           const MaildirSnapshot& before,
                                                           std::size_t count,
                                                           std::chrono::milliseconds limit) {
    return WaitForMatching(maildir, before, {}, count, limit);
}

std::optional<std::string> WaitForNewMessageContaining(const std::string& maildir,
                                                       const MaildirSnapshot& before,
                                                       std::string_view needle,
                                                       std::chrono::milliseconds limit) {
    std::optional<std::vector<std::string>> messages =
        WaitForMatching(maildir, before, needle, 1, limit);
    if (!messages) {
        return std::nullopt;
    }
    return std::move(messages->front());
}

bool ClearMaildir(const std::string& maildir) {
    bool cleared = true;
    for (const char* sub : {"new", "cur", "tmp"}) {
        std::error_code ec;
        for (fs::directory_iterator it(fs::path(maildir) / sub, ec), end; !ec && it != end;
             it.increment(ec)) {
            std::error_code removeError;
            if (it->is_regular_file(removeError) && !fs::remove(it->path(), removeError) &&
                removeError) {
                cleared = false;
            }
        }
        if (ec && ec != std::errc::no_such_file_or_directory) {
            cleared = false;
        }
    }
    return cleared;
}

std::string SubmittedMessage(std::string_view delivered) {
    // Delivery adds one Return-Path, one Delivered-To and two Received fields (Dovecot's
    // and Postfix's); at most that many are removed, so the client's own fields stay.
    std::array<std::pair<std::string_view, int>, 3> budget{
        {{"Return-Path", 1}, {"Delivered-To", 1}, {"Received", 2}}};
    std::size_t pos = 0;
    while (pos < delivered.size()) {
        std::size_t end = delivered.find('\n', pos);
        std::string_view line = delivered.substr(
            pos, end == std::string_view::npos ? std::string_view::npos : end - pos);
        auto slot = std::find_if(budget.begin(), budget.end(),
                                 [&](const auto& b) { return StartsWithField(line, b.first); });
        if (slot == budget.end() || slot->second == 0) {
            break;
        }
        --slot->second;
        // The field goes on over its continuation lines (those starting with a blank).
        do {
            pos = end == std::string_view::npos ? delivered.size() : end + 1;
            end = delivered.find('\n', pos);
        } while (pos < delivered.size() && (delivered[pos] == ' ' || delivered[pos] == '\t'));
    }
    return std::string(delivered.substr(pos));
}

std::string MailParseScript() {
    return (SourceTree() / "tests" / "integration" / "tools" / "mailparse.py").string();
}

std::optional<std::string> MailParse(std::string_view message, std::string_view key) {
    std::string path = (fs::temp_directory_path() / "korvel-mailparse-XXXXXX").string();
    const int fd = mkstemp(path.data());
    if (fd < 0) {
        std::perror("MailParse: mkstemp");
        return std::nullopt;
    }
    bool written = true;
    for (std::string_view rest = message; written && !rest.empty();) {
        const ssize_t n = write(fd, rest.data(), rest.size());
        written = n > 0;
        if (written) {
            rest.remove_prefix(static_cast<std::size_t>(n));
        }
    }
    close(fd);
    std::string command = "python3 " + ShellQuote(MailParseScript()) + " " + ShellQuote(path);
    if (!key.empty()) {
        command += " --get " + ShellQuote(key);
    }
    std::optional<std::string> output;
    if (written) {
        output = CommandOutput(command);
    }
    fs::remove(path);
    return output;
}

std::string JsonString(std::string_view text) {
    std::string out = "\"";
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (byte < 0x20) {
            std::array<char, 8> escape{};
            std::snprintf(escape.data(), escape.size(), "\\u%04x", byte);
            out += escape.data();
        } else {
            out += c;
        }
    }
    return out + "\"";
}

std::string CheckWithMimeReaders(const std::string& expectedJson,
                                 const std::vector<std::string>& messages) {
    std::string folder = (fs::temp_directory_path() / "korvel-mimecheck-XXXXXX").string();
    if (mkdtemp(folder.data()) == nullptr) {
        return "mkdtemp failed";
    }
    const fs::path dir(folder);
    std::ofstream(dir / "expected.json", std::ios::binary) << expectedJson;
    const fs::path script = SourceTree() / "tests" / "integration" / "tools" / "mimecheck.py";
    std::string command = "python3 " + ShellQuote(script.string()) + " " +
                          ShellQuote((dir / "expected.json").string());
    if (messages.size() > 1) {
        command += " --join";
    }
    for (std::size_t i = 0; i < messages.size(); ++i) {
        const fs::path file = dir / ("message-" + std::to_string(i) + ".eml");
        std::ofstream(file, std::ios::binary) << messages[i];
        command += " " + ShellQuote(file.string());
    }
    command += " 2>&1";
    std::string output;
    FILE* pipe = popen(command.c_str(), "r");  // NOLINT(cert-env33-c): fixed test command
    if (pipe == nullptr) {
        output = "popen failed";
    } else {
        std::array<char, 4096> chunk{};
        for (std::size_t n; (n = std::fread(chunk.data(), 1, chunk.size(), pipe)) > 0;) {
            output.append(chunk.data(), n);
        }
        const int status = pclose(pipe);
        if (status != 0 && output.empty()) {
            output = "mimecheck.py failed (status " + std::to_string(status) + ")";
        }
    }
    std::error_code ignored;
    fs::remove_all(dir, ignored);
    return output;
}

}  // namespace Korvel::Test
