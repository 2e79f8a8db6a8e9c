// What a mail program does with a large mailbox, against the real Dovecot of
// scripts/mail-servers.sh: each client a process of its own doing the whole
// session (connect, log in, select, the work, log out), beside Python's imaplib
// doing the same work:
//
// - the newest 20 of 100,000 messages listed: ListNewestMails(20) (entries
//   formatted, flags, by UID) beside imaplib fetching the same items of the last
//   20 sequence numbers that its SELECT's EXISTS gives;
// - a resync of 100,000 messages of which another session changed 10 since the
//   client's last HIGHESTMODSEQ: FetchChangedSince (CONDSTORE) beside imaplib
//   sending the same "FETCH 1:* (FLAGS) (CHANGEDSINCE n)"; and, for scale, the
//   resync without CONDSTORE, every message's flags ("FETCH 1:* (FLAGS)");
// - for scale, ListMail of every message.
//
//   bench_imap_sync [--rounds N] [--messages N]
//
// The mailbox is filled straight into its Maildir folder (Dovecot indexes it at
// the first SELECT, done before timing) and deleted at the end. Times are
// wall-clock medians of the rounds with the lowest and highest, and the load
// average before and after; ratios are imaplib's time over korvel's (above 1:
// korvel is faster).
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

#include "support/MailServers.h"
#include "support/Maildrop.h"

namespace {

using Clock = std::chrono::steady_clock;
using Korvel::Test::MailServers;

constexpr int32_t kNewest = 20;
constexpr int kChanged = 10;

struct Settings {
    int rounds = 5;
    std::size_t messages = 100000;
};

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
        throw std::runtime_error("child " + argv[0] + " " + (argv.size() > 1 ? argv[1] : "") +
                                 " failed");
    }
    return std::chrono::duration<double>(Clock::now() - start).count();
}

const Korvel::Test::MailUser& BenchUser() {
    return MailServers::User(0);
}

/// A component logged in and with `mailbox` selected (CONDSTORE asked for).
void Open(Korvel::Imap4& imap, const std::string& mailbox) {
    imap.SetRemoteHost(MailServers::ImapHost());
    imap.SetRemotePort(static_cast<int16_t>(MailServers::ImapPort()));
    imap.SetUserID(BenchUser().name);
    imap.SetPassword(BenchUser().password);
    imap.SetShowErrorMessage(Korvel::tkErrorMessageOff);
    imap.SetReceiveTimeOut(120000);
    imap.SetCondStore(true);
    if (imap.Connect() != 0 || imap.LogIn() != 0) {
        throw std::runtime_error("cannot log in to the IMAP server");
    }
    imap.SetMailBoxName(mailbox);
    if (!mailbox.empty() && imap.SelectMailBox() != 0) {
        throw std::runtime_error("cannot select " + mailbox);
    }
}

// ---- The child processes ---------------------------------------------------------

int NewestChild(const std::string& mailbox) {
    Korvel::Imap4 imap;
    Open(imap, mailbox);
    imap.SetUseUid(true);
    imap.SetListMailFormat("%Date:/20 %From:/30 %Subject:/40");
    int32_t count = 0;
    Korvel::Imap4::OptionalList entries;
    Korvel::Imap4::OptionalNumbers flags;
    const int16_t status = imap.ListNewestMails(kNewest, count, entries, flags);
    imap.LogOut();
    return status == 0 && count == kNewest ? 0 : 1;
}

int WholeListChild(const std::string& mailbox, const std::string& expected) {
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

int ChangedChild(const std::string& mailbox, const std::string& modseq) {
    Korvel::Imap4 imap;
    Open(imap, mailbox);
    imap.SetUseUid(true);
    Korvel::Imap4::OptionalNumbers numbers;
    Korvel::Imap4::OptionalNumbers flags;
    int32_t count = 0;
    const int16_t status =
        imap.FetchChangedSince(std::strtoll(modseq.c_str(), nullptr, 10), numbers, flags, count);
    imap.LogOut();
    return status == 0 && count == kChanged ? 0 : 1;
}

int AllFlagsChild(const std::string& mailbox) {
    Korvel::Imap4 imap;
    Open(imap, mailbox);
    imap.SetUseUid(true);
    const int16_t status = imap.FetchMail("1:*", "(FLAGS)");
    imap.LogOut();
    return status == 0 ? 0 : 1;
}

// ---- The peer ---------------------------------------------------------------------

std::string PythonLogin() {
    return "import imaplib,sys\n"
           "imaplib._MAXLINE=1<<30\n"
           "m=imaplib.IMAP4('" +
           MailServers::ImapHost() + "'," + std::to_string(MailServers::ImapPort()) +
           ")\n"
           "m.login(sys.argv[1],sys.argv[2])\n"
           "t,d=m.select(sys.argv[3])\n"
           "n=int(d[0])\n";
}

double ImaplibNewest(const std::string& mailbox) {
    // by sequence number, as ListNewestMails does, with the UID of each
    const std::string script = PythonLogin() + "t,d=m.fetch('%d:%d'%(max(1,n-" +
                               std::to_string(kNewest - 1) +
                               "),n),'(UID FLAGS BODY.PEEK[HEADER.FIELDS.NOT (RECEIVED)])')\n"
                               "k=sum(1 for x in d if isinstance(x,tuple))\n"
                               "m.logout()\n"
                               "sys.exit(0 if k==" +
                               std::to_string(kNewest) + " else 1)\n";
    return RunChild(
        {"/usr/bin/python3", "-c", script, BenchUser().name, BenchUser().password, mailbox});
}

double ImaplibChanged(const std::string& mailbox, const std::string& modseq) {
    const std::string script = PythonLogin() +
                               "t,d=m.uid('FETCH','1:*','(FLAGS) (CHANGEDSINCE '+sys.argv[4]+')')\n"
                               "k=sum(1 for x in d if x)\n"
                               "m.logout()\n"
                               "sys.exit(0 if k==" +
                               std::to_string(kChanged) + " else 1)\n";
    return RunChild({"/usr/bin/python3", "-c", script, BenchUser().name, BenchUser().password,
                     mailbox, modseq});
}

// ---- Set-up and report --------------------------------------------------------------

std::string Message(std::size_t i) {
    return "Date: Thu, 24 Dec 2026 10:00:00 +0900\r\nFrom: sender" + std::to_string(i) +
           "@example.test\r\nTo: taro@example.test\r\n"
           "Subject: =?ISO-2022-JP?B?GyRCMnE1RBsoQg==?= number " +
           std::to_string(i) + "\r\nMessage-ID: <" + std::to_string(i) + "@bench>\r\n\r\nbody\r\n";
}

std::string Load() {
    std::ifstream in("/proc/loadavg");
    std::string one, five, fifteen;
    in >> one >> five >> fifteen;
    return one + " " + five + " " + fifteen;
}

struct Timing {
    double median = 0;
    double lowest = 0;
    double highest = 0;
};

Timing Summary(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return {values[values.size() / 2], values.front(), values.back()};
}

void PrintRow(const std::string& label, const Timing& t, const Timing& reference) {
    std::printf("  %-58s %7.3f s (%.3f-%.3f)  imaplib/this %5.2fx\n", label.c_str(), t.median,
                t.lowest, t.highest, reference.median / t.median);
}

int RunBenchmark(const Settings& settings) {
    if (!MailServers::Available()) {
        std::cerr << "bench_imap_sync: " << MailServers::Problem() << "\n";
        return 2;
    }
    const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
    const std::string box = "bench-sync-" + std::to_string(::getpid());

    Korvel::Imap4 setup;
    Open(setup, "");
    if (setup.CreateMailBox(box) != 0) {
        throw std::runtime_error("cannot create " + box);
    }
    const auto filling = Clock::now();
    if (!Korvel::Test::DeliverManyToMaildir(BenchUser().maildir + "/." + box, settings.messages,
                                            Message)) {
        throw std::runtime_error("cannot fill " + box);
    }
    setup.SetMailBoxName(box);
    if (setup.SelectMailBox() != 0 ||
        setup.NumOfMails() != static_cast<int32_t>(settings.messages)) {
        throw std::runtime_error("the filled mailbox does not hold every message");
    }
    std::printf("filled %zu messages and indexed them in %.1f s\n", settings.messages,
                std::chrono::duration<double>(Clock::now() - filling).count());
    // the resync's starting point, then another session's ten changes
    const std::string modseq = std::to_string(setup.HighestModSeq());
    for (int k = 0; k < kChanged; ++k) {
        const std::size_t number = 1 + k * (settings.messages / kChanged);
        if (setup.Store(std::to_string(number), "+FLAGS (\\Flagged)") != 0) {
            throw std::runtime_error("cannot flag message " + std::to_string(number));
        }
    }

    const std::string before = Load();
    std::vector<double> newest, newestPeer, changed, changedPeer, allFlags, whole;
    for (int round = 0; round < settings.rounds; ++round) {
        newest.push_back(RunChild({self, "--newest", box}));
        newestPeer.push_back(ImaplibNewest(box));
        changed.push_back(RunChild({self, "--changed", box, modseq}));
        changedPeer.push_back(ImaplibChanged(box, modseq));
        allFlags.push_back(RunChild({self, "--all-flags", box}));
        whole.push_back(RunChild({self, "--whole-list", box, std::to_string(settings.messages)}));
    }
    const std::string after = Load();

    std::printf("\n%zu messages, %d rounds, load %s before, %s after\n", settings.messages,
                settings.rounds, before.c_str(), after.c_str());
    const Timing newestReference = Summary(newestPeer);
    std::printf("\nThe newest %d messages\n", kNewest);
    PrintRow("korvel ListNewestMails (entries formatted, flags, UIDs)", Summary(newest),
             newestReference);
    PrintRow("python3 imaplib fetch of the same items", newestReference, newestReference);
    PrintRow("korvel ListMail of every message (for scale)", Summary(whole), newestReference);
    const Timing changedReference = Summary(changedPeer);
    std::printf("\nResync with %d changed (CONDSTORE)\n", kChanged);
    PrintRow("korvel FetchChangedSince", Summary(changed), changedReference);
    PrintRow("python3 imaplib UID FETCH 1:* (FLAGS) (CHANGEDSINCE n)", changedReference,
             changedReference);
    PrintRow("korvel FetchMail 1:* (FLAGS), every message (no CONDSTORE)", Summary(allFlags),
             changedReference);

    setup.CloseMailBox();
    setup.DeleteMailBox(box);
    setup.LogOut();
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    try {
        const std::vector<std::string> args(argv + 1, argv + argc);
        if (args.size() == 2 && args[0] == "--newest") {
            return NewestChild(args[1]);
        }
        if (args.size() == 3 && args[0] == "--changed") {
            return ChangedChild(args[1], args[2]);
        }
        if (args.size() == 3 && args[0] == "--whole-list") {
            return WholeListChild(args[1], args[2]);
        }
        if (args.size() == 2 && args[0] == "--all-flags") {
            return AllFlagsChild(args[1]);
        }
        Settings settings;
        for (std::size_t i = 0; i + 1 < args.size(); i += 2) {
            if (args[i] == "--rounds") {
                settings.rounds = std::max(1, std::atoi(args[i + 1].c_str()));
            } else if (args[i] == "--messages") {
                settings.messages =
                    std::max<std::size_t>(kNewest, std::strtoull(args[i + 1].c_str(), nullptr, 10));
            }
        }
        return RunBenchmark(settings);
    } catch (const std::exception& error) {
        std::cerr << "bench_imap_sync: " << error.what() << "\n";
        return 1;
    }
}
