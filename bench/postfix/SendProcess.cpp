// The Korvel side of the whole-process benchmarks (postfix_bench.py): one job per
// process, so that start-up, the connection and the server's work are all in the
// time the driver measures from outside.
//
//   bench_postfix_send HOST PORT many COUNT BODYFILE      COUNT messages, one session
//   bench_postfix_send HOST PORT attach FILE              one message, FILE attached
//   bench_postfix_send HOST PORT noop                     connect, NOOP, QUIT
//   bench_postfix_send HOST PORT threads THREADS COUNT BODYFILE
//                                       THREADS sessions at once, COUNT messages each
//
// The environment gives the envelope and the session: KORVEL_BENCH_FROM,
// KORVEL_BENCH_TO, KORVEL_BENCH_USER and KORVEL_BENCH_PASSWORD (AUTH PLAIN when
// both are set), KORVEL_BENCH_CA (TLS on connect, verified with that CA file).
// Exit status 0 when every step succeeded; a failure prints its status.
#include <korvel/Mail.h>
#include <korvel/Smtp.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace {

std::string Env(const char* name) {
    const char* value = std::getenv(name);  // NOLINT(concurrency-mt-unsafe): read before threads
    return value != nullptr ? value : "";
}

struct Session {
    std::string host;
    int port = 0;
    std::string from = Env("KORVEL_BENCH_FROM");
    std::string to = Env("KORVEL_BENCH_TO");
    std::string user = Env("KORVEL_BENCH_USER");
    std::string password = Env("KORVEL_BENCH_PASSWORD");
    std::string ca = Env("KORVEL_BENCH_CA");
};

void Check(int16_t status, const char* what) {
    if (status != 0) {
        throw std::runtime_error(std::string(what) + " returned " + std::to_string(status));
    }
}

void Configure(Korvel::Smtp& smtp, const Session& session) {
    smtp.SetShowErrorMessage(Korvel::tkErrorMessageOff);
    smtp.SetRemoteHost(session.host);
    smtp.SetRemotePort(static_cast<int16_t>(session.port));
    smtp.SetReceiveTimeOut(60000);
    smtp.SetSendTimeOut(60000);
    smtp.SetDomainAddress("client.example.test");
    smtp.SetFrom(session.from);
    smtp.SetTo(std::vector<std::string>{session.to});
    smtp.SetSubject("benchmark");
    if (!session.user.empty() && !session.password.empty()) {
        smtp.SetSmtpAuthType(Korvel::tkSmtpAuthPlain);
        smtp.SetUserID(session.user);
        smtp.SetPassword(session.password);
        // Benchmarks of the plain port sign in without TLS.
        smtp.SetAllowClearTextAuth(session.ca.empty());
    }
    if (!session.ca.empty()) {
        smtp.SetSecurity(Korvel::tkSecurityTlsOnConnect);
        smtp.SetTlsCAFile(session.ca);
    }
}

std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

/// COUNT messages in one SendMails call: each message's envelope goes out with
/// the "." of the one before.
void SendMany(const Session& session, int count, const std::string& body) {
    Korvel::Smtp smtp;
    Configure(smtp, session);
    auto mail = std::make_shared<Korvel::Mail>();
    mail->SetFrom(session.from);
    mail->SetTo(std::vector<std::string>{session.to});
    mail->SetSubject("benchmark");
    mail->SetBody(body);
    const std::vector<std::shared_ptr<Korvel::Mail>> records(static_cast<size_t>(count), mail);
    Check(smtp.Connect(), "Connect");
    std::optional<std::vector<int16_t>> statuses;
    Check(smtp.SendMails(records, statuses), "SendMails");
    Check(smtp.Quit(), "Quit");
}

void SendAttachment(const Session& session, const std::string& file) {
    Korvel::Smtp smtp;
    Configure(smtp, session);
    smtp.SetDocInput("The file is attached.\r\n");
    Check(smtp.Connect(), "Connect");
    smtp.SetDocInType(Korvel::tkDocInFileName);
    smtp.SetDocInFileName(file);
    smtp.SetContentType("application/octet-stream");
    int16_t number = 0;
    Check(smtp.SendMultiMessage(number), "SendMultiMessage");
    smtp.SetDocInType(Korvel::tkDocInProperty);
    Check(smtp.SendMessage(), "SendMessage");
    Check(smtp.Quit(), "Quit");
}

void ConnectNoopQuit(const Session& session) {
    Korvel::Smtp smtp;
    Configure(smtp, session);
    Check(smtp.Connect(), "Connect");
    Check(smtp.Noop(), "Noop");
    Check(smtp.Quit(), "Quit");
}

void SendFromThreads(const Session& session, int threads, int count, const std::string& body) {
    std::vector<std::thread> workers;
    std::vector<std::string> failures(static_cast<size_t>(threads));
    for (int t = 0; t < threads; ++t) {
        workers.emplace_back([&, t] {
            try {
                SendMany(session, count, body);
            } catch (const std::exception& error) {
                failures[static_cast<size_t>(t)] = error.what();
            }
        });
    }
    for (std::thread& worker : workers) {
        worker.join();
    }
    for (const std::string& failure : failures) {
        if (!failure.empty()) {
            throw std::runtime_error(failure);
        }
    }
}

int Run(const std::vector<std::string>& args) {
    if (args.size() < 3) {
        std::fprintf(stderr, "usage: bench_postfix_send HOST PORT JOB ...\n");
        return 2;
    }
    Session session;
    session.host = args[0];
    session.port = std::stoi(args[1]);
    const std::string& job = args[2];
    if (job == "many" && args.size() == 5) {
        SendMany(session, std::stoi(args[3]), ReadFile(args[4]));
    } else if (job == "attach" && args.size() == 4) {
        SendAttachment(session, args[3]);
    } else if (job == "noop" && args.size() == 3) {
        ConnectNoopQuit(session);
    } else if (job == "threads" && args.size() == 6) {
        SendFromThreads(session, std::stoi(args[3]), std::stoi(args[4]), ReadFile(args[5]));
    } else {
        std::fprintf(stderr, "bench_postfix_send: unknown job or arguments\n");
        return 2;
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    try {
        return Run(std::vector<std::string>(argv + 1, argv + argc));
    } catch (const std::exception& error) {
        std::fprintf(stderr, "bench_postfix_send: %s\n", error.what());
        return 1;
    }
}
