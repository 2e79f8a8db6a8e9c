// Refusal replies apart from the network: which codes fail a step, and which
// message a refusal shows when its code has no message of its own.
#include <gtest/gtest.h>

#include "smtp/SmtpCore.h"

namespace Korvel {
namespace {

struct RefusalCase {
    const char* reply;
    bool refusal;
    int32_t message;  // the message number shown for a refusal
};

const RefusalCase kRefusals[] = {
    // The codes with a message of their own show it.
    {"421 closing", true, 421},
    {"450 busy", true, 450},
    {"452 no space", true, 452},
    {"501 argument", true, 501},
    {"504 parameter", true, 504},
    {"550 no such user", true, 550},
    {"553 bad name", true, 553},
    {"554 failed", true, 554},
    // Others show the general one of their kind (second digit: 0 syntax,
    // 2 connection, 5 mail system).
    {"400 transient", true, 451},
    {"420 connection", true, 421},
    {"432 password transition", true, 451},
    {"453 other", true, 451},
    {"455 parameters", true, 451},
    {"471 greylisted", true, 451},
    {"499 odd", true, 451},
    {"505 syntax", true, 500},
    {"521 no mail here", true, 554},
    {"530 5.7.0 Must issue an AUTH command first", true, 554},
    {"535 bad credentials", true, 554},
    {"555 5.5.4 MAIL parameters", true, 550},
    {"556 domain", true, 550},
    {"599 odd", true, 554},
    // Not refusals.
    {"220 ready", false, 0},
    {"250 ok", false, 0},
    {"334 VXNlcm5hbWU6", false, 0},
    {"354 go", false, 0},
    {"399 odd", false, 0},
    {"600 beyond", false, 0},
    {"no number", false, 0},
    {"-500 negative", false, 0},
};

TEST(SmtpRefusal, EveryFourAndFiveHundredCodeRefusesAndShowsItsNearestMessage) {
    for (const RefusalCase& c : kRefusals) {
        SCOPED_TRACE(c.reply);
        EXPECT_EQ(SmtpCore::IsFailureReply(c.reply), c.refusal);
        if (c.refusal) {
            EXPECT_EQ(SmtpCore::MessageNumberOfReply(c.reply), c.message);
        }
    }
    EXPECT_FALSE(SmtpCore::IsFailureReply(nullptr));
}

}  // namespace
}  // namespace Korvel
