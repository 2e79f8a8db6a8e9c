// The SMTP engine's Base64 line encoder, Base64 length and header encoder.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "codec/CUtil.h"
#include "codec/SmtpEncoders.h"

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

TEST(EncodeHeader, PlainTextIsCopiedAndFoldedWithZeroAndSpace) {
    const std::string text(100, 'a');
    const std::string encoded = Bytes(EncodeHeader(text.c_str(), "Subject: ", tkKanaConv));
    EXPECT_EQ(encoded, std::string(66, 'a') + std::string("\0 ", 2) + std::string(34, 'a'));
}

TEST(EncodeHeader, PlainCharactersBesideAWordAreNotSeparated) {
    const std::string encoded =
        Bytes(EncodeHeader("Re:\x93\xfa\x96\x7b!", "Subject: ", tkKanaConv));
    EXPECT_EQ(encoded, "Re:=?ISO-2022-JP?B?GyRCRnxLXBsoQg==?=!");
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
        const size_t width = i == 0 ? 75 - std::strlen(tag) : 75;
        EXPECT_LE(line.size(), width) << "line " << i;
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

TEST(EncodeHeader, AWordNeedsThirtyColumnsOfItsLine) {
    // 36 letters leave 30 of the first line's 66 columns: the word fits there.
    // 37 letters leave 29: the line is folded before the word.
    const std::string word = "=?ISO-2022-JP?B?GyRCRnwbKEI=?=";
    const std::string fits = std::string(36, 'a') + "\x93\xfa";
    EXPECT_EQ(Bytes(EncodeHeader(fits.c_str(), "Subject: ", tkKanaConv)),
              std::string(36, 'a') + word);
    const std::string folds = std::string(37, 'a') + "\x93\xfa";
    EXPECT_EQ(Bytes(EncodeHeader(folds.c_str(), "Subject: ", tkKanaConv)),
              std::string(37, 'a') + std::string("\0 ", 2) + word);
}

TEST(EncodeHeader, MixedRandomTextDecodesBackAndKeepsTheWidths) {
    // Japanese characters among ASCII words: every line within its width, at
    // most one word a line, and the words decode back to the text.
    const std::vector<std::string> kanji = {"\x93\xfa", "\x96\x7b", "\x8c\xea", "\x82\xa0",
                                            "\x83\x4a", "\x81\x5b", "\xe0\x40", "\xea\xa4"};
    std::mt19937 rng(21);
    for (int round = 0; round < 200; ++round) {
        std::string text;
        const int pieces = static_cast<int>(rng() % 60) + 1;
        for (int i = 0; i < pieces; ++i) {
            if (rng() % 2 == 0) {
                text += kanji[rng() % kanji.size()];
            } else {
                text += static_cast<char>('a' + rng() % 26);
                if (rng() % 4 == 0) {
                    text += ' ';
                }
            }
        }
        const std::string tag(rng() % 30, 'T');
        const std::string encoded = Bytes(EncodeHeader(text.c_str(), tag.c_str(), tkKanaConv));
        const auto lines = Lines(encoded);
        std::string decoded;
        for (size_t i = 0; i < lines.size(); ++i) {
            std::string body = lines[i];
            const size_t width = i == 0 ? 75 - tag.size() : 75;
            ASSERT_LE(body.size(), width) << "round " << round << " line " << i;
            if (i != 0) {
                ASSERT_EQ(body[0], ' ');
                body.erase(0, 1);
            }
            int words = 0;
            decoded += DecodeLine(body, &words);
            ASSERT_LE(words, 1);
        }
        ASSERT_EQ(decoded, text) << "round " << round;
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
    // Between double-byte characters a raw kana ends the word; the next
    // character's word goes on a line of its own.
    EXPECT_EQ(Bytes(EncodeHeader("\x93\xfa\xb6\x96\x7b", "Subject: ", tkKanaNoConv)),
              "=?ISO-2022-JP?B?GyRCRnwbKEI=?=\xb6" + std::string("\0 ", 2) +
                  "=?ISO-2022-JP?B?GyRCS1wbKEI=?=");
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

TEST(EncodeHeader, MalformedCharacterIsOnlyEverAWordOfItsOwn) {
    // 93 20: a lead byte whose second byte is no trail byte. It opens a word but
    // does not join a run, and the following character gets the next line.
    const std::string encoded = Bytes(EncodeHeader("\x93\x20\x93\xfa", "Subject: ", tkKanaNoConv));
    const auto lines = Lines(encoded);
    ASSERT_EQ(lines.size(), 2U);
    int words = 0;
    EXPECT_EQ(DecodeLine(lines[0], &words), "\x93 ");
    EXPECT_EQ(DecodeLine(lines[1].substr(1), &words), "\x93\xfa");
}

TEST(EncodeHeader, LongTagFoldsBeforeTheFirstWord) {
    const std::string tag(60, 'X');
    const std::string encoded = Bytes(EncodeHeader("\x93\xfa", tag.c_str(), tkKanaConv));
    EXPECT_EQ(encoded, std::string("\0 =?ISO-2022-JP?B?GyRCRnwbKEI=?=", 32));
}

}  // namespace
}  // namespace Korvel
