// examples/send_mail.cpp: a Mail record with an Attachment, sent with SendMail.
// `send_mail [HOST PORT [FILE]]` (default: scripts/mail-servers.sh's server and
// /tmp/報告書.pdf, which must exist).
#include <korvel/Attachment.h>
#include <korvel/Mail.h>
#include <korvel/Smtp.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

int main(int argc, char** argv) {
    auto report = std::make_shared<Korvel::Attachment>();
    report->SetFileName(argc > 3 ? argv[3] : "/tmp/報告書.pdf");
    report->SetContentType("application/pdf");

    auto mail = std::make_shared<Korvel::Mail>();
    mail->SetFrom("taro@example.test");
    mail->SetTo(std::vector<std::string>{"hanako@example.test"});
    mail->SetSubject("報告書を送ります");
    mail->SetBody("報告書を添付します。\r\n");
    mail->SetAttachments(Korvel::Mail::AttachmentList{report});

    Korvel::Smtp smtp;
    smtp.SetRemoteHost(argc > 2 ? argv[1] : "127.0.0.1");
    smtp.SetRemotePort(argc > 2 ? static_cast<int16_t>(std::stoi(argv[2])) : 10025);
    smtp.SetDomainAddress("client.example.test");

    int16_t status = smtp.Connect();
    if (status == 0) {
        status = smtp.SendMail(mail);  // Base64 part, name as an encoded word
        smtp.Quit();
    }
    std::printf("status %d\n", status);
    return status == 0 ? 0 : 1;
}
