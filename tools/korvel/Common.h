// What every korvel command shares: number and choice options, the session options
// that Smtp, Pop3 and Imap4 all take (server, port, user, password, time-outs,
// trace, TLS), the language of the library's messages, the capture of those
// messages, and the exit status rules.
#pragma once

#include <cstdint>
#include <iostream>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <korvel/Platform.h>
#include <korvel/Session.h>
#include <korvel/Values.h>

#include "Arguments.h"
#include "Terminal.h"

namespace KorvelTool {

/// Exit status of a usage error.
constexpr int kExitUsage = 2;
/// Send, receive and connect time-outs when --timeout is not given.
constexpr int32_t kDefaultTimeOutMs = 30000;

/// A usage problem, or nothing when the options were taken.
using Problem = std::optional<std::string>;

/// The valued options of ConfigureSession, to be added to a command's OptionSpec.
void AddSessionOptions(OptionSpec& spec);

/// Prints "korvel COMMAND: problem" and the hint to --help; returns kExitUsage.
int Usage(const std::string& command, const std::string& problem);

/// A whole decimal number, or nothing.
std::optional<long> Number(const std::string& text);

/// The value `given` names in `choices`, or nothing (also when nothing is given).
template <typename Value>
std::optional<Value> Choice(const std::optional<std::string>& given,
                            const std::map<std::string, Value>& choices) {
    if (!given) {
        return std::nullopt;
    }
    const auto found = choices.find(*given);
    return found == choices.end() ? std::nullopt : std::optional<Value>(found->second);
}

/// Splits the words after a subcommand's name: up to `count` leading words that are
/// not options go to `words`, the rest (the options) is returned.
std::vector<std::string> TakeWords(const std::vector<std::string>& args, size_t count,
                                   std::vector<std::string>& words);

/// The message language the locale asks for: the first of LC_ALL, LC_MESSAGES and
/// LANG that is set and not empty; Japanese when it begins with "ja", English
/// otherwise (also when none is set).
Korvel::MessageLanguageValues LanguageOfLocale();

/// "1 message", "2 messages": `count` and `noun`, plural unless the count is one.
std::string Counted(long count, const std::string& noun);

/// Creates the folder `dir` and its missing parents; a problem when that fails.
Problem MakeFolder(const std::string& dir);

/// The password for `user`: KORVEL_PASSWORD, else asked for on the terminal.
std::optional<std::string> PasswordFor(const std::string& user);

/// The OAuth 2.0 access token: KORVEL_TOKEN, else the first line that the command
/// --token-command names writes on its standard output (run by /bin/sh, as
/// credential helpers are); never a command-line value. `problem` says why there
/// is none.
std::optional<std::string> AccessTokenFrom(const Arguments& options, std::string& problem);

/// True when --auth names a mechanism that signs in with a token (xoauth2,
/// oauthbearer), or "auto" with a token at hand (KORVEL_TOKEN or --token-command).
bool SignsInWithToken(const Arguments& options);

/// The --auth value "auto", for the three commands.
inline constexpr const char* kAutoAuth = "auto";

/// Collects what the library shows, so that each failure is printed once, with the
/// status it belongs to (installs a process-wide message-box handler).
class MessageCapture {
  public:
    MessageCapture();
    ~MessageCapture();
    MessageCapture(const MessageCapture&) = delete;
    MessageCapture& operator=(const MessageCapture&) = delete;

    /// The last message shown since the previous Take, and forgets it.
    std::string Take();

  private:
    std::string m_last;
};

/// The socket error a component was left with and the server it talked to.
struct SocketFailure {
    int32_t error = 0;   // LastSockError: a Windows Sockets number, -1, or 0 for none
    std::string server;  // "host:port"
};

template <typename Component>
SocketFailure SocketFailureOf(const Component& component) {
    return {component.LastSockError(),
            component.RemoteHost().value_or("") + ":" + std::to_string(component.RemotePort())};
}

/// The server's reply refuses a command: an SMTP 4xx or 5xx, POP3 "-ERR", IMAP
/// "NO" or "BAD".
bool IsRefusal(const Korvel::ServerReply& reply);

/// Prints on standard error "korvel: status N: " and the text of status N; below
/// it `message`, the message the library showed, when that is another status's
/// (176, the refused recipients, shows 181 naming the address); below that the
/// server's own words when `reply` is a refusal ("korvel: the server said: 530
/// 5.7.0 Authentication required"); and below that what a socket error means
/// ("korvel: 10061: connection refused, 127.0.0.1:10588"). Returns the exit
/// status: the status modulo 256, or 1 where that would be 0.
int ExitFor(int16_t status, const std::string& message, const SocketFailure& socket = {},
            const Korvel::ServerReply& reply = {});

/// --port as a number from 1 to 32767, --timeout as milliseconds.
Problem PortOption(const Arguments& options, std::optional<int16_t>& port);
Problem TimeOutOption(const Arguments& options, int32_t& timeout);

/// --insecure turns off the verification of a TLS session: without --tls there
/// is none, and the session would run in the clear although TLS was meant.
Problem CheckTlsOptions(const Arguments& options);

/// Applies --server, --port, --timeout, --user (and its password) and --trace /
/// --trace-time to any of the three components, whose properties share these names;
/// first refuses --insecure without --tls.
template <typename Component>
Problem ConfigureSession(Component& component, const Arguments& options) {
    if (Problem problem = CheckTlsOptions(options)) {
        return problem;
    }
    component.SetRemoteHost(options.Last("server").value_or(""));
    std::optional<int16_t> port;
    if (Problem problem = PortOption(options, port)) {
        return problem;
    }
    if (port) {
        component.SetRemotePort(*port);
    }
    int32_t timeout = kDefaultTimeOutMs;
    if (Problem problem = TimeOutOption(options, timeout)) {
        return problem;
    }
    component.SetSendTimeOut(timeout);
    component.SetReceiveTimeOut(timeout);
    component.SetConnectTimeOut(timeout);
    if (const auto user = options.Last("user")) {
        component.SetUserID(*user);
        if (SignsInWithToken(options)) {
            std::string problem;
            const auto token = AccessTokenFrom(options, problem);
            if (!token) {
                return problem;
            }
            component.SetAccessToken(*token);
        }
        // "auto" takes a password as well when one is at hand.
        const bool tokenOnly = SignsInWithToken(options) && options.Last("auth") != kAutoAuth;
        if (!tokenOnly || Environment("KORVEL_PASSWORD")) {
            const auto password = PasswordFor(*user);
            if (!password) {
                return "--user needs a password: set KORVEL_PASSWORD or run on a terminal";
            }
            component.SetPassword(*password);
        }
    }
    component.SetAllowClearTextAuth(options.Has("clear-auth"));
    if (const auto trace = options.Last("trace")) {
        component.SetTraceFileName(*trace);
        component.SetTraceOption(options.Has("trace-time") ? Korvel::tkTraceToFileWithTime
                                                           : Korvel::tkTraceToFile);
    }
    return std::nullopt;
}

/// Applies --tls starttls|implicit, --cafile FILE and --insecure to any of the
/// three components, whose TLS properties share these names.
template <typename Component>
Problem ConfigureTls(Component& component, const Arguments& options) {
    if (const auto mode = options.Last("tls")) {
        const auto security =
            Choice<Korvel::SecurityValues>(mode, {{"starttls", Korvel::tkSecurityStartTls},
                                                  {"implicit", Korvel::tkSecurityTlsOnConnect}});
        if (!security) {
            return "--tls takes starttls or implicit";
        }
        component.SetSecurity(*security);
    }
    if (const auto file = options.Last("cafile")) {
        component.SetTlsCAFile(*file);
    }
    component.SetTlsNoVerify(options.Has("insecure"));
    return std::nullopt;
}

}  // namespace KorvelTool
