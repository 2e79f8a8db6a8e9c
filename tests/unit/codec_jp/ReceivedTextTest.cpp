// Received text into engine text (UTF-8) from any charset, and the piecewise
// decoders: any cut between two pieces gives the text the whole gives.
#include "codec/ReceivedText.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "codec/CUtil.h"

namespace Korvel {
namespace {

const std::string kNihonSjis = "\x93\xFA\x96\x7B";          // 日本
const std::string kNihonUtf8 = "\xE6\x97\xA5\xE6\x9C\xAC";  // 日本
const std::string kNihonEuc = "\xC6\xFC\xCB\xDC";           // 日本
const std::string kNihonJis = "\x1B$BF|K\\\x1B(B";          // 日本

TEST(ReceivedCharsets, NamesAreClassifiedWithoutRegardToCase) {
    using Kind = Unicode::CharsetKind;
    const std::vector<std::pair<std::string, Kind>> cases = {
        {"utf-8", Kind::kUtf8},
        {"\"UTF8\"", Kind::kUtf8},
        {"x-euc-jp", Kind::kIconv},
        {"ISO-2022-JP", Kind::kIso2022Jp},
        {"Shift_JIS", Kind::kCp932},
        {"windows-31j", Kind::kCp932},
        {"us-ascii", Kind::kAscii},
        {"iso-8859-1", Kind::kIconv},
        {"KOI8-R", Kind::kIconv},
        {"utf-8*en", Kind::kUtf8},
        {"", Kind::kUnlabelled},
        {"x-no-such-set", Kind::kUnlabelled},
        {"UTF-8//TRANSLIT", Kind::kUnlabelled},
    };
    for (const auto& [name, kind] : cases) {
        EXPECT_EQ(ClassifyReceivedCharset(name).kind, kind) << name;
        EXPECT_EQ(IsConvertedCharset(ClassifyReceivedCharset(name)), kind != Kind::kUnlabelled)
            << name;
    }
}

struct ConvertCase {
    const char* label;
    std::string charset;
    std::string in;
    std::string out;
    bool converted;
};

class ConvertReceived : public testing::TestWithParam<ConvertCase> {};

TEST_P(ConvertReceived, IntoEngineText) {
    std::string out = "<";
    EXPECT_EQ(CUtil::ConvertReceivedText(GetParam().charset, GetParam().in, out),
              GetParam().converted);
    EXPECT_EQ(out, "<" + GetParam().out);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ConvertReceived,
    testing::Values(
        ConvertCase{"utf8", "UTF-8", "a" + kNihonUtf8, "a" + kNihonUtf8, true},
        ConvertCase{"utf8Emoji", "utf-8", "\xF0\x9F\x98\x80!", "\xF0\x9F\x98\x80!", true},
        ConvertCase{"utf8Malformed", "utf-8", "a\xE6\x97", "a\uFFFD", true},
        ConvertCase{"eucJp", "EUC-JP", kNihonEuc + "\x8E\xB1", kNihonUtf8 + "ｱ", true},
        ConvertCase{"iso2022jp", "iso-2022-jp", kNihonJis, kNihonUtf8, true},
        ConvertCase{"shiftJis", "Shift_JIS", kNihonSjis + "\xB1", kNihonUtf8 + "ｱ", true},
        ConvertCase{"cp932NecSpecial", "CP932", "\x87\x40\x87\x82", "①№", true},
        ConvertCase{"latin1", "ISO-8859-1", "caf\xE9", "café", true},
        ConvertCase{"windows1252", "windows-1252", "\x80 \x93q\x94", "€ “q”", true},
        ConvertCase{"koi8u", "KOI8-U", "\xA4", "є", true},
        ConvertCase{"gbkAsGb2312", "gb2312", "\x81\x40", "丂", true},
        ConvertCase{"iso2022jp2Greek", "ISO-2022-JP-2", "\x1B.F\x1BNa", "α", true},
        ConvertCase{"noCharsetUtf8", "", kNihonUtf8, kNihonUtf8, false},
        ConvertCase{"noCharsetShiftJis", "", kNihonSjis, kNihonUtf8, false},
        ConvertCase{"unknownCharsetShiftJis", "x-unknown", kNihonSjis, kNihonUtf8, false},
        ConvertCase{"asciiLabelWith8BitUtf8", "us-ascii", kNihonUtf8, kNihonUtf8, true}),
    [](const testing::TestParamInfo<ConvertCase>& info) { return info.param.label; });

/// Converts `text` cut at every position into two pieces and at every byte.
void ExpectEveryCutAlike(const ReceivedCharset& charset, const std::string& text) {
    std::string whole;
    {
        ReceivedTextDecoder d(charset);
        d.Convert(text, whole);
        d.Finish(whole);
    }
    for (size_t cut = 0; cut <= text.size(); ++cut) {
        ReceivedTextDecoder d(charset);
        std::string out;
        d.Convert(text.substr(0, cut), out);
        d.Convert(text.substr(cut), out);
        d.Finish(out);
        EXPECT_EQ(out, whole) << "cut at " << cut;
    }
    ReceivedTextDecoder d(charset);
    std::string out;
    for (const char c : text) {
        d.Convert(std::string(1, c), out);
    }
    d.Finish(out);
    EXPECT_EQ(out, whole) << "byte by byte";
}

TEST(ReceivedTextDecoder, ACutCharacterOrShiftStateWaitsForTheNextPiece) {
    const auto named = [](const char* name) { return ReceivedCharset::Named(name); };
    ExpectEveryCutAlike(named("ISO-2022-JP"),
                        "ab" + kNihonJis + "\x1B$B$\"\x1B(I1\x1B(Bz" + kNihonJis);
    // Raw Shift-JIS inside ISO-2022-JP text (a common sender's fault) cut anywhere.
    ExpectEveryCutAlike(named("ISO-2022-JP"), "a" + kNihonSjis + "b" + kNihonJis);
    ExpectEveryCutAlike(named("UTF-8"), kNihonUtf8 + "a\xF0\x9F\x98\x80\xE6" + kNihonUtf8);
    ExpectEveryCutAlike(named("EUC-JP"), kNihonEuc + "a\x8E\xB1\x8F\xB0\xA1" + kNihonEuc);
    ExpectEveryCutAlike(named("Shift_JIS"), kNihonSjis + "a\xB1" + kNihonSjis + "\x81");
    ExpectEveryCutAlike(named("GB18030"), "\xD6\xD0\x81\x30\x81\x30z");
    ExpectEveryCutAlike(named("UTF-16BE"), std::string("\x00a\xD8\x3D\xDE\x00", 6));
    // The shift state itself carries: a piece that starts inside double-byte mode.
    ReceivedTextDecoder d(named("ISO-2022-JP"));
    std::string out;
    d.Convert("\x1B$BF|", out);
    d.Convert("K\\\x1B(B", out);
    d.Finish(out);
    EXPECT_EQ(out, kNihonUtf8);
}

std::string StreamBase64(const std::string& text) {
    Base64StreamDecoder d;
    std::string out;
    d.Decode(text, out);
    d.Finish(out);
    return out;
}

TEST(Base64StreamDecoder, FollowsRfc2045) {
    struct Case {
        const char* label;
        std::string in;
        std::string out;
    };
    const std::vector<Case> cases = {
        {"plain", "QUJD", "ABC"},
        {"lineBreaksIgnored", "QU\r\nJD\r\nRA==\r\n", "ABCD"},
        {"strayBytesIgnored",
         "Q U*J\x01"
         "D",
         "ABC"},
        {"paddingEndsTheData", "QQ==QUJD", "A"},
        {"onePadEndsTheData", "QUI=\r\nQUJD", "AB"},
        {"bytesAfterThePaddingGiveNothing", "QQ==\xFF\xFF\r\n--", "A"},
        {"earlyEqualsIsIgnored", "=QUJD", "ABC"},
        {"shortQuartetAtTheEnd", "QUJDRA", "ABCD"},
        {"oneCharacterGivesNothing", "QUJDR", "ABC"},
        {"empty", "", ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(StreamBase64(c.in), c.out) << c.label;
    }
}

TEST(Base64StreamDecoder, AQuartetCutBetweenPiecesDecodesAsTheWhole) {
    for (const std::string& text :
         {std::string("SGVsbG8sIHdvcmxkIQ=="), std::string("AAEC/w"),
          std::string("QUJD\r\nREVG R0g=x"), std::string("4pyTIMOgIGxhIG1vZGU"),
          std::string("QU\r\nJ\r\nD=\r\nQQ")}) {
        const std::string whole = StreamBase64(text);
        for (size_t cut = 0; cut <= text.size(); ++cut) {
            for (size_t cut2 = cut; cut2 <= text.size(); ++cut2) {
                Base64StreamDecoder d;
                std::string out;
                d.Decode(text.substr(0, cut), out);
                d.Decode(text.substr(cut, cut2 - cut), out);
                d.Decode(text.substr(cut2), out);
                d.Finish(out);
                ASSERT_EQ(out, whole) << text << " cut at " << cut << "," << cut2;
            }
        }
    }
}

TEST(QuotedPrintableStreamDecoder, AnEscapeCutBetweenPiecesDecodesAsTheWhole) {
    // "==d" keeps both signs (no two hex digits follow); "=4" then "1" is one escape;
    // "==1B" is a kept "=" and then the escape "=1B", however it is cut.
    for (const std::string& text :
         {std::string("a=3Db=\r\nc=E6=97=A5 =\nend="), std::string("x=41==d=\r"),
          std::string("===4g=\n="), std::string("q?=1B$BF|K\\==1B$BF|K\\=?="),
          std::string("=S\x93\xfa\x96{abc\xb6\xde\xcaq?=1B$BF|K\\==1B$BF|K\\=?=")}) {
        std::string copy = text;
        std::vector<char> buf(text.size() + 1);
        const long n = CUtil::DecodeQuotedPrintable(copy.data(), buf.data());
        const std::string whole(buf.data(), static_cast<size_t>(n));
        for (size_t cut = 0; cut <= text.size(); ++cut) {
            QuotedPrintableStreamDecoder d;
            std::string out;
            d.Decode(text.substr(0, cut), out);
            d.Decode(text.substr(cut), out);
            d.Finish(out);
            EXPECT_EQ(out, whole) << text << " cut at " << cut;
        }
    }
}

TEST(DecodeHeaderCharsets, Utf8EucJpAndShiftJisWordsBecomeEngineText) {
    const auto decode = [](const std::string& in) { return CUtil::DecodeHeaderText(in); };
    EXPECT_EQ(decode("=?UTF-8?B?5pel5pys?= x"), kNihonUtf8 + " x");
    EXPECT_EQ(decode("Re: =?utf-8?q?=E6=97=A5=E6=9C=AC?= x"), "Re: " + kNihonUtf8 + " x");
    EXPECT_EQ(decode("=?EUC-JP?B?xvzL3A==?= x"), kNihonUtf8 + " x");
    EXPECT_EQ(decode("=?shift_jis?B?k/qWew==?= x"), kNihonUtf8 + " x");
    EXPECT_EQ(decode("=?UTF-8?B?5pel?= =?UTF-8?B?5pys?= x"), kNihonUtf8 + " x");
    EXPECT_EQ(decode("=?ISO-8859-1?Q?caf=E9?= x"), "café x");
}

}  // namespace
}  // namespace Korvel
