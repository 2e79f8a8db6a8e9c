// SmtpCore apart from the network: the reply classifier, the reply code reader,
// the command-value check, the session states and the release of pending parts.
#include "smtp/SmtpCore.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

namespace Korvel {
namespace {

struct ReplyCase {
    const char* reply;
    int32_t code;
    int32_t failure;
};

// Every failure code, neighbours that are not failures, and the atoi reading.
const ReplyCase kReplies[] = {
    {"421 closing", 421, 1},
    {"450 mailbox busy", 450, 1},
    {"451 local error", 451, 1},
    {"452 no space", 452, 1},
    {"500 syntax", 500, 1},
    {"501 bad argument", 501, 1},
    {"502 not implemented", 502, 1},
    {"503 bad sequence", 503, 1},
    {"504 parameter not implemented", 504, 1},
    {"550 no such user", 550, 1},
    {"551 not local", 551, 1},
    {"552 exceeded", 552, 1},
    {"553 bad name", 553, 1},
    {"554 failed", 554, 1},
    {"530 authentication required", 530, 0},
    {"535 bad credentials", 535, 0},
    {"420 other transient", 420, 0},
    {"449", 449, 0},
    {"453", 453, 0},
    {"505", 505, 0},
    {"549", 549, 0},
    {"555 MAIL parameters", 555, 0},
    {"220 ready", 220, 0},
    {"250 ok", 250, 0},
    {"354 go ahead", 354, 0},
    {"221 bye", 221, 0},
    {"421-first line of a longer reply", 421, 1},
    {"554", 554, 1},
    {"  \t554 leading white space", 554, 1},
    {"+554 sign", 554, 1},
    {"-554 negative", -554, 0},
    {"0554 leading zero", 554, 1},
    {"5540 longer number", 5540, 0},
    {"55 4", 55, 0},
    {"no number", 0, 0},
    {"", 0, 0},
    {"99999999999999999999 saturates", 100000, 0},
};

TEST(SmtpErrorCheck, FailsExactlyTheFourteenCodesReadTheWayAtoiReadsThem) {
    for (const ReplyCase& c : kReplies) {
        SCOPED_TRACE(c.reply);
        EXPECT_EQ(SmtpCore::ReplyCode(c.reply), c.code);
        EXPECT_EQ(SmtpCore::ErrorCheck(c.reply), c.failure);
    }
    EXPECT_EQ(SmtpCore::ErrorCheck(nullptr), 0);
}

struct SafeCase {
    const char* label;
    std::string value;
    bool safe;
};

TEST(SmtpCommandValues, WithALineBreakOrAZeroByteAreNotSafe) {
    const SafeCase cases[] = {
        {"address", "taro@example.jp", true},
        {"empty", "", true},
        {"blank and tab", "a b\tc", true},
        {"CR", "a\rb", false},
        {"LF", "a\nb", false},
        {"CR LF at the end", "taro@example.jp\r\n", false},
        {"zero byte inside", std::string("a\0b", 3), false},
    };
    for (const SafeCase& c : cases) {
        SCOPED_TRACE(c.label);
        const CString value(c.value.data(), static_cast<int>(c.value.size()));
        EXPECT_EQ(SmtpCore::IsCommandSafe(value), c.safe);
    }
}

TEST(SmtpSessionStates, AreChangedInOnePlaceAndKeepGreetedInsideConnected) {
    SmtpCore engine;
    EXPECT_EQ(engine.SessionState(), SmtpSessionState::Closed);

    engine.EnterState(SmtpSessionState::Connected);
    EXPECT_EQ(engine.SessionState(), SmtpSessionState::Connected);
    EXPECT_EQ(engine.m_bConnected, 1);
    EXPECT_EQ(engine.m_bGreeted, 0);
    EXPECT_TRUE(engine.IsConnected());

    engine.EnterState(SmtpSessionState::Greeted);
    EXPECT_EQ(engine.m_bConnected, 1);
    EXPECT_EQ(engine.m_bGreeted, 1);

    engine.EnterState(SmtpSessionState::Closed);
    EXPECT_EQ(engine.m_bConnected, 0);
    EXPECT_EQ(engine.m_bGreeted, 0);
    EXPECT_FALSE(engine.IsConnected());
}

// Fills `count` slots the way the attachment operations do.
void AddParts(SmtpCore& engine, int count) {
    for (int slot = 0; slot < count; ++slot) {
        engine.m_PartHeaders[slot] = "Content-Type: text/plain";
        engine.m_pPartData[slot] = std::make_unique<char[]>(4);
        std::memcpy(engine.m_pPartData[slot].get(), "a\0\0", 4);
        engine.m_lPartSize[slot] = 25;
        engine.m_sPartKind[slot] = slot % 2 == 0 ? kPartAttachment : kPartInlineImage;
    }
    engine.m_sPartNum = static_cast<int16_t>(count);
    engine.m_sAttachCount = static_cast<int16_t>((count + 1) / 2);
    engine.m_sImageCount = static_cast<int16_t>(count / 2);
    engine.m_bMime = 1;
}

TEST(SmtpPartStore, ReleasingAllPartsClearsEverySlotAndCount) {
    SmtpCore engine;
    AddParts(engine, kSmtpMaxParts);
    engine.ReleaseAllParts();
    EXPECT_EQ(engine.m_sPartNum, 0);
    EXPECT_EQ(engine.m_sAttachCount, 0);
    EXPECT_EQ(engine.m_sImageCount, 0);
    EXPECT_EQ(engine.m_bMime, 0);
    EXPECT_EQ(engine.m_PartHeaders.GetSize(), kSmtpMaxParts) << "the store keeps its slots";
    for (int slot = 0; slot < kSmtpMaxParts; ++slot) {
        EXPECT_EQ(engine.m_PartHeaders[slot].GetLength(), 0);
        EXPECT_EQ(engine.m_pPartData[slot], nullptr);
        EXPECT_EQ(engine.m_lPartSize[slot], 0);
        EXPECT_EQ(engine.m_sPartKind[slot], kPartAttachment);
    }
}

TEST(SmtpPartStore, ClearingOneSlotLeavesTheOthersAndIgnoresSlotsOutsideTheStore) {
    SmtpCore engine;
    AddParts(engine, 3);
    engine.ClearPartSlot(1);
    engine.ClearPartSlot(-1);
    engine.ClearPartSlot(kSmtpMaxParts);
    EXPECT_EQ(engine.m_pPartData[1], nullptr);
    EXPECT_EQ(engine.m_PartHeaders[1].GetLength(), 0);
    EXPECT_EQ(engine.m_sPartKind[1], kPartAttachment);
    EXPECT_NE(engine.m_pPartData[0], nullptr);
    EXPECT_NE(engine.m_pPartData[2], nullptr);
    EXPECT_EQ(engine.m_sPartNum, 3) << "the counts are the caller's to change";
}

}  // namespace
}  // namespace Korvel
