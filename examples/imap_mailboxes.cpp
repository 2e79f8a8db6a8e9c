// examples/imap_mailboxes.cpp: a Japanese mailbox created, the mailboxes listed,
// INBOX selected. `imap_mailboxes [HOST PORT]` (default: scripts/mail-servers.sh's
// server).
#include <korvel/Imap4.h>

#include <cstdio>
#include <string>

int main(int argc, char** argv) {
    Korvel::Imap4 imap;
    imap.SetRemoteHost(argc > 2 ? argv[1] : "127.0.0.1");
    imap.SetRemotePort(argc > 2 ? static_cast<int16_t>(std::stoi(argv[2])) : 10143);
    imap.SetUserID("taro");
    imap.SetPassword("taro-pass");
    if (imap.Connect() != 0 || imap.LogIn() != 0) {
        return 1;
    }
    imap.CreateMailBox("受信箱");  // NO when it exists already: the list shows it either way
    Korvel::Imap4::OptionalList names;
    if (imap.ListMailBox("", "*", names) == 0) {
        for (const std::string& name : *names) {
            std::printf("%s\n", name.c_str());
        }
    }
    if (imap.SelectMailBox() == 0) {  // MailBoxName is "INBOX" by default
        std::printf("%d messages, %d recent, first unseen #%d\n", imap.NumOfMails(),
                    imap.NumOfRecents(), imap.NumOfUnseen());
    }
    imap.LogOut();
}
