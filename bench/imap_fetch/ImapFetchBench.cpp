// The IMAP message methods against the real Dovecot of scripts/mail-servers.sh,
// each client a process of its own doing the whole session (connect, log in,
// select, the work, log out):
//
// - FetchMailAttachment of a Base64 attachment to a file, beside
//   curl 'imap://.../MAILBOX;UID=1;SECTION=2' (the part raw, undecoded) and
//   Python's imaplib fetching BODY[2] and decoding it with base64; at 10 and 20 MiB;
// - ListMail ("%Date:/20 %From:/30 %Subject:/40", QuickList) beside imaplib
//   fetching the same items (FLAGS BODY.PEEK[HEADER.FIELDS.NOT (RECEIVED)]); over
//   5,000 and 10,000 messages.
//
//   bench_imap_fetch [--rounds N]
//
// The mailboxes are created (by APPEND) at the start and deleted at the end. Times
// are wall-clock medians of the rounds; the ratios are to curl (attachment) and to
// imaplib (listing).
#include <korvel/Imap4.h>

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <stdexcept>
#include <string>
#include <vector>

#include "../common/BenchCommon.h"
#include "support/MailServers.h"

namespace {

using Clock = std::chrono::steady_clock;
using Korvel::Test::MailServers;

struct Settings {
    int rounds = 3;
};

std::string RandomBytes(size_t size) {
    std::string bytes(size, '\0');
    uint32_t state = 0x4b6f7276;
    for (char& byte : bytes) {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        byte = static_cast<char>(state & 0xFF);
    }
    return bytes;
}

/// Base64 in lines of 76 characters with CR LF, as mail carries it.
std::string Base64Lines(const std::string& data) {
    static const char* const kAlphabet =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    out.reserve(data.size() / 57 * 78 + 80);
    size_t column = 0;
    for (size_t i = 0; i < data.size(); i += 3) {
        const size_t n = std::min<size_t>(3, data.size() - i);
        uint32_t group = 0;
        for (size_t k = 0; k < 3; ++k) {
            group = group << 8 | (k < n ? static_cast<unsigned char>(data[i + k]) : 0U);
        }
        for (size_t k = 0; k < 4; ++k) {
            out += k <= n ? kAlphabet[(group >> (18 - 6 * k)) & 0x3F] : '=';
        }
        column += 4;
        if (column == 76) {
            out += "\r\n";
            column = 0;
        }
    }
    return out + "\r\n";
}

double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

/// Runs `argv` as a child process; its wall time in seconds.
double RunChild(const std::vector<std::string>& argv) {
    std::vector<char*> args;
    for (const std::string& arg : argv) {
        args.push_back(const_cast<char*>(arg.c_str()));  // NOLINT: execv's signature
    }
    args.push_back(nullptr);
    const auto start = Clock::now();
    const pid_t child = ::fork();
    if (child == 0) {
        ::execv(args[0], args.data());
        ::_exit(127);
    }
    int status = 0;
    if (child < 0 || ::waitpid(child, &status, 0) != child || !WIFEXITED(status) ||
        WEXITSTATUS(status) != 0) {
        throw std::runtime_error("child " + argv[0] + " failed");
    }
    return std::chrono::duration<double>(Clock::now() - start).count();
}

std::string SelfPath() {
    return std::filesystem::read_symlink("/proc/self/exe").string();
}

const Korvel::Test::MailUser& BenchUser() {
    return MailServers::User(0);
}

/// A component logged in and with `mailbox` selected.
void Open(Korvel::Imap4& imap, const std::string& mailbox) {
    imap.SetRemoteHost(MailServers::ImapHost());
    imap.SetRemotePort(static_cast<int16_t>(MailServers::ImapPort()));
    imap.SetUserID(BenchUser().name);
    imap.SetPassword(BenchUser().password);
    imap.SetShowErrorMessage(Korvel::tkErrorMessageOff);
    if (imap.Connect() != 0 || imap.LogIn() != 0) {
        throw std::runtime_error("cannot log in to the IMAP server");
    }
    imap.SetMailBoxName(mailbox);
    if (!mailbox.empty() && imap.SelectMailBox() != 0) {
        throw std::runtime_error("cannot select " + mailbox);
    }
}

// ---- The child processes ---------------------------------------------------------

int FetchChild(const std::string& mailbox, const std::string& out) {
    Korvel::Imap4 imap;
    Open(imap, mailbox);
    imap.SetDocOutFilePath(out);  // the part names its file: data.bin
    const int16_t status = imap.FetchMailAttachment(1, 2);
    imap.LogOut();
    return status == 0 ? 0 : 1;
}

int ListChild(const std::string& mailbox, const std::string& expected) {
    Korvel::Imap4 imap;
    Open(imap, mailbox);
    imap.SetListMailFormat("%Date:/20 %From:/30 %Subject:/40");
    int32_t count = 0;
    Korvel::Imap4::OptionalList entries;
    Korvel::Imap4::OptionalNumbers flags;
    const int16_t status = imap.ListMail(count, entries, flags);
    imap.LogOut();
    return status == 0 && std::to_string(count) == expected ? 0 : 1;
}

// ---- The peers --------------------------------------------------------------------

std::string PythonLogin() {
    return "import imaplib,base64,sys\n"
           "m=imaplib.IMAP4('" +
           MailServers::ImapHost() + "'," + std::to_string(MailServers::ImapPort()) +
           ")\n"
           "m.login(sys.argv[1],sys.argv[2])\n"
           "m.select(sys.argv[3])\n";
}

double ImaplibFetch(const std::string& mailbox, const std::string& out) {
    const std::string script = PythonLogin() +
                               "t,d=m.uid('FETCH','1','(BODY[2])')\n"
                               "open(sys.argv[4],'wb').write(base64.b64decode(d[0][1]))\n"
                               "m.logout()\n";
    return RunChild(
        {"/usr/bin/python3", "-c", script, BenchUser().name, BenchUser().password, mailbox, out});
}

double ImaplibList(const std::string& mailbox, size_t count) {
    const std::string script =
        PythonLogin() +
        "t,d=m.fetch('1:*','(FLAGS BODY.PEEK[HEADER.FIELDS.NOT (RECEIVED)])')\n"
        "n=sum(1 for x in d if isinstance(x,tuple))\n"
        "m.logout()\n"
        "sys.exit(0 if n==" +
        std::to_string(count) + " else 1)\n";
    return RunChild(
        {"/usr/bin/python3", "-c", script, BenchUser().name, BenchUser().password, mailbox});
}

double CurlFetch(const std::string& mailbox, const std::string& out) {
    const std::string url = "imap://" + MailServers::ImapHost() + ":" +
                            std::to_string(MailServers::ImapPort()) + "/" + mailbox +
                            ";UID=1;SECTION=2";
    return RunChild({"/usr/bin/curl", "-s", "--user", BenchUser().name + ":" + BenchUser().password,
                     url, "-o", out});
}

// ---- Set-up -----------------------------------------------------------------------

void AppendOrThrow(Korvel::Imap4& imap, const std::string& mailbox, const std::string& text) {
    if (imap.AppendToMailBox(mailbox, "", "", text) != 0) {
        throw std::runtime_error("APPEND to " + mailbox + " failed");
    }
}

std::string AttachmentMessage(const std::string& data) {
    return "From: taro@example.test\r\nTo: hanako@example.test\r\nSubject: large\r\n"
           "MIME-Version: 1.0\r\nContent-Type: multipart/mixed; boundary=\"b\"\r\n\r\n"
           "--b\r\nContent-Type: text/plain\r\n\r\nbody\r\n--b\r\n"
           "Content-Type: application/octet-stream; name=\"data.bin\"\r\n"
           "Content-Transfer-Encoding: base64\r\n\r\n" +
           Base64Lines(data) + "--b--\r\n";
}

std::string ListedMessage(size_t i) {
    return "Date: Thu, 24 Dec 2026 10:00:00 +0900\r\nFrom: sender" + std::to_string(i) +
           "@example.test\r\nTo: taro@example.test\r\n"
           "Subject: =?ISO-2022-JP?B?GyRCMnE1RBsoQg==?= number " +
           std::to_string(i) + "\r\nMessage-ID: <" + std::to_string(i) + "@bench>\r\n\r\nbody\r\n";
}

struct Row {
    std::string label;
    double seconds;
};

void Print(const std::string& title, const std::vector<Row>& rows, double reference) {
    std::cout << "\n" << title << "\n";
    for (const Row& row : rows) {
        std::printf("  %-52s %8.3f s  %5.2fx\n", row.label.c_str(), row.seconds,
                    row.seconds / reference);
    }
}

/// Korvel's time / the yardstick's per round (lowest-highest), and the load.
void PrintSpread(const std::vector<double>& korvel, const std::vector<double>& yardstick,
                 const std::string& loadBefore) {
    // SpreadOf gives peer / korvel: swapped, it gives Korvel's share.
    const auto spread = Korvel::Bench::SpreadOf(yardstick, korvel);
    std::printf("  korvel / yardstick per round %.2f (%.2f-%.2f); load before %s, after %s\n",
                spread.median, spread.lowest, spread.highest, loadBefore.c_str(),
                Korvel::Bench::LoadAverage().c_str());
}

int RunBenchmark(const Settings& settings) {
    if (!MailServers::Available()) {
        std::cerr << "bench_imap_fetch: " << MailServers::Problem() << "\n";
        return 2;
    }
    const std::string self = SelfPath();
    const std::string tag = std::to_string(::getpid());
    const std::filesystem::path dir =
        std::filesystem::temp_directory_path() / ("korvel-bench-" + tag);
    std::filesystem::create_directories(dir);

    Korvel::Imap4 setup;
    Open(setup, "");
    const std::vector<size_t> megabytes = {10, 20};
    const std::vector<size_t> listSizes = {5000, 10000};
    std::vector<std::string> boxes;
    std::vector<std::string> originals;
    for (size_t mb : megabytes) {
        const std::string box = "bench-att-" + std::to_string(mb) + "-" + tag;
        setup.CreateMailBox(box);
        originals.push_back(RandomBytes(mb * 1024 * 1024));
        AppendOrThrow(setup, box, AttachmentMessage(originals.back()));
        boxes.push_back(box);
    }
    for (size_t count : listSizes) {
        const std::string box = "bench-list-" + std::to_string(count) + "-" + tag;
        setup.CreateMailBox(box);
        for (size_t i = 1; i <= count; ++i) {
            AppendOrThrow(setup, box, ListedMessage(i));
        }
        boxes.push_back(box);
    }

    for (size_t k = 0; k < megabytes.size(); ++k) {
        const std::string& box = boxes[k];
        std::vector<double> korvel, curl, imaplib;
        const std::string loadBefore = Korvel::Bench::LoadAverage();
        for (int round = 0; round < settings.rounds; ++round) {
            korvel.push_back(RunChild({self, "--fetch", box, dir.string()}));
            curl.push_back(CurlFetch(box, (dir / "curl.b64").string()));
            imaplib.push_back(ImaplibFetch(box, (dir / "imaplib.bin").string()));
        }
        std::ifstream saved(dir / "data.bin", std::ios::binary);
        const std::string bytes((std::istreambuf_iterator<char>(saved)), {});
        if (bytes != originals[k]) {
            throw std::runtime_error("the saved attachment differs from the original");
        }
        const double reference = Median(curl);
        Print("FetchMailAttachment, " + std::to_string(megabytes[k]) + " MiB Base64 part to a file",
              {{"korvel FetchMailAttachment (decoded, to a file)", Median(korvel)},
               {"curl imap://...;UID=1;SECTION=2 (raw, undecoded)", reference},
               {"python3 imaplib + base64.b64decode", Median(imaplib)}},
              reference);
        PrintSpread(korvel, curl, loadBefore);
    }
    for (size_t k = 0; k < listSizes.size(); ++k) {
        const std::string& box = boxes[megabytes.size() + k];
        std::vector<double> korvel, imaplib;
        const std::string loadBefore = Korvel::Bench::LoadAverage();
        for (int round = 0; round < settings.rounds; ++round) {
            korvel.push_back(RunChild({self, "--list", box, std::to_string(listSizes[k])}));
            imaplib.push_back(ImaplibList(box, listSizes[k]));
        }
        const double reference = Median(imaplib);
        Print("ListMail over " + std::to_string(listSizes[k]) + " messages",
              {{"korvel ListMail (entries formatted, flags)", Median(korvel)},
               {"python3 imaplib fetch of the same items", reference}},
              reference);
        PrintSpread(korvel, imaplib, loadBefore);
    }
    for (const std::string& box : boxes) {
        setup.DeleteMailBox(box);
    }
    setup.LogOut();
    std::filesystem::remove_all(dir);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    try {
        const std::vector<std::string> args(argv + 1, argv + argc);
        if (args.size() == 3 && args[0] == "--fetch") {
            return FetchChild(args[1], args[2]);
        }
        if (args.size() == 3 && args[0] == "--list") {
            return ListChild(args[1], args[2]);
        }
        Settings settings;
        if (args.size() == 2 && args[0] == "--rounds") {
            settings.rounds = std::max(1, std::atoi(args[1].c_str()));
        }
        return RunBenchmark(settings);
    } catch (const std::exception& error) {
        std::cerr << "bench_imap_fetch: " << error.what() << "\n";
        return 1;
    }
}
