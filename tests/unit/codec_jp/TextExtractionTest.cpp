// Header items, address lists, boundaries and the readable body of a message.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "codec/CUtil.h"

namespace Korvel {
namespace {

const std::string kNihonWord = "=?ISO-2022-JP?B?GyRCRnxLXBsoQg==?=";
const std::string kNihonJis = "\x1B$BF|K\\\x1B(B";

std::string Str(const CString& s) {
    return std::string(s, static_cast<size_t>(s.GetLength()));
}

TEST(ExtractHeaderItem, DecodesTheFirstMatchingLine) {
    const std::string header = "From: a@example.com\r\nSubject: Re: " + kNihonWord +
                               "\r\nTo: b@example.com\r\n\r\nSubject: body line\r\n";
    EXPECT_EQ(CUtil::ExtractHeaderItem(header.c_str(), "SUBJECT"), "Re: 日本");
    EXPECT_EQ(CUtil::ExtractHeaderItem(header.c_str(), "FROM"), "a@example.com");
    EXPECT_EQ(CUtil::ExtractHeaderItem(header.c_str(), "CC"), "");
}

TEST(ExtractHeaderItem, FoldedLinesTagPrefixesAndBodyLines) {
    // A folded value is joined (only the line break goes); the tag is compared in
    // upper case.
    EXPECT_EQ(CUtil::ExtractHeaderItem("subject: first\r\n\tsecond\r\n\r\n", "SUBJECT"),
              "first\tsecond");
    // "TO" also matches "Topic:", and the value starts after the tag and one byte.
    EXPECT_EQ(CUtil::ExtractHeaderItem("Topic: x\r\nTo: y\r\n", "TO"), "ic: x");
    // The walk does not stop at the end of the header.
    EXPECT_EQ(CUtil::ExtractHeaderItem("X: 1\r\n\r\nSubject: in body\r\n", "SUBJECT"), "in body");
    EXPECT_EQ(CUtil::ExtractHeaderItem("Subject:\r\n", "SUBJECT"), "");
    EXPECT_EQ(CUtil::ExtractHeaderItem("SUBJECT", "SUBJECT"), "");
}

TEST(ExtractMailAddress, SplitsAtEveryComma) {
    const auto list = CUtil::ExtractMailAddress("To: a, b,,c\r\n", "TO");
    ASSERT_TRUE(list.has_value());
    EXPECT_EQ(*list, (std::vector<std::string>{"a", " b", "", "c"}));
    const std::string cc = "Cc: \"Doe, John\" <j@x>, " + kNihonWord + " <n@x>\r\n";
    const auto quoted = CUtil::ExtractMailAddress(cc.c_str(), "CC");
    ASSERT_TRUE(quoted.has_value());
    EXPECT_EQ(*quoted, (std::vector<std::string>{"\"Doe", " John\" <j@x>", " 日本 <n@x>"}));
    EXPECT_FALSE(CUtil::ExtractMailAddress("From: a\r\n", "TO").has_value());
    const auto empty = CUtil::ExtractMailAddress("To:\r\n", "TO");
    ASSERT_TRUE(empty.has_value());
    EXPECT_EQ(*empty, std::vector<std::string>{""});
}

TEST(FindBoundary, TakesTheFirstBoundaryParameter) {
    EXPECT_EQ(Str(CUtil::FindBoundary(
                  "Content-Type: multipart/mixed;\r\n\tboundary=\"xyz\"\r\nX: y\r\n\r\n")),
              "xyz");
    EXPECT_EQ(Str(CUtil::FindBoundary("Content-Type: multipart/mixed; BoUnDaRy=AbC; x=y\r\n")),
              "AbC");
    EXPECT_EQ(Str(CUtil::FindBoundary("Subject: none\r\n\r\nbody\r\n")), "");
    // The whole text is searched.
    EXPECT_EQ(Str(CUtil::FindBoundary("A: b\r\n\r\nboundary=inbody\r\n")), "inbody");
    // Text may be UTF-8 (or any charset): the ASCII letters after a multi-byte
    // character ("한" ends in 0x9C, a CP932 lead byte) are matched like any other.
    EXPECT_EQ(Str(CUtil::FindBoundary("X: 한boundary=yes; boundary=no\r\n")), "yes");
}

std::optional<std::string> Body(const std::string& text, const char* sep, bool bodyOnly,
                                const char* cte = nullptr) {
    const CString separator(sep);
    const CString encoding(cte);
    return CUtil::ExtractBody(text.c_str(), separator, bodyOnly,
                              cte != nullptr ? &encoding : nullptr);
}

struct BodyCase {
    const char* label;
    std::string text;
    const char* sep;
    bool bodyOnly;
    const char* cte;
    std::optional<std::string> body;
};

class ExtractBodyCases : public testing::TestWithParam<BodyCase> {};

TEST_P(ExtractBodyCases, Extracts) {
    const BodyCase& c = GetParam();
    const std::string before = c.text;
    EXPECT_EQ(Body(c.text, c.sep, c.bodyOnly, c.cte), c.body);
    EXPECT_EQ(c.text, before);  // the caller's text is left as it was
}

const std::string kHeader = "Subject: x\r\n\r\n";
const std::string kMultiHeader = "Content-Type: multipart/mixed; boundary=b\r\n\r\n";

INSTANTIATE_TEST_SUITE_P(
    SinglePart, ExtractBodyCases,
    testing::Values(BodyCase{"pop3Unstuffed", kHeader + "..x\r\nline\r\n.\r\n", "--", false,
                             nullptr, ".x\r\nline\r\n"},
                    BodyCase{"pop3Japanese", kHeader + kNihonJis + "\r\n.\r\n", "--", false,
                             nullptr, "日本\r\n"},
                    BodyCase{"eachLineStartsInAscii", kHeader + "\x1B$BF|\r\nF|\x1B(B\r\n.\r\n",
                             "--", false, nullptr, "日\r\nF|\r\n"},
                    BodyCase{"pop3Base64", kHeader + "GyRCRnxLXBsoQg==\r\n.\r\n", "--", false,
                             "Base64", "日本"},
                    BodyCase{"qpSoftBreak", "a=3D=\r\nb", "--", true, "quoted-printable", "a=b"},
                    BodyCase{"pop3QpUnstuffedBeforeDecoding", kHeader + "..a=3D\r\n.\r\n", "--",
                             false, "Quoted-Printable", ".a=\r\n"},
                    BodyCase{"unknownEncodingIsText", kHeader + "YWJj\r\n.\r\n", "--", false,
                             "7bit", "YWJj\r\n"},
                    BodyCase{"imapBodyKeptAsItIs", "..x\r\nThanks.\r\n", "--", true, nullptr,
                             "..x\r\nThanks.\r\n"},
                    BodyCase{"pop3WithoutEmptyLine", "Subject: x\r\nno body", "--", false, nullptr,
                             std::nullopt},
                    BodyCase{"pop3EmptyBody", kHeader + ".\r\n", "--", false, nullptr, ""}),
    [](const testing::TestParamInfo<BodyCase>& info) { return info.param.label; });

INSTANTIATE_TEST_SUITE_P(
    Multipart, ExtractBodyCases,
    testing::Values(
        BodyCase{"firstTextPart",
                 kMultiHeader +
                     "preamble\r\n--b\r\nContent-Type: text/plain; charset=iso-2022-jp\r\n\r\n" +
                     kNihonJis + "\r\nline 2\r\n--b--\r\n.\r\n",
                 "--b", false, nullptr, "日本\r\nline 2\r\n"},
        BodyCase{"htmlBeforePlain",
                 "--b\r\nContent-Type: text/html\r\n\r\n<p>x</p>\r\n--b\r\n"
                 "Content-Type: text/plain\r\n\r\nplain\r\n--b--\r\n",
                 "--b", true, nullptr, "<p>x</p>\r\n"},
        BodyCase{"skipsNonTextParts",
                 "--b\r\nContent-Type: image/png\r\n\r\niVBOR\r\n--b\r\n"
                 "Content-Type: TEXT/PLAIN\r\n\r\nplain\r\n--b--\r\n",
                 "--b", true, nullptr, "plain\r\n"},
        BodyCase{"base64Part",
                 "--b\r\nContent-Type: text/plain\r\nContent-Transfer-Encoding: base64\r\n\r\n"
                 "GyRCRnxLXBsoQg==\r\n--b--\r\n",
                 "--b", true, nullptr, "日本"},
        BodyCase{"qpPartUnstuffedFirst",
                 kMultiHeader + "--b\r\nContent-Type: text/plain\r\nContent-Transfer-Encoding: "
                                "quoted-printable\r\n\r\n..a=3Db=\r\nc\r\n--b--\r\n.\r\n",
                 "--b", false, nullptr, ".a=bc"},
        BodyCase{"encodingBeforeContentTypeIsNotSeen",
                 "--b\r\nContent-Transfer-Encoding: base64\r\nContent-Type: text/plain\r\n\r\n"
                 "YWJj\r\n--b--\r\n",
                 "--b", true, nullptr, "YWJj\r\n"},
        BodyCase{"nestedPart",
                 "--b\r\nContent-Type: multipart/alternative; boundary=c\r\n\r\n--c\r\n"
                 "Content-Type: text/plain\r\n\r\ninner\r\n--c--\r\n--b--\r\n",
                 "--b", true, nullptr, "inner\r\n--c--\r\n"},
        BodyCase{"emptyPart",
                 "--b\r\nContent-Type: text/plain\r\n\r\n--b\r\nContent-Type: text/html\r\n\r\n"
                 "<p>x</p>\r\n--b--\r\n",
                 "--b", true, nullptr, ""},
        BodyCase{"missingClosingDelimiter",
                 kMultiHeader + "--b\r\nContent-Type: text/plain\r\n\r\nrest\r\n.\r\n", "--b",
                 false, nullptr, "rest\r\n"},
        BodyCase{"noDelimiterLine", kMultiHeader + "Content-Type: text/plain\r\n\r\nx\r\n.\r\n",
                 "--b", false, nullptr, std::nullopt},
        BodyCase{"noTextPart", "--b\r\nContent-Type: image/png\r\n\r\niVBOR\r\n--b--\r\n", "--b",
                 true, nullptr, std::nullopt},
        BodyCase{"noEmptyLineAfterThePartHeader", "--b\r\nContent-Type: text/plain\r\n", "--b",
                 true, nullptr, std::nullopt}),
    [](const testing::TestParamInfo<BodyCase>& info) { return info.param.label; });

}  // namespace
}  // namespace Korvel
