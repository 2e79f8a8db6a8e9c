// An accept-everything SMTP sink as a process of its own (tests/support/SmtpSink.h),
// for the many-sessions job of postfix_bench.py: it prints its port, then serves
// until its standard input closes, and prints the messages it took.
#include <cstdio>
#include <iostream>
#include <string>

#include "support/SmtpSink.h"

int main() {
    Korvel::Test::SmtpSink sink;
    std::printf("%u\n", static_cast<unsigned>(sink.port()));
    std::fflush(stdout);
    std::string ignored;
    while (std::getline(std::cin, ignored)) {
    }
    std::printf("%zu\n", sink.messageCount());
    return 0;
}
