// Listing speed of the Pop3 component beside Python's poplib, against the real
// Dovecot of scripts/mail-servers.sh.
//
//   bench_pop3_list [--sizes 2500,5000,10000] [--rounds 5]
//
// The maildrop of the test user "pop3bench" is filled straight into its Maildir
// with messages of a typical header (two Received fields, From, To, Subject as an
// ISO-2022-JP encoded word, Date, Message-ID; every other one with a MIME
// header) and a short body, up to each size in turn. For each size, after one
// session that lets Dovecot index the maildrop:
//   korvel string   Connect, Authenticate, ListMail(items), Quit
//   korvel table    Connect, Authenticate, ListMail(data set), Quit
//   poplib          POP3(), user/pass_, list(), top(n, 0) for every n, quit()
//                   (timed inside the interpreter, its start-up not counted)
// Both clients ask for each message's header once (the component sends
// "TOP n 1", poplib "TOP n 0") in one session. The three runs take turns, --rounds
// times, so that a change in the machine's load meets all of them; the table gives
// the median wall time, the
// ratio poplib / korvel (above 1: the component is faster), and the component's
// peak heap growth during the listing, so that linear growth in time and memory
// can be read off the rows.
#include <korvel/DataSet.h>
#include <korvel/Pop3.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <new>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "../common/BenchCommon.h"
#include "support/MailServers.h"
#include "support/Maildrop.h"

// ---- Heap accounting: the bytes live and their peak, for the memory column. ----

namespace {
std::atomic<long long> g_live{0};
std::atomic<long long> g_peak{0};

void Count(long long delta) {
    const long long now = g_live.fetch_add(delta) + delta;
    long long peak = g_peak.load();
    while (now > peak && !g_peak.compare_exchange_weak(peak, now)) {
    }
}
}  // namespace

void* operator new(std::size_t size) {
    auto* block = static_cast<std::size_t*>(std::malloc(size + sizeof(std::max_align_t)));
    if (block == nullptr) {
        throw std::bad_alloc();
    }
    *block = size;
    Count(static_cast<long long>(size));
    return reinterpret_cast<char*>(block) + sizeof(std::max_align_t);
}
void operator delete(void* p) noexcept {
    if (p == nullptr) {
        return;
    }
    auto* block = reinterpret_cast<std::size_t*>(static_cast<char*>(p) - sizeof(std::max_align_t));
    Count(-static_cast<long long>(*block));
    std::free(block);
}
void operator delete(void* p, std::size_t) noexcept {
    operator delete(p);
}

namespace {

using Clock = std::chrono::steady_clock;
using Korvel::Test::MailServers;
using Korvel::Test::MailUser;

constexpr const char* kFormat = "%Subject/40 %From/24 %Date/16";

std::string Message(std::size_t k, const std::string& to) {
    // "会議の件" as an ISO-2022-JP encoded word, numbered.
    std::string m =
        "Received: from client.example.test by mail.example.test; Tue, 5 Mar 2024\r\n"
        "Received: from localhost by client.example.test; Tue, 5 Mar 2024\r\n"
        "From: Taro <taro@example.test>\r\nTo: " +
        to + "\r\nSubject: =?ISO-2022-JP?B?GyRCMnE1RCRON28bKEI=?= " + std::to_string(k) +
        "\r\nDate: Tue, 5 Mar 2024 14:03:09 +0900\r\nMessage-ID: <" + std::to_string(k) +
        "@client.example.test>\r\n";
    if (k % 2 == 0) {
        m += "Mime-Version: 1.0\r\nContent-Type: text/plain; charset=ISO-2022-JP\r\n";
    }
    return m + "\r\nbody line one\r\nbody line two\r\n";
}

struct Measure {
    double seconds = 0;
    long long peakBytes = 0;
    std::size_t entries = 0;
};

void Aim(Korvel::Pop3& pop3, const MailUser& user) {
    pop3.SetShowErrorMessage(Korvel::tkErrorMessageOff);
    pop3.SetRemoteHost(MailServers::Pop3Host());
    pop3.SetRemotePort(static_cast<int16_t>(MailServers::Pop3Port()));
    pop3.SetReceiveTimeOut(60000);
    pop3.SetUserID(user.name);
    pop3.SetPassword(user.password);
    pop3.SetListMailFormat(kFormat);
}

Measure RunKorvel(const MailUser& user, bool table) {
    Korvel::Pop3 pop3;
    Aim(pop3, user);
    const long long before = g_live.load();
    g_peak.store(before);
    Measure m;
    const auto start = Clock::now();
    if (pop3.Connect() != 0 || pop3.Authenticate() != 0) {
        throw std::runtime_error("login failed: " + pop3.LastErrorText());
    }
    if (table) {
        std::shared_ptr<Korvel::DataSet> ds;
        if (pop3.ListMail(ds) != 0) {
            throw std::runtime_error("ListMail (table) failed");
        }
        m.entries = ds->Tables().front()->Rows().size();
    } else {
        Korvel::OptionalList items;
        if (pop3.ListMail(items) != 0) {
            throw std::runtime_error("ListMail failed");
        }
        m.entries = items->size();
    }
    pop3.Quit();
    m.seconds = std::chrono::duration<double>(Clock::now() - start).count();
    m.peakBytes = g_peak.load() - before;
    return m;
}

Measure RunPoplib(const MailUser& user) {
    const std::string script =
        "import poplib,sys,time\n"
        "t=time.monotonic()\n"
        "p=poplib.POP3(sys.argv[1],int(sys.argv[2]),timeout=60)\n"
        "p.user(sys.argv[3]); p.pass_(sys.argv[4])\n"
        "r,lines,o=p.list()\n"
        "n=0\n"
        "for l in lines:\n"
        "    p.top(int(l.split()[0]),0); n+=1\n"
        "p.quit()\n"
        "print(time.monotonic()-t, n)\n";
    setenv("KORVEL_BENCH_SCRIPT", script.c_str(), 1);
    setenv("KORVEL_BENCH_PASS", user.password.c_str(), 1);
    const std::string command = "python3 -c \"$KORVEL_BENCH_SCRIPT\" " + MailServers::Pop3Host() +
                                " " + std::to_string(MailServers::Pop3Port()) + " " + user.name +
                                " \"$KORVEL_BENCH_PASS\"";
    std::FILE* pipe = ::popen(command.c_str(), "r");
    if (pipe == nullptr) {
        throw std::runtime_error("cannot run python3");
    }
    char line[256] = {};
    const bool read = std::fgets(line, sizeof line, pipe) != nullptr;
    if (::pclose(pipe) != 0 || !read) {
        throw std::runtime_error("python3 poplib run failed");
    }
    Measure m;
    std::istringstream(line) >> m.seconds >> m.entries;
    return m;
}

/// The run of median time (its peak heap with it).
Measure Median(std::vector<Measure> runs) {
    std::sort(runs.begin(), runs.end(),
              [](const Measure& a, const Measure& b) { return a.seconds < b.seconds; });
    return runs[runs.size() / 2];
}

std::vector<std::size_t> ParseSizes(const std::string& text) {
    std::vector<std::size_t> sizes;
    std::stringstream in(text);
    std::string item;
    while (std::getline(in, item, ',')) {
        sizes.push_back(std::stoul(item));
    }
    std::sort(sizes.begin(), sizes.end());
    return sizes;
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::size_t> sizes = {2500, 5000, 10000};
    int rounds = 5;
    for (int i = 1; i + 1 < argc; i += 2) {
        if (std::string(argv[i]) == "--sizes") {
            sizes = ParseSizes(argv[i + 1]);
        } else if (std::string(argv[i]) == "--rounds") {
            rounds = std::max(1, std::atoi(argv[i + 1]));
        }
    }
    if (!MailServers::Available()) {
        std::cerr << "bench_pop3_list: " << MailServers::Problem() << "\n";
        return 2;
    }
    const MailUser& user = Korvel::Test::MaildropUser("pop3bench");
    try {
        if (!Korvel::Test::ClearMaildir(user.maildir)) {
            throw std::runtime_error("cannot empty " + user.maildir);
        }
        std::size_t present = 0;
        std::printf("%-8s %-14s %10s %12s %13s %14s %10s\n", "messages", "client", "seconds",
                    "poplib/korvel", "(rounds)", "peak heap", "per msg");
        for (const std::size_t size : sizes) {
            for (; present < size; ++present) {
                if (!Korvel::Test::DeliverToMaildir(user.maildir,
                                                    Message(present + 1, user.address))) {
                    throw std::runtime_error("cannot write into " + user.maildir);
                }
            }
            // One session lets Dovecot index the new files before anything is timed.
            RunKorvel(user, false);
            const std::string loadBefore = Korvel::Bench::LoadAverage();
            std::vector<Measure> itemRuns;
            std::vector<Measure> rowRuns;
            std::vector<Measure> poplibRuns;
            for (int round = 0; round < rounds; ++round) {
                itemRuns.push_back(RunKorvel(user, false));
                rowRuns.push_back(RunKorvel(user, true));
                poplibRuns.push_back(RunPoplib(user));
            }
            const Measure items = Median(itemRuns);
            const Measure rows = Median(rowRuns);
            const Measure poplib = Median(poplibRuns);
            if (items.entries != size || rows.entries != size || poplib.entries != size) {
                throw std::runtime_error("a client listed the wrong number of messages");
            }
            auto secondsOf = [](const std::vector<Measure>& runs) {
                std::vector<double> seconds;
                for (const Measure& m : runs) {
                    seconds.push_back(m.seconds);
                }
                return seconds;
            };
            auto row = [&](const char* client, const Measure& m, const std::vector<Measure>& runs) {
                const auto spread = Korvel::Bench::SpreadOf(secondsOf(runs), secondsOf(poplibRuns));
                std::printf("%-8zu %-14s %10.3f %12.2f  (%.2f-%.2f) %12.1f KB %7.1f us\n", size,
                            client, m.seconds, spread.median, spread.lowest, spread.highest,
                            static_cast<double>(m.peakBytes) / 1024.0,
                            m.seconds * 1e6 / static_cast<double>(size));
            };
            row("korvel string", items, itemRuns);
            row("korvel table", rows, rowRuns);
            row("python poplib", poplib, poplibRuns);
            std::printf("load during %zu messages: before %s, after %s\n", size, loadBefore.c_str(),
                        Korvel::Bench::LoadAverage().c_str());
        }
        Korvel::Test::ClearMaildir(user.maildir);
    } catch (const std::exception& e) {
        std::cerr << "bench_pop3_list: " << e.what() << "\n";
        return 1;
    }
    return 0;
}
