// examples/smtp_send.cpp: one Japanese message through the submission port, with
// AUTH LOGIN. `smtp_send [HOST PORT]` (default: scripts/mail-servers.sh's server).
#include <korvel/Smtp.h>

#include <cstdio>
#include <string>
#include <vector>

int main(int argc, char** argv) {
    Korvel::Smtp smtp;
    smtp.SetRemoteHost(argc > 2 ? argv[1] : "127.0.0.1");
    smtp.SetRemotePort(argc > 2 ? static_cast<int16_t>(std::stoi(argv[2])) : 10587);
    smtp.SetDomainAddress("client.example.test");
    smtp.SetSmtpAuthType(Korvel::tkSmtpAuthLogin);
    // LOGIN hands over the password itself, so it runs only under TLS unless allowed:
    // here the server is the local test server on loopback.
    smtp.SetAllowClearTextAuth(true);
    smtp.SetUserID("taro");
    smtp.SetPassword("taro-pass");
    smtp.SetFrom("taro@example.test");
    smtp.SetFromName("山田太郎");
    smtp.SetTo(std::vector<std::string>{"hanako@example.test"});
    smtp.SetSubject("会議の件");
    smtp.SetDocInput("明日の会議は十時からです。\r\n");
    smtp.SetIncludeDate(true);

    int16_t status = smtp.Connect();
    if (status == 0) {
        status = smtp.SendMessage();  // 0, or the number of the failure's message
        smtp.Quit();
    }
    std::printf("status %d\n", status);
    return status == 0 ? 0 : 1;
}
