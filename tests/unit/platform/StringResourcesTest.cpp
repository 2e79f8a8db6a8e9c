#include "platform/StringResources.h"

#include <gtest/gtest.h>

#include <array>
#include <string>

#include "platform/CodePage.h"

namespace Korvel::Platform {
namespace {

TEST(StringResources, TableHoldsEveryStatusNumberOnceInOrder) {
    const auto table = MessageTable();
    // The 115 entries of the original table, the 18 TLS messages, the IMAP
    // engine's 2028-2031, the 12 sign-in messages, the three cancellation
    // messages and SMTP's refusal of a UTF-8 address without SMTPUTF8 (621).
    ASSERT_EQ(table.size(), 153U);
    for (size_t i = 1; i < table.size(); ++i) {
        EXPECT_LT(table[i - 1].id, table[i].id);
    }
}

TEST(StringResources, LoadsEveryEntryAsItsUtf8Text) {
    for (const MessageEntry& entry : MessageTable()) {
        std::array<char, 512> buffer{};
        const int length =
            LoadMessageText(entry.id, buffer.data(), static_cast<int>(buffer.size()));
        const std::string expected = entry.textUtf8;
        EXPECT_EQ(std::string(buffer.data()), expected) << entry.id;
        EXPECT_EQ(length, static_cast<int>(expected.size())) << entry.id;
        EXPECT_TRUE(IsValidUtf8(buffer.data())) << entry.id;
    }
}

TEST(StringResources, UnknownNumbersLoadNothing) {
    for (const unsigned id :
         {0U, 1U, 100U, 109U, 214U, 220U, 555U, 1100U, 1178U, 2000U, 2032U, 65535U}) {
        std::array<char, 16> buffer{};
        buffer.fill('x');
        EXPECT_EQ(LoadMessageText(id, buffer.data(), static_cast<int>(buffer.size())), 0) << id;
        EXPECT_EQ(buffer[0], '\0') << id;
    }
}

TEST(StringResources, CutsAtTheBufferWithoutSplittingACharacter) {
    // "ME101 " is six bytes, then three-byte characters: 既 is E6 97 A2.
    struct {
        int bufferSize;
        std::string expected;
    } const cases[] = {
        {1, ""},       {4, "ME1"},
        {7, "ME101 "}, {8, "ME101 "},  // 7 bytes of room: the 7th would start 既
        {9, "ME101 "}, {10, "ME101 \xE6\x97\xA2"},
    };
    for (const auto& c : cases) {
        std::array<char, 16> buffer{};
        buffer.fill('x');
        const int length = LoadMessageText(101, buffer.data(), c.bufferSize);
        EXPECT_EQ(std::string(buffer.data()), c.expected) << c.bufferSize;
        EXPECT_EQ(length, static_cast<int>(c.expected.size())) << c.bufferSize;
    }
}

TEST(StringResources, NoRoomCopiesNothing) {
    std::array<char, 4> buffer{'x', 'x', 'x', 'x'};
    EXPECT_EQ(LoadMessageText(101, buffer.data(), 0), 0);
    EXPECT_EQ(LoadMessageText(101, buffer.data(), -5), 0);
    EXPECT_EQ(buffer[0], 'x');
    EXPECT_EQ(LoadMessageText(101, nullptr, 512), 0);
}

TEST(StringResources, KeepsTheTwoLineBreaksOf1144) {
    std::array<char, 512> buffer{};
    LoadMessageText(1144, buffer.data(), static_cast<int>(buffer.size()));
    const std::string text = buffer.data();
    EXPECT_EQ(text,
              "PE1144 分割メールを取得するための情報が不足しています。\r\n"
              "ListMessageIDまたはListMailメソッドを呼び出した後、\r\n"
              "再度実行してください。");
}

}  // namespace
}  // namespace Korvel::Platform
