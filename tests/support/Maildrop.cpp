// Filling a test user's maildrop directly (see Maildrop.h).
#include "support/Maildrop.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <korvel/Pop3.h>
#include <korvel/Smtp.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

namespace Korvel::Test {

namespace {

/// A Maildir file name unique on this host: time, pid, a counter.
std::string UniqueName() {
    static std::atomic<unsigned> counter{0};
    return std::to_string(std::time(nullptr)) + ".M" + std::to_string(counter++) + "P" +
           std::to_string(getpid()) + ".korvel-test";
}

}  // namespace

const MailUser& MaildropUser(std::string_view name) {
    for (std::size_t i = 0; i < MailServers::UserCount(); ++i) {
        if (MailServers::User(i).name == name) {
            return MailServers::User(i);
        }
    }
    std::fprintf(stderr, "no test user %.*s: restart scripts/mail-servers.sh\n",
                 static_cast<int>(name.size()), name.data());
    std::abort();
}

bool DeliverToMaildir(const std::string& maildir, std::string_view message) {
    struct stat owner {};
    if (stat(maildir.c_str(), &owner) != 0) {
        return false;
    }
    const std::string name = UniqueName();
    const std::string temporary = maildir + "/tmp/" + name;
    const int fd = open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0) {
        return false;
    }
    std::size_t written = 0;
    while (written < message.size()) {
        const ssize_t n = write(fd, message.data() + written, message.size() - written);
        if (n <= 0) {
            close(fd);
            unlink(temporary.c_str());
            return false;
        }
        written += static_cast<std::size_t>(n);
    }
    // Dovecot runs as the Maildir's owner and must be able to rename and delete it.
    const bool ok = fchown(fd, owner.st_uid, owner.st_gid) == 0 || getuid() != 0;
    close(fd);
    if (!ok || rename(temporary.c_str(), (maildir + "/new/" + name).c_str()) != 0) {
        unlink(temporary.c_str());
        return false;
    }
    return true;
}

bool DeliverManyToMaildir(const std::string& maildir, std::size_t count,
                          const std::function<std::string(std::size_t)>& message) {
    for (std::size_t k = 0; k < count; ++k) {
        if (!DeliverToMaildir(maildir, message(k))) {
            return false;
        }
    }
    return true;
}

std::string SimpleMessage(const std::string& to, const std::string& subject,
                          const std::string& body) {
    return "From: taro@example.test\r\nTo: " + to + "\r\nSubject: " + subject +
           "\r\nDate: Tue, 5 Mar 2024 14:03:09 +0900\r\n\r\n" + body + "\r\n";
}

bool EmptyMaildropThroughPop3(const MailUser& user) {
    Pop3 pop3;
    pop3.SetShowErrorMessage(tkErrorMessageOff);
    pop3.SetRemoteHost(MailServers::Pop3Host());
    pop3.SetRemotePort(static_cast<int16_t>(MailServers::Pop3Port()));
    pop3.SetReceiveTimeOut(60000);
    pop3.SetUserID(user.name);
    pop3.SetPassword(user.password);
    pop3.SetAuthType(tkAuthPlain);
    if (pop3.Connect() != 0) {
        return false;
    }
    int16_t count = 0;
    int32_t size = 0;
    bool emptied = pop3.Authenticate() == 0 && pop3.Stat(count, size) == 0;
    for (int16_t n = 1; emptied && n <= count; ++n) {
        emptied = pop3.Delete(n) == 0;
    }
    return pop3.Quit() == 0 && emptied;
}

namespace {

/// An Smtp aimed at the real Postfix, sending from User(0) "Taro" to `to`.
void AimAtPostfix(Smtp& smtp, const std::string& to, const std::string& subject,
                  const std::string& body, int32_t timeOut) {
    smtp.SetShowErrorMessage(tkErrorMessageOff);
    smtp.SetRemoteHost(MailServers::SmtpHost());
    smtp.SetRemotePort(static_cast<int16_t>(MailServers::SmtpPort()));
    smtp.SetReceiveTimeOut(timeOut);
    smtp.SetSendTimeOut(timeOut);
    smtp.SetDomainAddress("client.example.test");
    smtp.SetFrom(MailServers::User(0).address);
    smtp.SetFromName("Taro");
    smtp.SetTo(std::vector<std::string>{to});
    smtp.SetSubject(subject);
    smtp.SetDocInput(body);
}

}  // namespace

int SendThroughPostfix(const std::string& to, const std::string& subject, const std::string& body,
                       bool partial) {
    Smtp smtp;
    AimAtPostfix(smtp, to, subject, body, 20000);
    smtp.SetMessagePartial(partial ? tkMsgPartial : tkMsgSingle);
    if (const int16_t connected = smtp.Connect(); connected != 0) {
        return connected;
    }
    const int16_t status = smtp.SendMessage();
    smtp.Quit();
    return status;
}

int SendAttachmentThroughPostfix(const std::string& to, const std::string& header,
                                 const std::string& subject, const std::string& file) {
    Smtp smtp;
    AimAtPostfix(smtp, to, subject, "attached\r\n", 60000);
    smtp.SetHeader(header);
    if (const int16_t connected = smtp.Connect(); connected != 0) {
        return connected;
    }
    smtp.SetDocInType(tkDocInFileName);
    smtp.SetDocInFileName(file);
    int16_t number = 0;
    int16_t status = smtp.SendMultiMessage(number);
    if (status == 0) {
        smtp.SetDocInType(tkDocInProperty);
        status = smtp.SendMessage();
    }
    smtp.Quit();
    return status;
}

}  // namespace Korvel::Test
