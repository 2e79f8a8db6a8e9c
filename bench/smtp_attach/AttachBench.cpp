// A 20 MB attachment sent end to end with the Smtp component (file read, Base64,
// DATA on the wire) beside curl uploading the same message, already encoded, to
// the same accept-everything sink on loopback; and the component's peak memory
// beside the size of the encoded message.
//
//   bench_smtp_attach [--rounds N] [--megabytes N] [--tls]
//
// With --tls both send over implicit TLS (port 465 style) to the same sink with
// TLS on: the component with Security tkSecurityTlsOnConnect and the sink's
// certificate as TlsCAFile, curl with smtps:// --ssl-reqd --cacert; the
// certificate (EC P-256, for 127.0.0.1) is made with the openssl command.
//
// The message the component composes is captured once from the sink and written
// to a file for curl, so both send the same bytes. Times are wall-clock medians:
// the component's from Connect to the end of Quit inside this process (adding the
// part included), and once more as a process of its own, started and ended like
// curl's. Peak memory is the growth of the resident high-water mark (VmHWM) of a
// process of its own from before Connect to after Quit.
#include <korvel/Smtp.h>

#include <sys/wait.h>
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
#include "support/ScriptedServer.h"
#include "support/SmtpSink.h"
#include "support/TestData.h"

namespace {

using Korvel::Bench::Clock;
using Korvel::Bench::Median;
using Korvel::Bench::RunChild;
using Korvel::Bench::Seconds;
using Korvel::Test::SmtpSink;

const char* const kFrom = "taro@example.test";
const char* const kTo = "hanako@example.test";

struct Settings {
    int rounds = 7;
    int megabytes = 20;
    bool tls = false;
};

void Check(int16_t status, const char* what) {
    if (status != 0) {
        throw std::runtime_error(std::string(what) + " returned " + std::to_string(status));
    }
}

/// One session: connect, add the file as an attachment, send, quit. `beforeQuit`,
/// when given, receives the time at which the message was accepted.
void SendWithAttachment(uint16_t port, const std::string& file,
                        Clock::time_point* beforeQuit = nullptr, const std::string& caFile = {}) {
    Korvel::Smtp smtp;
    if (!caFile.empty()) {
        smtp.SetSecurity(Korvel::tkSecurityTlsOnConnect);
        smtp.SetTlsCAFile(caFile);
    }
    smtp.SetShowErrorMessage(Korvel::tkErrorMessageOff);
    smtp.SetRemoteHost("127.0.0.1");
    smtp.SetRemotePort(static_cast<int16_t>(port));
    smtp.SetReceiveTimeOut(30000);
    smtp.SetDomainAddress("client.example.test");
    smtp.SetFrom(kFrom);
    smtp.SetTo(std::vector<std::string>{kTo});
    smtp.SetSubject("archive");
    smtp.SetDocInput("The archive is attached.");
    Check(smtp.Connect(), "Connect");
    smtp.SetDocInType(Korvel::tkDocInFileName);
    smtp.SetDocInFileName(file);
    int16_t number = 0;
    Check(smtp.SendMultiMessage(number), "SendMultiMessage");
    smtp.SetDocInType(Korvel::tkDocInProperty);
    Check(smtp.SendMessage(), "SendMessage");
    if (beforeQuit != nullptr) {
        *beforeQuit = Clock::now();
    }
    smtp.Quit();
}

/// The resident high-water mark of this process in KiB (VmHWM).
long HighWaterKiB() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmHWM:", 0) == 0) {
            return std::atol(line.c_str() + 6);
        }
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    // Child mode "--send PORT FILE [CAFILE]": sends once (over implicit TLS with a
    // CA file) and prints the growth of the resident high-water mark in KiB.
    if (argc >= 4 && std::string(argv[1]) == "--send") {
        try {
            const long before = HighWaterKiB();
            SendWithAttachment(static_cast<uint16_t>(std::atoi(argv[2])), argv[3], nullptr,
                               argc >= 5 ? argv[4] : "");
            std::printf("%ld\n", HighWaterKiB() - before);
            return 0;
        } catch (const std::exception& error) {
            std::cerr << "bench_smtp_attach child: " << error.what() << "\n";
            return 1;
        }
    }
    Settings settings;
    for (int i = 1; i < argc; ++i) {
        const std::string option = argv[i];
        if (option == "--tls") {
            settings.tls = true;
            continue;
        }
        const int value = i + 1 < argc ? std::atoi(argv[++i]) : 0;
        if (option == "--rounds") {
            settings.rounds = std::max(1, value);
        } else if (option == "--megabytes") {
            settings.megabytes = std::max(1, value);
        }
    }
    try {
        const std::filesystem::path folder = std::filesystem::temp_directory_path() /
                                             ("korvel-attach-bench-" + std::to_string(::getpid()));
        std::filesystem::create_directories(folder);
        const std::string file = (folder / "archive.bin").string();
        const std::string messageFile = (folder / "message.eml").string();
        std::ofstream(file, std::ios::binary) << Korvel::Test::RandomBytes(
            static_cast<size_t>(settings.megabytes) * 1024 * 1024, 0x4b6f7276);

        size_t messageBytes = 0;
        {
            SmtpSink capture({.keepMessages = true});
            SendWithAttachment(capture.port(), file);
            const std::string message = Korvel::Test::UnstuffDots(capture.messages().at(0));
            messageBytes = message.size();
            std::ofstream(messageFile, std::ios::binary) << message;
        }

        Korvel::Test::SmtpSinkOptions sinkOptions;
        std::string caFile;
        if (settings.tls) {
            caFile = (folder / "sink.pem").string();
            sinkOptions.tlsCertFile = caFile;
            sinkOptions.tlsKeyFile = (folder / "sink.key").string();
            const std::string make =
                "openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -days 1 "
                "-subj /CN=127.0.0.1 -addext subjectAltName=IP:127.0.0.1 -keyout '" +
                sinkOptions.tlsKeyFile + "' -out '" + caFile + "' 2>/dev/null";
            if (std::system(make.c_str()) != 0) {  // NOLINT(cert-env33-c): fixed command
                throw std::runtime_error("openssl could not make the sink's certificate");
            }
        }
        SmtpSink sink(sinkOptions);
        const std::string port = std::to_string(sink.port());
        const std::string self = Korvel::Bench::SelfPath();
        const std::string curl = Korvel::Bench::ProgramPath("curl");
        std::vector<std::string> curlArgs = {curl,
                                             "-s",
                                             "smtp://127.0.0.1:" + port,
                                             "--mail-from",
                                             kFrom,
                                             "--mail-rcpt",
                                             kTo,
                                             "--upload-file",
                                             messageFile};
        std::vector<std::string> childArgs = {self, "--send", port, file};
        if (settings.tls) {
            curlArgs[2] = "smtps://127.0.0.1:" + port;
            curlArgs.insert(curlArgs.end(), {"--ssl-reqd", "--cacert", caFile});
            childArgs.push_back(caFile);
        }

        std::vector<double> inProcess;
        std::vector<double> withoutQuit;
        std::vector<double> asProcess;
        std::vector<double> curlTimes;
        long peakKiB = 0;
        for (int r = 0; r < settings.rounds; ++r) {
            Clock::time_point accepted;
            const auto start = Clock::now();
            inProcess.push_back(
                Seconds([&] { SendWithAttachment(sink.port(), file, &accepted, caFile); }));
            withoutQuit.push_back(std::chrono::duration<double>(accepted - start).count());
            const auto [sendTime, growth] = RunChild(childArgs);
            asProcess.push_back(sendTime);
            peakKiB = std::max(peakKiB, std::atol(growth.c_str()));
            curlTimes.push_back(RunChild(curlArgs).first);
        }
        std::filesystem::remove_all(folder);

        const double curlMedian = Median(curlTimes);
        const double encodedMiB = static_cast<double>(messageBytes) / (1024.0 * 1024.0);
        const double peakMiB = static_cast<double>(peakKiB) / 1024.0;
        std::printf("attachment %d MiB; message as sent %zu bytes (%.1f MiB); %d rounds%s\n",
                    settings.megabytes, messageBytes, encodedMiB, settings.rounds,
                    settings.tls ? "; implicit TLS (curl --ssl-reqd)" : "");
        std::printf("%-52s %10s %8s\n", "client", "median s", "/ curl");
        const auto row = [curlMedian](const char* client, double seconds) {
            std::printf("%-52s %10.4f %8.2f\n", client, seconds, seconds / curlMedian);
        };
        row("korvel, in this process (Connect..Quit)", Median(inProcess));
        row("korvel, in this process, QUIT not timed", Median(withoutQuit));
        row("korvel, a process of its own", Median(asProcess));
        row("curl --upload-file (pre-encoded message)", curlMedian);
        std::printf("peak memory of the send: %.1f MiB = %.2f x the encoded message\n", peakMiB,
                    peakMiB / encodedMiB);
        std::printf("load at the end %s\n", Korvel::Bench::LoadAverage().c_str());
        // The headline pairs two processes; the in-process rows show what start-up costs.
        Korvel::Bench::PrintRatio("smtp_attach",
                                  "korvel, a process of its own vs curl --upload-file", asProcess,
                                  curlTimes);
        Korvel::Bench::PrintRatio("smtp_attach", "korvel, in this process vs curl --upload-file",
                                  inProcess, curlTimes);
        return 0;
    } catch (const std::exception& error) {
        std::cerr << "bench_smtp_attach: " << error.what() << "\n";
        return 1;
    }
}
