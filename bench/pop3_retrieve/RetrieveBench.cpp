// POP3 retrieval of one large message from the real Dovecot (scripts/mail-servers.sh):
// the Pop3 component decomposing it to files with RetrieveMessage, and reading it
// whole with RetrieveMail and then SaveAttachment, beside curl downloading the same
// message raw (pop3://.../1, no decoding) and Python's poplib + email decoding it.
//
//   bench_pop3_retrieve [--rounds N] [--megabytes N] [--linear]
//
// The message (a short text part and a Base64 attachment of pseudo-random bytes)
// is written straight into the Maildir of the last test user, whose mail is
// deleted first. Every client runs as a process of its own, started and ended the
// same way; times are wall-clock medians of those processes. Peak memory is the
// growth of the resident high-water mark (VmHWM) of the component's process from
// before Connect to after Quit, beside the message size. --linear times
// RetrieveMessage for 1, 4, 16 and 64 MB.
#include <korvel/Mail.h>
#include <korvel/Pop3.h>

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include "../common/BenchCommon.h"
#include "support/MailServers.h"
#include "support/Maildrop.h"
#include "support/TestData.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using Korvel::Test::MailServers;

std::string Base64Lines(const std::string& data) {
    static const char* const kAlphabet =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    out.reserve(data.size() / 57 * 78 + 80);
    for (size_t i = 0; i < data.size(); i += 57) {
        const size_t n = std::min<size_t>(57, data.size() - i);
        for (size_t k = 0; k < n; k += 3) {
            const auto* b = reinterpret_cast<const unsigned char*>(data.data() + i + k);
            const size_t m = std::min<size_t>(3, n - k);
            const uint32_t v =
                (uint32_t{b[0]} << 16) | (m > 1 ? uint32_t{b[1]} << 8 : 0) | (m > 2 ? b[2] : 0);
            out += kAlphabet[v >> 18 & 63];
            out += kAlphabet[v >> 12 & 63];
            out += m > 1 ? kAlphabet[v >> 6 & 63] : '=';
            out += m > 2 ? kAlphabet[v & 63] : '=';
        }
        out += "\r\n";
    }
    return out;
}

/// Places a message with a `megabytes` MiB attachment as the only message of the
/// bench user's Maildir; returns its size.
size_t PlaceMessage(int megabytes, const std::string& data) {
    const auto& user = Korvel::Test::MaildropUser("pop3retrbench");
    Korvel::Test::ClearMaildir(user.maildir);
    const std::string message =
        "From: taro@example.test\r\nTo: " + user.address +
        "\r\nSubject: bench\r\nMIME-Version: 1.0\r\n"
        "Content-Type: multipart/mixed; boundary=\"b\"\r\n\r\n--b\r\n"
        "Content-Type: text/plain; charset=us-ascii\r\n\r\nA large attachment.\r\n--b\r\n"
        "Content-Type: application/octet-stream; name=\"big.bin\"\r\n"
        "Content-Disposition: attachment; filename=\"big.bin\"\r\n"
        "Content-Transfer-Encoding: base64\r\n\r\n" +
        Base64Lines(data) + "--b--\r\n";
    if (!Korvel::Test::DeliverToMaildir(user.maildir, message)) {
        std::cerr << "could not write into " << user.maildir << "\n";
    }
    (void)megabytes;
    return message.size();
}

/// Places a non-MIME message of `megabytes` MiB of text lines as the only message of
/// the bench user's Maildir; returns its size.
size_t PlacePlainMessage(int megabytes) {
    const auto& user = Korvel::Test::MaildropUser("pop3retrbench");
    Korvel::Test::ClearMaildir(user.maildir);
    std::string message =
        "From: taro@example.test\r\nTo: " + user.address + "\r\nSubject: plain bench\r\n\r\n";
    const std::string line =
        "A long plain message line of text without MIME, seventy-odd bytes in all.\r\n";
    const size_t size = static_cast<size_t>(megabytes) << 20;
    message.reserve(size + line.size());
    while (message.size() < size) {
        message += line;
    }
    if (!Korvel::Test::DeliverToMaildir(user.maildir, message)) {
        std::cerr << "could not write into " << user.maildir << "\n";
    }
    return message.size();
}

long HighWaterKiB() {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);) {
        if (line.rfind("VmHWM:", 0) == 0) {
            return std::stol(line.substr(6));
        }
    }
    return 0;
}

/// One retrieval by the component in this process; prints "seconds hwmGrowthKiB".
int RunComponent(const std::string& mode, const fs::path& out) {
    const auto& user = Korvel::Test::MaildropUser("pop3retrbench");
    const long before = HighWaterKiB();
    const auto start = Clock::now();
    Korvel::Pop3 pop3;
    pop3.SetRemoteHost(MailServers::Pop3Host());
    pop3.SetRemotePort(static_cast<int16_t>(MailServers::Pop3Port()));
    pop3.SetUserID(user.name);
    pop3.SetPassword(user.password);
    pop3.SetAuthType(Korvel::tkAuthPlain);
    pop3.SetDocOutFilePath(out.string() + "/");
    pop3.SetDocOutFileName((out / "document.txt").string());
    int16_t status = pop3.Connect();
    status = status != 0 ? status : pop3.Authenticate();
    if (status == 0 && (mode == "message" || mode == "plain")) {
        Korvel::OptionalList headers;
        Korvel::OptionalList names;
        status = pop3.RetrieveMessage(1, headers, names);
    } else if (status == 0) {
        std::shared_ptr<Korvel::Mail> mail;
        status = pop3.RetrieveMail(1, mail);
        status = status != 0 ? status : pop3.SaveAttachment(1, std::string("big.bin"));
    }
    pop3.Quit();
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    std::cout << seconds << " " << (HighWaterKiB() - before) << "\n";
    return status;
}

/// Wall-clock seconds of `command` run through the shell.
double TimeCommand(const std::string& command) {
    const auto start = Clock::now();
    if (std::system(command.c_str()) != 0) {  // NOLINT(cert-env33-c): fixed bench command
        std::cerr << "failed: " << command << "\n";
    }
    return std::chrono::duration<double>(Clock::now() - start).count();
}

struct Child {
    double seconds = 0;
    long hwmKiB = 0;
};

Child RunChild(const std::string& self, const std::string& mode, const fs::path& out) {
    fs::remove_all(out);
    fs::create_directories(out);
    const std::string command = "'" + self + "' --child " + mode + " '" + out.string() + "'";
    Child child;
    const auto start = Clock::now();
    FILE* pipe = popen(command.c_str(), "r");  // NOLINT(cert-env33-c): fixed bench command
    if (pipe != nullptr) {
        double inner = 0;
        if (std::fscanf(pipe, "%lf %ld", &inner, &child.hwmKiB) != 2) {
            std::cerr << "child " << mode << " printed nothing\n";
        }
        pclose(pipe);
    }
    child.seconds = std::chrono::duration<double>(Clock::now() - start).count();
    return child;
}

double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 4 && std::string(argv[1]) == "--child") {
        return RunComponent(argv[2], argv[3]);
    }
    int rounds = 5;
    int megabytes = 20;
    bool linear = false;
    bool plain = false;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--rounds" && i + 1 < argc) {
            rounds = std::atoi(argv[++i]);
        } else if (a == "--megabytes" && i + 1 < argc) {
            megabytes = std::atoi(argv[++i]);
        } else if (a == "--linear") {
            linear = true;
        } else if (a == "--plain") {
            plain = true;
        }
    }
    if (!MailServers::Available()) {
        std::cerr << "mail servers: " << MailServers::Problem() << "\n";
        return 2;
    }
    const std::string self = fs::canonical("/proc/self/exe").string();
    const fs::path work =
        fs::temp_directory_path() / ("korvel-bench-pop3-" + std::to_string(getpid()));
    const auto& user = Korvel::Test::MaildropUser("pop3retrbench");
    const std::string url =
        "pop3://" + MailServers::Pop3Host() + ":" + std::to_string(MailServers::Pop3Port()) + "/1";
    const std::string curl = "curl -s --user '" + user.name + ":" + user.password + "' '" + url +
                             "' -o '" + (work / "curl.eml").string() + "'";
    const std::string python =
        "python3 -c \"import poplib,email,email.policy,sys;"
        "p=poplib.POP3('" +
        MailServers::Pop3Host() + "'," + std::to_string(MailServers::Pop3Port()) + ");p.user('" +
        user.name + "');p.pass_('" + user.password +
        "');r,lines,o=p.retr(1);m=email.message_from_bytes(b'\\r\\n'.join(lines),"
        "policy=email.policy.default);"
        "[open('" +
        (work / "py-").string() +
        "'+part.get_filename(),'wb').write("
        "part.get_payload(decode=True)) for part in m.walk() if part.get_filename()];p.quit()\"";

    auto measure = [&](int mb) {
        const std::string data =
            Korvel::Test::RandomBytes(static_cast<size_t>(mb) << 20, 0x4b6f7276);
        const size_t size = PlaceMessage(mb, data);
        fs::create_directories(work);
        std::vector<double> msg, mail, curlT, pyT;
        long msgHwm = 0, mailHwm = 0;
        const std::string loadBefore = Korvel::Bench::LoadAverage();
        for (int r = 0; r < rounds; ++r) {
            const Child a = RunChild(self, "message", work / "message");
            const Child b = RunChild(self, "mail", work / "mail");
            msg.push_back(a.seconds);
            mail.push_back(b.seconds);
            msgHwm = std::max(msgHwm, a.hwmKiB);
            mailHwm = std::max(mailHwm, b.hwmKiB);
            curlT.push_back(TimeCommand(curl));
            if (!linear) {
                pyT.push_back(TimeCommand(python));
            }
        }
        // Per round, Korvel's time / curl's (SpreadOf gives peer / korvel).
        const auto message = Korvel::Bench::SpreadOf(curlT, msg);
        const auto record = Korvel::Bench::SpreadOf(curlT, mail);
        std::printf(
            "%d MiB: / curl per round: RetrieveMessage %.2f (%.2f-%.2f), RetrieveMail + "
            "SaveAttachment %.2f (%.2f-%.2f); load before %s, after %s\n",
            mb, message.median, message.lowest, message.highest, record.median, record.lowest,
            record.highest, loadBefore.c_str(), Korvel::Bench::LoadAverage().c_str());
        const bool same = Korvel::Test::ReadFile(work / "message" / "big.bin") == data;
        return std::make_tuple(size, Median(msg), Median(mail), Median(curlT),
                               pyT.empty() ? 0.0 : Median(pyT), msgHwm, mailHwm, same);
    };

    if (plain) {
        // A 200 MiB message without MIME: RetrieveMessage writes the document file
        // as the lines arrive; the target is a peak growth of at most 32 MiB.
        const size_t size = PlacePlainMessage(megabytes == 20 ? 200 : megabytes);
        std::vector<double> times;
        long hwm = 0;
        for (int r = 0; r < rounds; ++r) {
            const Child a = RunChild(self, "plain", work / "plain");
            times.push_back(a.seconds);
            hwm = std::max(hwm, a.hwmKiB);
        }
        const double mib = static_cast<double>(size) / (1 << 20);
        std::printf(
            "| RetrieveMessage of a %.0f MiB non-MIME message | %.3f s | peak growth "
            "%.1f MiB | target 32 MiB %s |\n",
            mib, Median(times), hwm / 1024.0, hwm <= 32 * 1024 ? "met" : "MISSED");
        fs::remove_all(work);
        return hwm <= 32 * 1024 ? 0 : 1;
    }
    if (linear) {
        std::cout
            << "| MB | RetrieveMessage | s per MB | curl | / curl |\n|---|---:|---:|---:|---:|\n";
        for (const int mb : {1, 4, 16, 64}) {
            const auto [size, msg, mail, c, py, h1, h2, same] = measure(mb);
            (void)mail, (void)py, (void)h1, (void)h2, (void)size;
            std::printf("| %d | %.3f s | %.4f | %.3f s | %.2f |%s\n", mb, msg, msg / mb, c, msg / c,
                        same ? "" : " (attachment differs!)");
        }
    } else {
        const auto [size, msg, mail, c, py, h1, h2, same] = measure(megabytes);
        const double mib = static_cast<double>(size) / (1 << 20);
        std::printf("message: %.1f MiB (attachment %d MiB), %d rounds, medians\n", mib, megabytes,
                    rounds);
        std::printf("| client | median | / curl |\n|---|---:|---:|\n");
        std::printf("| korvel RetrieveMessage (decomposed to files) | %.3f s | %.2f |\n", msg,
                    msg / c);
        std::printf("| korvel RetrieveMail + SaveAttachment | %.3f s | %.2f |\n", mail, mail / c);
        std::printf("| curl pop3://.../1 (raw) | %.3f s | 1.00 |\n", c);
        std::printf("| python3 poplib + email | %.3f s | %.2f |\n", py, py / c);
        std::printf(
            "peak growth: RetrieveMessage %.1f MiB = %.2f x message; RetrieveMail + "
            "SaveAttachment %.1f MiB = %.2f x message\n",
            h1 / 1024.0, h1 / 1024.0 / mib, h2 / 1024.0, h2 / 1024.0 / mib);
        std::printf("attachment written by RetrieveMessage %s\n", same ? "identical" : "DIFFERS");
    }
    fs::remove_all(work);
    return 0;
}
