// examples/pop3_list.cpp: hanako's maildrop, one formatted line per message.
// `pop3_list [HOST PORT]` (default: scripts/mail-servers.sh's server).
#include <korvel/Pop3.h>

#include <cstdio>
#include <string>

int main(int argc, char** argv) {
    Korvel::Pop3 pop3;
    pop3.SetRemoteHost(argc > 2 ? argv[1] : "127.0.0.1");
    pop3.SetRemotePort(argc > 2 ? static_cast<int16_t>(std::stoi(argv[2])) : 10110);
    pop3.SetUserID("hanako");
    pop3.SetPassword("hanako-pass");
    pop3.SetListMailFormat("%Subject/30 %From/24");  // each field cut or padded to its width
    if (pop3.Connect() != 0 || pop3.Authenticate() != 0) {
        return 1;
    }
    Korvel::OptionalList items;
    if (pop3.ListMail(items) == 0 && items) {
        for (const std::string& item : *items) {
            std::printf("%s\n", item.c_str());  // "1    会議の件 ..." (number, MIME mark, fields)
        }
    }
    pop3.Quit();
}
