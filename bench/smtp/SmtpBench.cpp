// Sending speed of the Smtp component beside curl and Python's smtplib.
//
//   bench_smtp [--rounds N] [--messages N] [--large-mb N]
//
// Every client sends the same bytes to the same accept-everything sink on
// loopback: the message the component composes (Japanese subject, sender name
// and body, converted to ISO-2022-JP) is captured once from the sink and written
// to a file for the others. Two jobs:
//   many   N messages of about 4 KB in one session (curl: one process with --next
//          for all of them, the headline peer; and one process per message)
//   large  one message with a body of about 10 MB (the component from DocInput
//          and from a Shift-JIS body file)
// Each round runs every client once, back to back. A peer process (curl) is
// compared with the component run as a process of its own (this binary started
// again doing only that job), so process start-up is on both sides; smtplib,
// timed inside its interpreter, is compared with the component timed inside
// this process. The table shows medians and the per-round ratios peer / korvel
// (above 1: the component is faster); RATIO lines are for bench/run.sh.
#include <korvel/Smtp.h>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <stdexcept>
#include <string>
#include <vector>

#include "../common/BenchCommon.h"
#include "platform/CodePage.h"
#include "support/ScriptedServer.h"
#include "support/SmtpSink.h"

namespace {

using Korvel::Bench::Clock;
using Korvel::Bench::Median;
using Korvel::Bench::Seconds;
using Korvel::Test::SmtpSink;

const char* const kFrom = "taro@example.test";
const char* const kTo = "hanako@example.test";

struct Settings {
    int rounds = 5;
    int messages = 1000;
    int largeMegabytes = 10;
};

/// A body of Japanese and ASCII lines (UTF-8) of about `bytes` bytes.
std::string MakeBody(size_t bytes) {
    static const std::vector<std::string> kLines = {
        "明日の会議は十時から第二会議室で行います。資料を各自ご持参ください。",
        "The quarterly report is attached; figures are in thousands of yen.",
        "ご不明な点がございましたら、担当の山田までお問い合わせください。",
        ".A line that starts with a dot, so that stuffing is exercised too.",
    };
    std::string body;
    for (size_t i = 0; body.size() < bytes; ++i) {
        body += kLines[i % kLines.size()] + "\r\n";
    }
    return body;
}

void Configure(Korvel::Smtp& smtp, uint16_t port) {
    smtp.SetShowErrorMessage(Korvel::tkErrorMessageOff);
    smtp.SetRemoteHost("127.0.0.1");
    smtp.SetRemotePort(static_cast<int16_t>(port));
    smtp.SetDomainAddress("client.example.test");
    smtp.SetFrom(kFrom);
    smtp.SetFromName("山田太郎");
    smtp.SetTo(std::vector<std::string>{kTo});
    smtp.SetSubject("四半期報告の件");
    smtp.SetReceiveTimeOut(30000);
}

void Check(int16_t status, const char* what) {
    if (status != 0) {
        throw std::runtime_error(std::string(what) + " returned " + std::to_string(status));
    }
}

/// The message the component sends for `body`, as it reaches the sink, without
/// dot stuffing and with CR LF line ends: the bytes every peer sends.
std::string CaptureMessage(const std::string& body) {
    SmtpSink sink({.keepMessages = true});
    Korvel::Smtp smtp;
    Configure(smtp, sink.port());
    smtp.SetDocInput(body);
    Check(smtp.Connect(), "Connect");
    Check(smtp.SendMessage(), "SendMessage");
    smtp.Quit();
    return Korvel::Test::UnstuffDots(sink.messages().at(0));
}

void Shell(const std::string& command) {
    if (std::system(command.c_str()) != 0) {  // NOLINT(concurrency-mt-unsafe, cert-env33-c)
        throw std::runtime_error("failed: " + command.substr(0, 200));
    }
}

std::string CurlTransfer(uint16_t port, const std::string& file) {
    return "smtp://127.0.0.1:" + std::to_string(port) + " --mail-from " + kFrom + " --mail-rcpt " +
           kTo + " --upload-file " + file;
}

/// Seconds Python's smtplib takes for `count` messages of `file` in one session,
/// timed inside the interpreter (its start-up is not counted).
double PythonSeconds(uint16_t port, const std::string& file, int count) {
    const std::string script =
        "import smtplib,sys,time\n"
        "data=open(sys.argv[2],'rb').read()\n"
        "t=time.perf_counter()\n"
        "s=smtplib.SMTP('127.0.0.1',int(sys.argv[1]))\n"
        "for _ in range(int(sys.argv[3])): s.sendmail('" +
        std::string(kFrom) + "',['" + kTo +
        "'],data)\n"
        "s.quit()\n"
        "print(time.perf_counter()-t)\n";
    const std::string command = "python3 -c \"$KORVEL_BENCH_SCRIPT\" " + std::to_string(port) +
                                " " + file + " " + std::to_string(count);
    ::setenv("KORVEL_BENCH_SCRIPT", script.c_str(), 1);  // NOLINT(concurrency-mt-unsafe)
    std::FILE* pipe = ::popen(command.c_str(), "r");
    if (pipe == nullptr) {
        throw std::runtime_error("cannot run python3");
    }
    char line[64] = {};
    const bool got = std::fgets(line, sizeof line, pipe) != nullptr;
    if (::pclose(pipe) != 0 || !got) {
        throw std::runtime_error("python3 smtplib run failed");
    }
    return std::stod(line);
}

/// One client's times over the rounds, and the korvel row it is compared with.
struct Row {
    std::string job;
    std::string client;
    std::vector<double> seconds;
    const Row* yardstickOf = nullptr;  // the korvel row this peer is measured against
};

void Print(const std::vector<Row>& rows) {
    std::printf("%-6s %-52s %10s %12s %16s\n", "job", "client", "median s", "peer/korvel",
                "rounds (min-max)");
    for (const Row& row : rows) {
        if (row.yardstickOf == nullptr) {
            std::printf("%-6s %-52s %10.4f\n", row.job.c_str(), row.client.c_str(),
                        Median(row.seconds));
            continue;
        }
        const auto spread = Korvel::Bench::SpreadOf(row.yardstickOf->seconds, row.seconds);
        std::printf("%-6s %-52s %10.4f %12.2f %8.2f-%.2f   vs %s\n", row.job.c_str(),
                    row.client.c_str(), Median(row.seconds), spread.median, spread.lowest,
                    spread.highest, row.yardstickOf->client.c_str());
    }
    for (const Row& row : rows) {
        if (row.yardstickOf != nullptr) {
            Korvel::Bench::PrintRatio(
                "smtp", row.job + ": " + row.client + " vs " + row.yardstickOf->client,
                row.yardstickOf->seconds, row.seconds);
        }
    }
}

/// The many job in this process: one session, `messages` messages; the time
/// without QUIT goes to `withoutQuit`.
double SendMany(uint16_t port, const std::string& body, int messages, double* withoutQuit) {
    Korvel::Smtp smtp;
    Configure(smtp, port);
    smtp.SetDocInput(body);
    const auto start = Clock::now();
    Check(smtp.Connect(), "Connect");
    for (int i = 0; i < messages; ++i) {
        Check(smtp.SendMessage(), "SendMessage");
    }
    if (withoutQuit != nullptr) {
        *withoutQuit = std::chrono::duration<double>(Clock::now() - start).count();
    }
    smtp.Quit();
    return std::chrono::duration<double>(Clock::now() - start).count();
}

/// One message from DocInput or, with `bodyFile`, from the body file.
double SendLarge(uint16_t port, const std::string& body, const std::string* bodyFile,
                 double* withoutQuit) {
    Korvel::Smtp smtp;
    Configure(smtp, port);
    if (bodyFile != nullptr) {
        smtp.SetDocInType(Korvel::tkDocInFileName);
        smtp.SetDocInFileName(*bodyFile);
    } else {
        smtp.SetDocInput(body);
    }
    const auto start = Clock::now();
    Check(smtp.Connect(), "Connect");
    Check(smtp.SendMessage(), "SendMessage");
    if (withoutQuit != nullptr) {
        *withoutQuit = std::chrono::duration<double>(Clock::now() - start).count();
    }
    smtp.Quit();
    return std::chrono::duration<double>(Clock::now() - start).count();
}

const size_t kSmallBodyBytes = 4860;

/// Child modes: this binary doing one job only, as a process of its own.
///   --many PORT COUNT      COUNT messages of the many job in one session
///   --large PORT BODYFILE  the large job from its Shift-JIS body file
int RunChildJob(char** argv) {
    const std::string mode = argv[1];
    const auto port = static_cast<uint16_t>(std::atoi(argv[2]));
    if (mode == "--many") {
        SendMany(port, MakeBody(kSmallBodyBytes), std::max(1, std::atoi(argv[3])), nullptr);
    } else {
        const std::string bodyFile = argv[3];
        SendLarge(port, {}, &bodyFile, nullptr);
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 4 && (std::string(argv[1]) == "--many" || std::string(argv[1]) == "--large")) {
        try {
            return RunChildJob(argv);
        } catch (const std::exception& error) {
            std::cerr << "bench_smtp child: " << error.what() << "\n";
            return 1;
        }
    }
    Settings settings;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string option = argv[i];
        const int value = std::atoi(argv[i + 1]);
        if (option == "--rounds") {
            settings.rounds = std::max(1, value);
        } else if (option == "--messages") {
            settings.messages = std::max(1, value);
        } else if (option == "--large-mb") {
            settings.largeMegabytes = std::max(1, value);
        }
    }
    try {
        const std::filesystem::path folder =
            std::filesystem::temp_directory_path() / ("korvel-bench-" + std::to_string(::getpid()));
        std::filesystem::create_directories(folder);
        const std::string smallBody = MakeBody(kSmallBodyBytes);
        const std::string largeBody = MakeBody(size_t(settings.largeMegabytes) * 1250 * 1000);
        const std::string smallFile = (folder / "small.eml").string();
        const std::string largeFile = (folder / "large.eml").string();
        const std::string largeBodyFile = (folder / "large-body-cp932.txt").string();
        const std::string smallMessage = CaptureMessage(smallBody);
        const std::string largeMessage = CaptureMessage(largeBody);
        std::ofstream(smallFile, std::ios::binary) << smallMessage;
        std::ofstream(largeFile, std::ios::binary) << largeMessage;
        // The component's own body file holds the body in the engine's code page.
        std::ofstream(largeBodyFile, std::ios::binary) << Korvel::Platform::Utf8ToCp932(largeBody);
        std::printf("message of the many job: %zu bytes; large message: %zu bytes; load %s\n",
                    smallMessage.size(), largeMessage.size(), Korvel::Bench::LoadAverage().c_str());

        SmtpSink sink;
        const uint16_t port = sink.port();
        const std::string portText = std::to_string(port);
        const std::string self = Korvel::Bench::SelfPath();
        const std::string curl = Korvel::Bench::ProgramPath("curl");
        const std::string many = std::to_string(settings.messages);

        // One curl process for every message: its transfers, separated by "next",
        // come from a config file (the command line would be too long).
        const std::string curlConfig = (folder / "many.curlrc").string();
        {
            std::ofstream config(curlConfig);
            for (int i = 0; i < settings.messages; ++i) {
                config << (i == 0 ? "" : "next\n") << "silent\nurl = \"smtp://127.0.0.1:" << port
                       << "\"\nmail-from = \"" << kFrom << "\"\nmail-rcpt = \"" << kTo
                       << "\"\nupload-file = \"" << smallFile << "\"\n";
            }
        }
        const std::string curlEachLoop = "for i in $(seq " + many + "); do " + curl + " -s " +
                                         CurlTransfer(port, smallFile) + " || exit 1; done";

        Row manyInProcess{"many", "korvel, one session, in this process", {}};
        Row manyWithoutQuit{"many", "korvel, one session, QUIT not timed", {}};
        Row manyProcess{"many", "korvel, one session, a process of its own", {}};
        Row manyPython{"many", "python3 smtplib, one session (in its interpreter)", {}};
        Row manyCurlNext{"many", "curl, one process for all (--next)", {}};
        Row manyCurlEach{"many", "curl, one process per message (second row)", {}};
        Row largeDocInput{"large", "korvel, DocInput, in this process", {}};
        Row largeWithoutQuit{"large", "korvel, DocInput, QUIT not timed", {}};
        Row largeBodyFileRow{"large", "korvel, body file, in this process", {}};
        Row largeProcess{"large", "korvel, body file, a process of its own", {}};
        Row largePython{"large", "python3 smtplib (in its interpreter)", {}};
        Row largeCurl{"large", "curl --upload-file, a process", {}};

        for (int r = 0; r < settings.rounds; ++r) {
            double withoutQuit = 0;
            manyInProcess.seconds.push_back(
                SendMany(port, smallBody, settings.messages, &withoutQuit));
            manyWithoutQuit.seconds.push_back(withoutQuit);
            manyProcess.seconds.push_back(
                Korvel::Bench::RunChild({self, "--many", portText, many}).first);
            manyCurlNext.seconds.push_back(
                Korvel::Bench::RunChild({curl, "-q", "-K", curlConfig}).first);
            manyPython.seconds.push_back(PythonSeconds(port, smallFile, settings.messages));
            // A thousand processes a round: three rounds say enough.
            if (r < 3) {
                manyCurlEach.seconds.push_back(Seconds([&] { Shell(curlEachLoop); }));
            }

            largeDocInput.seconds.push_back(SendLarge(port, largeBody, nullptr, &withoutQuit));
            largeWithoutQuit.seconds.push_back(withoutQuit);
            largeBodyFileRow.seconds.push_back(SendLarge(port, {}, &largeBodyFile, nullptr));
            largeProcess.seconds.push_back(
                Korvel::Bench::RunChild({self, "--large", portText, largeBodyFile}).first);
            largeCurl.seconds.push_back(
                Korvel::Bench::RunChild({curl, "-s", "smtp://127.0.0.1:" + portText, "--mail-from",
                                         kFrom, "--mail-rcpt", kTo, "--upload-file", largeFile})
                    .first);
            largePython.seconds.push_back(PythonSeconds(port, largeFile, 1));
        }
        manyCurlNext.yardstickOf = &manyProcess;
        manyCurlEach.yardstickOf = &manyProcess;
        manyPython.yardstickOf = &manyInProcess;
        largeCurl.yardstickOf = &largeProcess;
        largePython.yardstickOf = &largeDocInput;

        std::filesystem::remove_all(folder);
        std::printf("%d rounds; load at the end %s\n", settings.rounds,
                    Korvel::Bench::LoadAverage().c_str());
        Print({manyInProcess, manyWithoutQuit, manyProcess, manyCurlNext, manyCurlEach, manyPython,
               largeDocInput, largeWithoutQuit, largeBodyFileRow, largeProcess, largeCurl,
               largePython});
        return 0;
    } catch (const std::exception& error) {
        std::cerr << "bench_smtp: " << error.what() << "\n";
        return 1;
    }
}
