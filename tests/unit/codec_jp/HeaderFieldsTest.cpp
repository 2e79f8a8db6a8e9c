// Received header fields: names without case, unfolding, values, parameters
// (RFC 2045, RFC 2231) and raw UTF-8 text.
#include "codec/HeaderFields.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace Korvel {
namespace {

using namespace HeaderFields;

const std::string kNihonSjis = "\x93\xFA\x96\x7B";
const std::string kNihonUtf8 = "\xE6\x97\xA5\xE6\x9C\xAC";

TEST(HeaderFields, NamesCompareWithoutCase) {
    struct Case {
        const char* field;
        const char* name;
        bool is;
    };
    const std::vector<Case> cases = {
        {"Message-ID: <1@x>", "Message-ID", true},  {"message-id: <1@x>", "Message-ID", true},
        {"MESSAGE-ID : <1@x>", "message-id", true}, {"Message-IDs: x", "Message-ID", false},
        {"Message-ID <1@x>", "Message-ID", false},  {"", "Subject", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(FieldNameIs(c.field, c.name), c.is) << c.field;
    }
    EXPECT_EQ(FieldValue("Subject:  a b \r\n"), "a b");
    EXPECT_EQ(FieldName("Subject: x"), "Subject");
}

TEST(HeaderFields, UnfoldingRemovesTheLineBreakOnly) {
    struct Case {
        std::string in;
        std::string out;
    };
    const std::vector<Case> cases = {
        {"Subject: bug demonstration\r\n 12345", "Subject: bug demonstration 12345"},
        {"a\r\n\tb\r\n  c", "a\tb  c"},
        {"a\n b", "a b"},
        {"a\r\nb", "a\r\nb"},  // not a fold: the next line starts no blank
        {"a\r\n", "a\r\n"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Unfold(c.in), c.out) << c.in;
    }
}

TEST(HeaderFields, ParametersPlainQuotedAndExtended) {
    struct Case {
        const char* label;
        std::string value;
        const char* name;
        bool found;
        std::string expected;
    };
    const std::vector<Case> cases = {
        {"plain", "text/plain; charset=us-ascii", "CHARSET", true, "us-ascii"},
        {"nameWithoutCase", "text/plain; Charset=x", "CHARSET", true, "x"},
        {"quotedSemicolon", "a/b; name=\"x;y.txt\"; size=3", "NAME", true, "x;y.txt"},
        {"quotedPair", "a/b; name=\"a\\\"b\\\\c\"", "NAME", true, "a\"b\\c"},
        {"windowsPathKeepsItsBackslashes", "a/b; name=\"..\\x\\y.txt\"", "NAME", true,
         "..\\x\\y.txt"},
        {"quotedSemicolonBeforeTheParameters", "a/b \";\" ; name=n", "NAME", true, "n"},
        {"singleQuoted", "a/b; name='a;b.bin'; x=1", "NAME", true, "a;b.bin"},
        {"singleQuotedWithoutAName", "a/b; ='x;y'; number=0", "NUMBER", true, "0"},
        {"extendedWithEmptyCharset", "a/b; name*=''a%20b", "NAME", true, "a b"},
        {"missing", "a/b; name=n", "FILENAME", false, ""},
        {"extended", "a/b; filename*=UTF-8''%E6%97%A5%E6%9C%AC.txt", "FILENAME", true,
         kNihonUtf8 + ".txt"},
        {"extendedLatin1", "a/b; filename*=iso-8859-1'fr'Caf%E9.txt", "FILENAME", true, "Café.txt"},
        {"extendedKoi8r", "a/b; name*=koi8-r''%F0%D2%C9%D7%C5%D4", "NAME", true, "Привет"},
        {"sectionsInAnyOrder", "a/b; name*1=\"b.txt\"; name*0*=UTF-8''%E6%97%A5", "NAME", true,
         "日b.txt"},
        {"sectionsStopAtAGap", "a/b; name*0=a; name*2=c", "NAME", true, "a"},
        // A plain value comes as it is: names are decoded (DecodeFileName) after.
        {"rawUtf8Value", "a/b; name=\"" + kNihonUtf8 + ".doc\"", "NAME", true, kNihonUtf8 + ".doc"},
    };
    for (const Case& c : cases) {
        std::string value = "unchanged";
        EXPECT_EQ(FindParameter(ReadParameters(c.value), c.name, value), c.found) << c.label;
        EXPECT_EQ(value, c.found ? c.expected : std::string("unchanged")) << c.label;
    }
}

TEST(HeaderFields, RawTextIsUtf8WhenValidElseCp932) {
    EXPECT_EQ(RawTextToEngine(kNihonUtf8), kNihonUtf8);
    EXPECT_EQ(RawTextToEngine(kNihonSjis), kNihonUtf8);
    EXPECT_EQ(RawTextToEngine("Gr\xC3\xBC\xC3\x9F"
                              "e \xF0\x9F\x98\x80"),
              "Grüße 😀");
    EXPECT_EQ(RawTextToEngine("ascii"), "ascii");
    EXPECT_FALSE(IsEightBitUtf8("ascii"));
    EXPECT_TRUE(IsEightBitUtf8(kNihonUtf8));
}

}  // namespace
}  // namespace Korvel
