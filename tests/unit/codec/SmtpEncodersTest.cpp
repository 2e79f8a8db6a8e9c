// The SMTP engine's Base64 line encoder, Base64 length and header encoder.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "codec/CUtil.h"
#include "codec/HeaderWords.h"
#include "codec/SmtpEncoders.h"
#include "codec/Unicode.h"

namespace Korvel {
namespace {

std::string Bytes(const CString& s) {
    return {static_cast<const char*>(s), static_cast<size_t>(s.GetLength())};
}

// ---- EncodeBase64, GetBase64Length ----

TEST(EncodeBase64, EncodesAtMostOneLine) {
    const std::string data(60, 'a');
    std::array<char, kEncodeBase64OutBytes> out{};
    long len = 60;
    EXPECT_EQ(EncodeBase64(data.data(), out.data(), &len), 76);
    EXPECT_EQ(len, 57);
    std::string expected;
    for (int i = 0; i < 19; ++i) {
        expected += "YWFh";
    }
    EXPECT_EQ(std::string(out.data()), expected);
    EXPECT_EQ(out[76], '\0');

    len = 0;
    out[0] = '#';
    EXPECT_EQ(EncodeBase64(data.data(), out.data(), &len), 0);
    EXPECT_EQ(out[0], '\0');
    EXPECT_EQ(len, 0);
}

TEST(EncodeBase64, PadsTheLastGroupAndKeepsTheCount) {
    struct Case {
        const char* data;
        long len;
        const char* expected;
    };
    for (const Case& c :
         {Case{"abc", 3, "YWJj"}, Case{"abcd", 4, "YWJjZA=="}, Case{"abcde", 5, "YWJjZGU="}}) {
        std::array<char, kEncodeBase64OutBytes> out{};
        long len = c.len;
        EXPECT_EQ(EncodeBase64(c.data, out.data(), &len),
                  static_cast<long>(std::strlen(c.expected)));
        EXPECT_STREQ(out.data(), c.expected);
        EXPECT_EQ(len, c.len);
    }
}

TEST(EncodeBase64, LinesJoinToTheWholeBufferEncoding) {
    std::mt19937 rng(9);
    std::string data(1000, '\0');
    for (auto& c : data) {
        c = static_cast<char>(rng() & 0xFF);
    }
    std::string joined;
    for (size_t pos = 0; pos < data.size();) {
        std::array<char, kEncodeBase64OutBytes> out{};
        long len = static_cast<long>(data.size() - pos);
        const long n = EncodeBase64(data.data() + pos, out.data(), &len);
        if (!joined.empty()) {
            joined += "\r\n";
        }
        joined.append(out.data(), static_cast<size_t>(n));
        pos += static_cast<size_t>(len);
    }
    std::vector<char> whole(static_cast<size_t>(CUtil::Base64EncodeGetRequiredLength(1000, 0)));
    int wholeLen = static_cast<int>(whole.size());
    ASSERT_EQ(CUtil::Base64Encode(reinterpret_cast<const unsigned char*>(data.data()), 1000,
                                  whole.data(), &wholeLen, 0),
              1);
    EXPECT_EQ(joined, std::string(whole.data(), static_cast<size_t>(wholeLen)));
}

TEST(GetBase64Length, FourPerStartedGroup) {
    EXPECT_EQ(GetBase64Length(0), 0);
    EXPECT_EQ(GetBase64Length(1), 4);
    EXPECT_EQ(GetBase64Length(3), 4);
    EXPECT_EQ(GetBase64Length(4), 8);
    EXPECT_EQ(GetBase64Length(57), 76);
    EXPECT_EQ(GetBase64Length(-3), 0);
}

// ---- EncodeHeader ----

/// The lines of an encoded header: split at the zero bytes.
std::vector<std::string> Lines(const std::string& encoded) {
    std::vector<std::string> lines(1);
    for (char c : encoded) {
        if (c == '\0') {
            lines.emplace_back();
        } else {
            lines.back() += c;
        }
    }
    return lines;
}

constexpr std::string_view kWordStart = "=?ISO-2022-JP?B?";

/// Decodes the words of one line back to Shift-JIS with CUtil's decoders.
std::string DecodeLine(const std::string& line, int* words) {
    std::string out;
    size_t pos = 0;
    while (pos < line.size()) {
        const size_t start = line.find(kWordStart, pos);
        if (start == std::string::npos) {
            out += line.substr(pos);
            break;
        }
        out += line.substr(pos, start - pos);
        const size_t textStart = start + kWordStart.size();
        const size_t end = line.find("?=", textStart);
        std::string text = line.substr(textStart, end - textStart);
        std::vector<char> jis(text.size() + 4);
        CUtil::DecodeBase64(text.data(), jis.data());
        std::vector<char> sjis(jis.size());
        CUtil::lConvJIStoSJIS(jis.data(), sjis.data());
        out += sjis.data();
        ++*words;
        pos = end + 2;
    }
    return out;
}

TEST(EncodeHeader, TwoKanjiBecomeOneWord) {
    const CString encoded = EncodeHeader("\x93\xfa\x96\x7b", "Subject: ", tkKanaConv);
    EXPECT_EQ(Bytes(encoded), "=?ISO-2022-JP?B?GyRCRnxLXBsoQg==?=");
}

TEST(EncodeHeader, EmptyOrNullGivesEmpty) {
    EXPECT_EQ(EncodeHeader("", "Subject: ", tkKanaConv).GetLength(), 0);
    EXPECT_EQ(EncodeHeader(nullptr, "Subject: ", tkKanaConv).GetLength(), 0);
}

TEST(EncodeHeader, LongKanjiRunFoldsIntoLinesOfOneWordWithinTheWidth) {
    std::string text;
    for (int i = 0; i < 60; ++i) {
        text += "\x93\xfa";  // 日
    }
    const char* tag = "Subject: ";
    const std::string encoded = Bytes(EncodeHeader(text.c_str(), tag, tkKanaConv));
    const auto lines = Lines(encoded);
    ASSERT_GT(lines.size(), 3U);
    std::string decoded;
    for (size_t i = 0; i < lines.size(); ++i) {
        const std::string& line = lines[i];
        EXPECT_LE(line.size() + (i == 0 ? std::strlen(tag) : 0), 76U) << "line " << i;
        std::string body = line;
        if (i != 0) {
            ASSERT_EQ(body[0], ' ');
            body.erase(0, 1);
        }
        int words = 0;
        decoded += DecodeLine(body, &words);
        EXPECT_EQ(words, 1) << "line " << i;
    }
    EXPECT_EQ(decoded, text);
}

TEST(EncodeHeader, EachWordTakesAsManyCharactersAsItsLineHolds) {
    // 60 characters after "Subject: ": the first line (66 columns) holds 15 of
    // them (48 Base64 characters and the frame fill it exactly), a continuation
    // line 18 (1 + 56 + 18 = 75 columns), the rest goes on the last line.
    std::string text;
    for (int i = 0; i < 60; ++i) {
        text += "\x93\xfa";
    }
    const auto lines = Lines(Bytes(EncodeHeader(text.c_str(), "Subject: ", tkKanaConv)));
    const std::vector<size_t> characters = {15, 18, 18, 9};
    const std::vector<size_t> columns = {66, 75, 75, 51};
    ASSERT_EQ(lines.size(), characters.size());
    for (size_t i = 0; i < lines.size(); ++i) {
        int words = 0;
        EXPECT_EQ(DecodeLine(i == 0 ? lines[i] : lines[i].substr(1), &words).size(),
                  2 * characters[i])
            << "line " << i;
        EXPECT_EQ(lines[i].size(), columns[i]) << "line " << i;
    }
}

TEST(EncodeHeader, HalfWidthKanaAreWidenedOnlyUnderKanaConv) {
    // ｶﾞ (B6 DE) becomes ガ (83 4B) inside a word; without conversion the bytes
    // stay as they are.
    const std::string widened = Bytes(EncodeHeader("\xb6\xde", "Subject: ", tkKanaConv));
    int words = 0;
    EXPECT_EQ(DecodeLine(widened, &words), "\x83\x4b");
    EXPECT_EQ(words, 1);
    EXPECT_EQ(Bytes(EncodeHeader("\xb6\xde", "Subject: ", tkKanaNoConv)), "\xb6\xde");
    // Inside a token with double-byte characters the converter turns a raw kana
    // into a blank, as in the body.
    EXPECT_EQ(Bytes(EncodeHeader("\x93\xfa\xb6\x96\x7b", "Subject: ", tkKanaNoConv)),
              "=?ISO-2022-JP?B?GyRCRnwbKEIgGyRCS1wbKEI=?=");
}

TEST(EncodeHeader, UsesTheWorkBufferWhenItIsLargeEnough) {
    std::vector<char> work(4096, '#');
    const std::string encoded = Bytes(EncodeHeader("\xb6\xde", "Subject: ", tkKanaConv, work));
    EXPECT_EQ(std::string(work.data()), "\x83\x4b");
    EXPECT_EQ(work[2], '\0');
    EXPECT_EQ(work[4095], '\0');
    // Text too long for the area is widened elsewhere, whole.
    std::vector<char> small(8, '#');
    std::string kana(3000, '\xb1');  // ｱ, each widened to two bytes
    const std::string big = Bytes(EncodeHeader(kana.c_str(), "Subject: ", tkKanaConv, small));
    EXPECT_EQ(std::string(small.data(), small.size()), std::string(8, '#'));
    int words = 0;
    std::string decoded;
    for (const auto& line : Lines(big)) {
        decoded += DecodeLine(line[0] == ' ' ? line.substr(1) : line, &words);
    }
    std::string expected;
    for (int i = 0; i < 3000; ++i) {
        expected += "\x83\x41";
    }
    EXPECT_EQ(decoded, expected);
}

TEST(EncodeHeader, TextInsideTheWorkBufferIsNotOverwritten) {
    std::vector<char> work(4096, '\0');
    std::memcpy(work.data() + 100, "a\xb6\xde", 4);
    const std::string encoded =
        Bytes(EncodeHeader(work.data() + 100, "Subject: ", tkKanaConv, work));
    int words = 0;
    EXPECT_EQ(DecodeLine(encoded, &words), "a\x83\x4b");
}

TEST(EncodeHeader, LeadByteAtTheEndIsAPlainByte) {
    EXPECT_EQ(Bytes(EncodeHeader("ab\x93", "Subject: ", tkKanaNoConv)), "ab\x93");
}

/// What an RFC 2047 reader shows for a folded value: lines unfolded, words
/// decoded, and the white space between two adjacent words dropped.
std::string ReadBack(const std::string& encoded) {
    std::string unfolded;
    for (const char c : encoded) {
        if (c != '\0') {
            unfolded += c;
        }
    }
    std::string out;
    size_t pos = std::min(unfolded.find_first_not_of(' '), unfolded.size());
    bool afterWord = false;
    while (pos < unfolded.size()) {
        const size_t start = unfolded.find(kWordStart, pos);
        std::string between =
            unfolded.substr(pos, start == std::string::npos ? std::string::npos : start - pos);
        const bool onlyBlanks = between.find_first_not_of(" \t") == std::string::npos;
        if (!(afterWord && onlyBlanks && start != std::string::npos)) {
            out += between;
        }
        if (start == std::string::npos) {
            break;
        }
        const size_t end = unfolded.find("?=", start + kWordStart.size());
        int words = 0;
        out += DecodeLine(unfolded.substr(start, end + 2 - start), &words);
        pos = end + 2;
        afterWord = true;
    }
    return out;
}

/// One header value: what goes in (Shift-JIS), the exact encoded form (zero bytes
/// as folds), or only what a reader must show.
struct HeaderCase {
    const char* label;
    std::string text;
    const char* tag;
    std::string encoded;  // empty: only the read-back is checked
};

class HeaderWords : public testing::TestWithParam<HeaderCase> {};

TEST_P(HeaderWords, ReadBackAsTheTextWithEveryBlankInPlace) {
    const HeaderCase& c = GetParam();
    const std::string encoded = Bytes(EncodeHeader(c.text.c_str(), c.tag, tkKanaConv));
    if (!c.encoded.empty()) {
        EXPECT_EQ(encoded, c.encoded);
    }
    EXPECT_EQ(ReadBack(encoded), c.text);
    // A word is set apart from ordinary text by a blank, on both sides.
    const std::string unfolded = [&] {
        std::string u;
        for (const char ch : encoded) {
            u += ch == '\0' ? '\n' : ch;
        }
        return u;
    }();
    for (size_t at = unfolded.find(kWordStart); at != std::string::npos;
         at = unfolded.find(kWordStart, at + 2)) {
        EXPECT_TRUE(at == 0 || unfolded[at - 1] == ' ') << unfolded;
        const size_t end = unfolded.find("?=", at + kWordStart.size()) + 2;
        EXPECT_TRUE(end == unfolded.size() || unfolded[end] == ' ' || unfolded[end] == '\n')
            << unfolded;
        EXPECT_LE(end - at, 75U);
    }
}

// 会議の件 カタカナ, 添付2件, 予定 10時から 第二会議室, Re: 見積もり (第2版), HTML資料
const std::string kMeeting = "\x89\xef\x8b\x63\x82\xcc\x8c\x8f \x83\x4a\x83\x5e\x83\x4a\x83\x69";
const std::string kTwoAttached = "\x93\x59\x95\x74\x32\x8c\x8f";
const std::string kSchedule =
    "\x97\x5c\x92\xe8 10\x8e\x9e\x82\xa9\x82\xe7 \x91\xe6\x93\xf1\x89\xef\x8b\x63\x8e\xba";
const std::string kEstimate = "Re: \x8c\xa9\x90\xcf\x82\xe0\x82\xe8 (\x91\xe6\x32\x94\xc5)";
const std::string kHtmlDocs = "HTML\x8e\x91\x97\xbf";

INSTANTIATE_TEST_SUITE_P(
    Subjects, HeaderWords,
    testing::Values(
        // Two words of one run: the blank between them is inside the first word.
        HeaderCase{"BlankBetweenTwoWordsIsInsideAWord", kMeeting,
                   "Subject: ", "=?ISO-2022-JP?B?GyRCMnE1RCRON28bKEIgGyRCJSslPyUrJUobKEI=?="},
        // A digit between characters stays in the same word, nothing is added.
        HeaderCase{"DigitInsideTheWord", kTwoAttached,
                   "Subject: ", "=?ISO-2022-JP?B?GyRCRTpJVRsoQjIbJEI3bxsoQg==?="},
        HeaderCase{"BlanksBetweenMixedTokens", kSchedule, "Subject: ", ""},
        // "Re:" stays ordinary text, a blank away from the word.
        HeaderCase{"PlainPrefixStaysPlain", kEstimate, "Subject: ",
                   "Re: =?ISO-2022-JP?B?GyRCOCtAUSRiJGobKEIgKBskQkJoGyhCMhskQkhHGyhC?=" +
                       std::string("\0 ", 2) + "=?ISO-2022-JP?B?KQ==?="},
        // Letters glued to Japanese text are encoded with it.
        HeaderCase{"GluedLettersGoIntoTheWord", kHtmlDocs,
                   "Subject: ", "=?ISO-2022-JP?B?SFRNTBskQjtxTkEbKEI=?="},
        // A long field name leaves the first word no room: it starts the next line.
        HeaderCase{"LongTagFoldsBeforeTheFirstWord", "\x93\xfa",
                   "XXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXX",
                   std::string("\0 =?ISO-2022-JP?B?GyRCRnwbKEI=?=", 32)},
        // Plain text is folded at a blank only, and only past 998 bytes.
        HeaderCase{"PlainTextUnderTheLimitIsOneLine", std::string(100, 'a') + " b",
                   "Subject: ", std::string(100, 'a') + " b"},
        HeaderCase{
            "PlainTextFoldsAtABlankPast998", std::string(600, 'a') + " " + std::string(600, 'b'),
            "Subject: ", std::string(600, 'a') + std::string("\0 ", 2) + std::string(600, 'b')}),
    [](const testing::TestParamInfo<HeaderCase>& info) { return std::string(info.param.label); });

TEST(EncodeHeader, EveryWordButTheLastOfARunEncodesWholeThreeByteGroups) {
    // GMime joins the Base64 of adjacent words before decoding; padding in any
    // word but the last would cut the text there.
    std::string text;
    for (int i = 0; i < 50; ++i) {
        text += i % 7 == 3 ? std::string("1") : std::string("\x93\xfa");
    }
    const auto lines = Lines(Bytes(EncodeHeader(text.c_str(), "Subject: ", tkKanaConv)));
    ASSERT_GT(lines.size(), 2U);
    for (size_t i = 0; i + 1 < lines.size(); ++i) {
        EXPECT_EQ(lines[i].find('='), lines[i].find("=?")) << lines[i];
        EXPECT_EQ(lines[i].find("=?="), std::string::npos) << "padding in " << lines[i];
    }
}

TEST(EncodeHeader, MalformedCharacterStaysInsideItsWord) {
    // 93 20: a lead byte whose second byte is no trail byte is one character.
    const std::string encoded = Bytes(EncodeHeader("\x93\x20\x93\xfa", "Subject: ", tkKanaNoConv));
    EXPECT_EQ(encoded.find('\0'), std::string::npos);
    EXPECT_EQ(encoded.compare(0, kWordStart.size(), kWordStart), 0);
}

// ---- UTF-8 words ----

/// The bytes of one Base64 text (no line breaks).
std::string FromBase64(std::string_view text) {
    static constexpr std::string_view kAlphabet =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    uint32_t bits = 0;
    int count = 0;
    for (const char c : text) {
        const size_t value = kAlphabet.find(c);
        if (value == std::string_view::npos) {
            break;  // "=" padding ends the data
        }
        bits = (bits << 6) | static_cast<uint32_t>(value);
        count += 6;
        if (count >= 8) {
            count -= 8;
            out += static_cast<char>((bits >> count) & 0xFF);
        }
    }
    return out;
}

/// Every "=?UTF-8?B?...?=" word of a folded value, decoded, with the line it is on.
struct Utf8Word {
    std::string bytes;
    size_t line;
    size_t width;
};

std::vector<Utf8Word> Utf8WordsOf(const std::string& folded) {
    constexpr std::string_view kStart = "=?UTF-8?B?";
    std::vector<Utf8Word> words;
    size_t line = 0;
    for (size_t at = 0; at < folded.size();) {
        const size_t start = folded.find(kStart, at);
        if (start == std::string::npos) {
            break;
        }
        line += static_cast<size_t>(std::count(folded.begin() + static_cast<long>(at),
                                               folded.begin() + static_cast<long>(start), '\0'));
        const size_t end = folded.find("?=", start + kStart.size());
        words.push_back(
            {FromBase64(folded.substr(start + kStart.size(), end - start - kStart.size())), line,
             end + 2 - start});
        at = end + 2;
    }
    return words;
}

struct Utf8HeaderCase {
    const char* label;
    std::string text;
    std::string encoded;  // empty: only the rules are checked
    /// Every token holds non-ASCII text: the words are one run, read back whole.
    bool oneRun = true;
};

class Utf8HeaderWords : public testing::TestWithParam<Utf8HeaderCase> {};

TEST_P(Utf8HeaderWords, KeepWholeCharactersWithinTheFoldingRules) {
    const Utf8HeaderCase& c = GetParam();
    HeaderFolder folder(std::string_view("Subject: ").size());
    AddUnstructuredUtf8Text(folder, c.text);
    const std::string& folded = folder.Text();
    if (!c.encoded.empty()) {
        EXPECT_EQ(folded, c.encoded);
    }
    const auto lines = Lines(folded);
    for (size_t i = 0; i < lines.size(); ++i) {
        EXPECT_LE(lines[i].size() + (i == 0 ? 9 : 0), 76U) << lines[i];
    }
    const auto words = Utf8WordsOf(folded);
    std::string decoded;
    for (size_t i = 0; i < words.size(); ++i) {
        EXPECT_LE(words[i].width, 75U);
        // No word splits a character: each decodes alone.
        EXPECT_TRUE(Unicode::IsValid(words[i].bytes)) << c.label << " word " << i;
        decoded += words[i].bytes;
    }
    // Without ASCII tokens between them the words are one run: all but the last
    // encode whole 3-byte groups where a character boundary allows it (every
    // case below has such a boundary within a word's room).
    if (c.oneRun) {
        for (size_t i = 0; i + 1 < words.size(); ++i) {
            EXPECT_EQ(words[i].bytes.size() % 3, 0U) << c.label << " word " << i;
        }
        EXPECT_EQ(decoded, c.text);
    }
}

std::string Repeated(std::string_view piece, int times) {
    std::string text;
    for (int i = 0; i < times; ++i) {
        text += piece;
    }
    return text;
}

INSTANTIATE_TEST_SUITE_P(
    Scripts, Utf8HeaderWords,
    testing::Values(
        // ASCII tokens stay plain between the runs; each run is one text.
        Utf8HeaderCase{"LatinWithPlainToken", "Café déjà vu 😀 会議",
                       "=?UTF-8?B?Q2Fmw6kgZMOpasOg?= vu =?UTF-8?B?8J+YgCDkvJrorbA=?=", false},
        // 39 bytes fit the first line after "Subject: "; 36 of them are the
        // longest whole 3-byte groups, the rest goes to the next line.
        Utf8HeaderCase{
            "TwoByteLettersFoldAtAThreeByteGroup", Repeated("é", 30),
            "=?UTF-8?B?" + std::string("w6nDqcOpw6nDqcOpw6nDqcOpw6nDqcOpw6nDqcOpw6nDqcOp") +
                "?=" + std::string("\0 ", 2) + "=?UTF-8?B?w6nDqcOpw6nDqcOpw6nDqcOpw6nDqcOp?="},
        // A 4-byte emoji never splits at a fold.
        Utf8HeaderCase{"EmojiAtTheFold", "é" + Repeated("😀", 14), ""},
        Utf8HeaderCase{"Greek", Repeated("Καλημέρα κόσμε ", 6) + "τέλος", ""},
        Utf8HeaderCase{"Cyrillic", Repeated("Съешь же ещё этих мягких ", 4) + "булок", ""},
        Utf8HeaderCase{"Korean", Repeated("안녕하세요", 12), ""},
        Utf8HeaderCase{"ZwjFamilyAndFlags",
                       Repeated("👨‍👩‍👧‍👦🇯🇵🇫🇷", 5), ""},
        Utf8HeaderCase{"CombiningMarks", Repeated("e\xcc\x81", 40), ""},
        Utf8HeaderCase{"Cp932OnlyCharacters", Repeated("①㈱№", 10), ""},
        // The room left on a line holds no unpadded prefix ("👍 よろしく" is 17
        // bytes): the word moves to a fresh line rather than end padded, which
        // GMime, joining a run's Base64, would stop reading at.
        Utf8HeaderCase{"NoUnpaddedPrefixInTheRoomLeft",
                       "会議の資料です😀🎉 来週の予定について👍 よろしくお願いします🙏", ""}),
    [](const testing::TestParamInfo<Utf8HeaderCase>& info) {
        return std::string(info.param.label);
    });

TEST(Utf8Words, NameWordsHoldTheWholeName) {
    // A display name or file name is one encoded text, its blanks inside.
    HeaderFolder folder(11);
    AddUtf8Words(folder, {}, "Renée Müller");
    EXPECT_EQ(folder.Text(), "=?UTF-8?B?UmVuw6llIE3DvGxsZXI=?=");
}

}  // namespace
}  // namespace Korvel
