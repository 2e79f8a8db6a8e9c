// Sending speed of the Smtp component beside curl and Python's smtplib.
//
//   bench_smtp [--rounds N] [--messages N] [--large-mb N]
//
// Every client sends the same bytes to the same accept-everything sink on
// loopback: the message the component composes (Japanese subject, sender name
// and body, converted to ISO-2022-JP) is captured once from the sink and written
// to a file for the others. Two jobs:
//   many   N messages of about 4 KB in one session (curl: one process per message,
//          and one process with --next for all of them)
//   large  one message with a body of about 10 MB (the component from DocInput
//          and from a Shift-JIS body file)
// Each job runs --rounds times; the table shows the median wall time and each
// peer's time divided by the component's (above 1: the component is faster).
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
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/CodePage.h"
#include "support/ScriptedServer.h"
#include "support/SmtpSink.h"

namespace {

using Clock = std::chrono::steady_clock;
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

double Seconds(const std::function<void()>& run) {
    const auto start = Clock::now();
    run();
    return std::chrono::duration<double>(Clock::now() - start).count();
}

double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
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

struct Row {
    std::string job;
    std::string client;
    double seconds;
};

void Print(const std::vector<Row>& rows) {
    std::map<std::string, double> component;
    for (const Row& row : rows) {
        if (row.client.rfind("korvel", 0) == 0 && component.count(row.job) == 0) {
            component[row.job] = row.seconds;
        }
    }
    std::printf("%-6s %-40s %12s %10s\n", "job", "client", "median s", "peer/korvel");
    for (const Row& row : rows) {
        std::printf("%-6s %-40s %12.4f %10.2f\n", row.job.c_str(), row.client.c_str(), row.seconds,
                    row.seconds / component[row.job]);
    }
}

}  // namespace

int main(int argc, char** argv) {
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
        const std::string smallBody = MakeBody(4860);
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
        std::printf("message of the many job: %zu bytes; large message: %zu bytes\n",
                    smallMessage.size(), largeMessage.size());

        SmtpSink sink;
        const uint16_t port = sink.port();
        std::vector<Row> rows;
        std::vector<double> times;
        const std::string many = std::to_string(settings.messages);

        // The component's rows: the whole session, and up to the last message's
        // reply (without QUIT), which shows what QUIT itself costs.
        std::vector<double> withoutQuit;
        for (int r = 0; r < settings.rounds; ++r) {
            Korvel::Smtp smtp;
            Configure(smtp, port);
            smtp.SetDocInput(smallBody);
            const auto start = Clock::now();
            Check(smtp.Connect(), "Connect");
            for (int i = 0; i < settings.messages; ++i) {
                Check(smtp.SendMessage(), "SendMessage");
            }
            withoutQuit.push_back(std::chrono::duration<double>(Clock::now() - start).count());
            smtp.Quit();
            times.push_back(std::chrono::duration<double>(Clock::now() - start).count());
        }
        rows.push_back({"many", "korvel (one session)", Median(times)});
        rows.push_back({"many", "korvel (one session, QUIT not timed)", Median(withoutQuit)});

        times.clear();
        for (int r = 0; r < settings.rounds; ++r) {
            times.push_back(PythonSeconds(port, smallFile, settings.messages));
        }
        rows.push_back({"many", "python3 smtplib (one session)", Median(times)});

        times.clear();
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
        for (int r = 0; r < settings.rounds; ++r) {
            times.push_back(Seconds([&] { Shell("curl -q -K " + curlConfig); }));
        }
        rows.push_back({"many", "curl (one process, --next)", Median(times)});

        times.clear();
        const std::string loop = "for i in $(seq " + many + "); do curl -s " +
                                 CurlTransfer(port, smallFile) + " || exit 1; done";
        for (int r = 0; r < std::min(settings.rounds, 3); ++r) {
            times.push_back(Seconds([&] { Shell(loop); }));
        }
        rows.push_back({"many", "curl (one process per message)", Median(times)});

        times.clear();
        withoutQuit.clear();
        std::vector<double> fileTimes;
        for (int r = 0; r < settings.rounds; ++r) {
            Korvel::Smtp smtp;
            Configure(smtp, port);
            smtp.SetDocInput(largeBody);
            const auto start = Clock::now();
            Check(smtp.Connect(), "Connect");
            Check(smtp.SendMessage(), "SendMessage");
            withoutQuit.push_back(std::chrono::duration<double>(Clock::now() - start).count());
            smtp.Quit();
            times.push_back(std::chrono::duration<double>(Clock::now() - start).count());
            Korvel::Smtp fromFile;
            Configure(fromFile, port);
            fromFile.SetDocInType(Korvel::tkDocInFileName);
            fromFile.SetDocInFileName(largeBodyFile);
            fileTimes.push_back(Seconds([&] {
                Check(fromFile.Connect(), "Connect");
                Check(fromFile.SendMessage(), "SendMessage");
                fromFile.Quit();
            }));
        }
        rows.push_back({"large", "korvel (DocInput)", Median(times)});
        rows.push_back({"large", "korvel (DocInput, QUIT not timed)", Median(withoutQuit)});
        rows.push_back({"large", "korvel (body file)", Median(fileTimes)});

        times.clear();
        for (int r = 0; r < settings.rounds; ++r) {
            times.push_back(PythonSeconds(port, largeFile, 1));
        }
        rows.push_back({"large", "python3 smtplib", Median(times)});

        times.clear();
        const std::string curlLarge = "curl -s " + CurlTransfer(port, largeFile);
        for (int r = 0; r < settings.rounds; ++r) {
            times.push_back(Seconds([&] { Shell(curlLarge); }));
        }
        rows.push_back({"large", "curl", Median(times)});

        std::filesystem::remove_all(folder);
        Print(rows);
        return 0;
    } catch (const std::exception& error) {
        std::cerr << "bench_smtp: " << error.what() << "\n";
        return 1;
    }
}
