// The two languages of the message table: both complete, chosen per process, and
// a text for every status the public headers say a method returns.
#include <korvel/Platform.h>
#include <korvel/Values.h>

#include <gtest/gtest.h>

#include <cctype>
#include <set>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "foundation/StatusMessages.h"
#include "platform/CodePage.h"
#include "platform/StringResources.h"
#include "support/TestData.h"

namespace Korvel {
namespace {

/// The text's first word: its prefix code ("ME101", "PE1141", "IM011").
std::string_view PrefixCode(std::string_view text) {
    return text.substr(0, text.find(' '));
}

/// The placeholders of `text` in order: "d" for each "%d", "s" for each "%s".
std::string Placeholders(std::string_view text) {
    std::string kinds;
    for (size_t at = text.find('%'); at != std::string_view::npos && at + 1 < text.size();
         at = text.find('%', at + 1)) {
        if (text[at + 1] == 'd' || text[at + 1] == 's') {
            kinds += text[at + 1];
        }
    }
    return kinds;
}

bool IsImapNumber(unsigned id) {
    return id >= 2001 && id <= 2199;
}

/// Sets the language for one test and puts Japanese, the default, back after it.
class ChosenLanguage : public testing::Test {
  protected:
    void TearDown() override { SetMessageLanguage(tkLanguageJapanese); }
};

TEST(MessageTables, BothLanguagesAreComplete) {
    for (const Platform::MessageEntry& entry : Platform::MessageTable()) {
        const std::string_view japanese = entry.textUtf8;
        const std::string_view english = entry.englishUtf8;
        const std::string_view code = PrefixCode(japanese);
        EXPECT_FALSE(code.empty()) << entry.id;
        EXPECT_EQ(PrefixCode(english), code) << entry.id;
        // Beyond its prefix code, every English text says something.
        EXPECT_GT(english.size(), code.size() + 1) << entry.id;
        EXPECT_EQ(Placeholders(english), Placeholders(japanese)) << entry.id;
        EXPECT_LE(Placeholders(japanese).size(), 1U) << entry.id;
        // Every character survives the engines' code page.
        EXPECT_EQ(Platform::Cp932ToUtf8(Platform::Utf8ToCp932(english)), english) << entry.id;
    }
}

TEST(MessageTables, ImapTextsFitTheImapBufferWithTheirNumberFilledIn) {
    for (const Platform::MessageEntry& entry : Platform::MessageTable()) {
        if (!IsImapNumber(entry.id)) {
            continue;
        }
        for (const char* text : {entry.textUtf8, entry.englishUtf8}) {
            std::string filled = Platform::Utf8ToCp932(text);
            if (const size_t at = filled.find("%d"); at != std::string::npos) {
                filled.replace(at, 2, "-2147483648");
            }
            EXPECT_LT(filled.size(), kImapMessageBufferSize) << entry.id << " " << text;
        }
    }
}

/// A number in a public header's text that is not a status of that component.
struct NotAStatus {
    const char* header;
    unsigned number;
    const char* why;
};
const NotAStatus kNotStatuses[] = {
    {"Smtp.h", 220, "the reply code of the greeting and of the STARTTLS go-ahead"},
    {"Smtp.h", 454, "a STARTTLS refusal code without a message of its own (605)"},
    {"Smtp.h", 465, "the implicit-TLS port"},
};

/// The status numbers of each component's range that `text` names: every number
/// written alone ("1176") and every number of a short range ("1151-1154"); not an
/// RFC number, nor a wide range, which names a component's whole span
/// ("1101-1177"), nor a number inside another ("ISO-2022-JP", "16,383", "0600").
std::set<unsigned> StatusesNamedIn(const std::string& text, unsigned low, unsigned high) {
    constexpr unsigned kWidestListedRange = 30;
    const auto isWordChar = [](char c) {
        return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '_';
    };
    const auto numberAt = [&](size_t at, size_t& end) {
        end = at;
        while (end < text.size() && std::isdigit(static_cast<unsigned char>(text[end])) != 0) {
            ++end;
        }
        return text.substr(at, end - at);
    };
    std::set<unsigned> found;
    for (size_t at = 0; at < text.size(); ++at) {
        if (std::isdigit(static_cast<unsigned char>(text[at])) == 0) {
            continue;
        }
        size_t end = 0;
        const std::string first = numberAt(at, end);
        const char before = at > 0 ? text[at - 1] : ' ';
        const bool inside = isWordChar(before) || before == '-' || before == ',' || before == '.' ||
                            first[0] == '0';
        const bool rfc = at >= 4 && text.compare(at - 4, 4, "RFC ") == 0;
        unsigned from = static_cast<unsigned>(std::stoul(first.substr(0, 6)));
        unsigned to = from;
        if (end + 1 < text.size() && text[end] == '-' &&
            std::isdigit(static_cast<unsigned char>(text[end + 1])) != 0) {
            size_t rangeEnd = 0;
            to = static_cast<unsigned>(std::stoul(numberAt(end + 1, rangeEnd).substr(0, 6)));
            end = rangeEnd;
        }
        const bool glued = end < text.size() && (isWordChar(text[end]) || text[end] == '-');
        if (!inside && !rfc && !glued && to >= from && to - from < kWidestListedRange) {
            for (unsigned n = from; n <= to; ++n) {
                if (n >= low && n <= high) {
                    found.insert(n);
                }
            }
        }
        at = end;
    }
    return found;
}

TEST(MessageTables, StatusesNamedInAHeaderAreFoundAsWritten) {
    struct {
        const char* text;
        std::set<unsigned> expected;
    } const cases[] = {
        {"Returns 0, or 121 not connected; 133 a 4xx reply", {121, 133}},
        {"Statuses: 1151-1154; 1144", {1144, 1151, 1152, 1153, 1154}},
        {"the table (101-554; TLS 601-606)", {601, 602, 603, 604, 605, 606}},
        {"ISO-2022-JP, RFC 2047, 16,383 bytes, mode 0600", {}},
        {"2046 and 2009-2011.", {2009, 2010, 2011, 2046}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(StatusesNamedIn(c.text, 100, 2199), c.expected) << c.text;
    }
}

TEST(MessageTables, EveryStatusThePublicHeadersNameHasATextInBothLanguages) {
    struct {
        const char* header;
        unsigned low;
        unsigned high;
    } const components[] = {
        {"Smtp.h", 101, 699},
        {"Pop3.h", 1101, 1299},
        {"Imap4.h", 2001, 2199},
    };
    for (const auto& component : components) {
        const std::string text = Korvel::Test::ReadFile(
            std::string(KORVEL_SOURCE_DIR "/include/korvel/") + component.header);
        ASSERT_FALSE(text.empty()) << component.header;
        std::set<unsigned> statuses = StatusesNamedIn(text, component.low, component.high);
        EXPECT_GT(statuses.size(), 20U) << component.header;
        for (const NotAStatus& other : kNotStatuses) {
            if (std::string_view(other.header) == component.header) {
                EXPECT_EQ(statuses.erase(other.number), 1U)
                    << component.header << " no longer names " << other.number << " (" << other.why
                    << ")";
            }
        }
        for (const unsigned status : statuses) {
            for (const MessageLanguageValues language : {tkLanguageJapanese, tkLanguageEnglish}) {
                SetMessageLanguage(language);
                EXPECT_NE(MessageText(static_cast<int32_t>(status)), "")
                    << component.header << " names status " << status << " (language " << language
                    << ")";
            }
        }
    }
    SetMessageLanguage(tkLanguageJapanese);
}

TEST_F(ChosenLanguage, MessageTextIsTheStatusTextInTheChosenLanguageWithItsArgument) {
    struct {
        MessageLanguageValues language;
        int32_t status;
        int32_t number;
        const char* text;
        const char* expected;
    } const cases[] = {
        {tkLanguageJapanese, 1141, 0, "", "PE1141 メッセージ番号に誤りがあります。"},
        {tkLanguageEnglish, 1141, 0, "", "PE1141 The message number is wrong."},
        {tkLanguageJapanese, 106, 10061, "",
         "ME106 ホスト（RemoteHost）との接続に失敗しました。（10061）"},
        {tkLanguageEnglish, 106, 10061, "",
         "ME106 Connecting to the host (RemoteHost) failed. (10061)"},
        {tkLanguageEnglish, 2008, -1, "", "IM008 Connecting to the server failed (-1)"},
        {tkLanguageJapanese, 181, 0, "宛先@example.jp",
         "ME181 宛先（宛先@example.jp）は、存在しません。"},
        {tkLanguageEnglish, 181, 0, "x@example.jp",
         "ME181 The recipient (x@example.jp) does not exist."},
        {tkLanguageEnglish, 1144, 0, "",
         "PE1144 Information for retrieving split mail is missing.\r\n"
         "Call ListMessageID or ListMail,\r\nthen try again."},
        // No text: success, numbers the table does not hold, any language.
        {tkLanguageJapanese, 0, 0, "", ""},
        {tkLanguageEnglish, 0, 0, "", ""},
        {tkLanguageEnglish, 109, 0, "", ""},
        {tkLanguageJapanese, 2099, 0, "", ""},
        {tkLanguageEnglish, -1106, 0, "", ""},
    };
    for (const auto& c : cases) {
        SetMessageLanguage(c.language);
        EXPECT_EQ(MessageLanguage(), c.language);
        EXPECT_EQ(MessageText(c.status, c.number, c.text), c.expected) << c.status;
    }
}

TEST_F(ChosenLanguage, EveryValueButEnglishChoosesJapanese) {
    struct {
        int32_t value;
        MessageLanguageValues chosen;
    } const cases[] = {{0, tkLanguageJapanese},
                       {1, tkLanguageEnglish},
                       {2, tkLanguageJapanese},
                       {-1, tkLanguageJapanese}};
    for (const auto& c : cases) {
        SetMessageLanguage(tkLanguageEnglish);
        SetMessageLanguage(static_cast<MessageLanguageValues>(c.value));
        EXPECT_EQ(MessageLanguage(), c.chosen) << c.value;
    }
}

TEST_F(ChosenLanguage, EnginesShowTheirMessagesInTheChosenLanguage) {
    std::vector<std::string> shown;
    SetMessageBoxHandler([&shown](const std::string& text, int32_t) { shown.push_back(text); });
    SetMessageLanguage(tkLanguageEnglish);
    StatusMessages::ShowEngineMessage(tkErrorMessageOn, 1106, 10061, kMsgBoxIconExclamation);
    StatusMessages::ShowImapMessage(tkErrorMessageOn, 2013, std::nullopt, 0);
    SetMessageLanguage(tkLanguageJapanese);
    StatusMessages::ShowEngineMessage(tkErrorMessageOn, 194, 0, kMsgBoxIconExclamation);
    SetMessageBoxHandler(nullptr);
    EXPECT_EQ(shown, (std::vector<std::string>{
                         "PE1106 Connecting to the host (RemoteHost) failed. (10061)",
                         "IM013 The server returned a NO response.",
                         "ME194 認証されませんでした。",
                     }));
}

TEST_F(ChosenLanguage, ChangingTheLanguageWhileAnotherThreadLoadsGivesWholeTexts) {
    const std::string japanese = "PE1141 メッセージ番号に誤りがあります。";
    const std::string english = "PE1141 The message number is wrong.";
    std::thread switcher([] {
        for (int i = 0; i < 2000; ++i) {
            SetMessageLanguage(i % 2 == 0 ? tkLanguageEnglish : tkLanguageJapanese);
        }
    });
    int torn = 0;
    for (int i = 0; i < 2000; ++i) {
        const std::string text = MessageText(1141);
        torn += text == japanese || text == english ? 0 : 1;
    }
    switcher.join();
    EXPECT_EQ(torn, 0);
}

TEST_F(ChosenLanguage, SocketErrorsAreNamedInTheChosenLanguage) {
    struct {
        MessageLanguageValues language;
        int32_t error;
        const char* expected;
    } const cases[] = {
        {tkLanguageEnglish, 10061, "connection refused"},
        {tkLanguageJapanese, 10061, "接続が拒否された"},
        {tkLanguageEnglish, 10060, "connection timed out"},
        {tkLanguageEnglish, 11001, "host not found"},
        {tkLanguageEnglish, 10054, "connection reset by the peer"},
        {tkLanguageEnglish, -1, "timed out or closed by the server"},
        {tkLanguageEnglish, 10013, "socket error 10013"},
        {tkLanguageJapanese, 10013, "ソケットエラー 10013"},
        {tkLanguageEnglish, 0, ""},
    };
    for (const auto& c : cases) {
        SetMessageLanguage(c.language);
        EXPECT_EQ(SocketErrorText(c.error), c.expected) << c.error;
    }
}

}  // namespace
}  // namespace Korvel
