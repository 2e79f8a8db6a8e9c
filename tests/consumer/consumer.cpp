// A program built against an installed Korvel, as a user builds one: it includes
// every public header, uses each component, and says "consumer ok" with the
// version it was compiled against. Built by scripts/consumer-tests.sh through
// find_package(Korvel) (CMakeLists.txt here) and through pkg-config.
#include <cstdio>
#include <memory>
#include <string>

#include <korvel/Attachment.h>
#include <korvel/Component.h>
#include <korvel/DataSet.h>
#include <korvel/Imap4.h>
#include <korvel/Imap4Values.h>
#include <korvel/Mail.h>
#include <korvel/Platform.h>
#include <korvel/Pop3.h>
#include <korvel/Smtp.h>
#include <korvel/SmtpValues.h>
#include <korvel/Values.h>
#include <korvel/Version.h>

int main() {
    std::string shown;
    Korvel::SetMessageBoxHandler([&shown](const std::string& text, int32_t) { shown = text; });

    auto attachment = std::make_shared<Korvel::Attachment>();
    attachment->SetFileName("報告書.pdf");
    auto mail = std::make_shared<Korvel::Mail>();
    mail->SetSubject("会議の件");
    mail->SetAttachments(Korvel::Mail::AttachmentList{attachment});

    // Port 1 on loopback refuses the connection: Connect runs the library's
    // transport (and its TLS setup) and returns a failure status.
    Korvel::Smtp smtp;
    smtp.SetRemoteHost("127.0.0.1");
    smtp.SetRemotePort(1);
    smtp.SetSecurity(Korvel::tkSecurityTlsOnConnect);
    const int16_t refused = smtp.Connect();

    Korvel::Pop3 pop3;
    Korvel::Imap4 imap;
    Korvel::Container form;
    form.Add(pop3);
    form.Add(imap);

    if (refused == 0 || shown.empty() || form.Count() != 2 || !mail->Attachments()) {
        std::printf("consumer FAILED: status %d, message \"%s\"\n", refused, shown.c_str());
        return 1;
    }
    std::printf("consumer ok: korvel %s, refused connect status %d\n", KORVEL_VERSION_STRING,
                refused);
    return 0;
}
