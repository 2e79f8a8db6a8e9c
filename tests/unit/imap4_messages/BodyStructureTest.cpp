// The BODYSTRUCTURE scanner: the shapes servers send (single parts, multiparts of
// leaves, nested multiparts, NIL parameter lists, message/rfc822 parts with their
// own envelope and structure, extension data, literals), the names it finds
// (NAME in any case, encoded words, RFC 2231 values, ATTACHMENT dispositions),
// and a defined status for malformed input.
#include "imap4/Imap4BodyStructure.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

namespace Korvel {
namespace {

const std::string kNihonPdf = "日本.pdf";

struct ScanCase {
    const char* label;
    std::string response;
    std::vector<BodyPart> parts;
};

std::string Fetch(const std::string& structure) {
    return "* 1 FETCH (BODYSTRUCTURE " + structure + ")\r\n";
}

const std::string kTextPart =
    R"(("TEXT" "PLAIN" ("CHARSET" "ISO-2022-JP") NIL NIL "7BIT" 120 4 NIL NIL NIL))";

std::vector<ScanCase> ScanCases() {
    return {
        {"multipart of a text and a file",
         Fetch("(" + kTextPart +
               R"(("APPLICATION" "PDF" ("NAME" "a.pdf") NIL NIL "BASE64" 5000 NIL NIL NIL) )"
               R"("MIXED" ("BOUNDARY" "xyz") NIL NIL))"),
         {{"TEXT/PLAIN", "", "7BIT", "120"}, {"APPLICATION/PDF", "a.pdf", "BASE64", "5000"}}},
        {"single part",
         Fetch(R"(("TEXT" "PLAIN" ("CHARSET" "US-ASCII") NIL NIL "7BIT" 3 1))"),
         {{"TEXT/PLAIN", "", "7BIT", "3"}}},
        {"encoded-word name",
         Fetch(R"(("APPLICATION" "PDF" ("NAME" "=?ISO-2022-JP?B?GyRCRnxLXBsoQi5wZGY=?=") )"
               R"(NIL NIL "BASE64" 10))"),
         {{"APPLICATION/PDF", kNihonPdf, "BASE64", "10"}}},
        {"attachment disposition filename",
         Fetch(R"(("TEXT" "PLAIN" NIL NIL NIL "7BIT" 5 1 NIL ("ATTACHMENT" ("FILENAME" "b.txt")) )"
               R"(NIL))"),
         {{"TEXT/PLAIN", "b.txt", "7BIT", "5"}}},
        {"inline disposition gives no name",
         Fetch(R"(("IMAGE" "PNG" NIL "<c1>" NIL "BASE64" 8 NIL ("INLINE" ("FILENAME" "i.png"))))"),
         {{"IMAGE/PNG", "", "BASE64", "8"}}},
        {"bytes that are not UTF-8 in the fields become \"?\"",
         Fetch("(\"TEXT\" \"PL\xff\" NIL NIL NIL \"7B\xc3IT\" 5 1)"),
         {{"TEXT/PL?", "", "7B?IT", "5"}}},
        {"lower-case parameter names as Dovecot passes them",
         Fetch(R"(("application" "octet-stream" ("charset" "x" "name" "c.bin") NIL NIL )"
               R"("base64" 4 NIL NIL NIL NIL))"),
         {{"application/octet-stream", "c.bin", "base64", "4"}}},
        {"RFC 2231 filename in the disposition",
         Fetch(R"(("APPLICATION" "PDF" NIL NIL NIL "BASE64" 6 NIL )"
               R"(("attachment" ("filename*" "UTF-8''%E6%97%A5%E6%9C%AC.pdf")) NIL NIL))"),
         {{"APPLICATION/PDF", kNihonPdf, "BASE64", "6"}}},
        {"RFC 2231 continuations",
         Fetch(R"(("APPLICATION" "PDF" ("name*0*" "UTF-8''%E6%97%A5" "name*1*" "%E6%9C%AC" )"
               R"("name*2" ".pdf") NIL NIL "BASE64" 6))"),
         {{"APPLICATION/PDF", kNihonPdf, "BASE64", "6"}}},
        {"nested multipart flattened, inner boundary skipped",
         Fetch("((" + kTextPart +
               R"(("TEXT" "HTML" ("CHARSET" "UTF-8") NIL NIL "QUOTED-PRINTABLE" 30 2 NIL NIL NIL) )"
               R"("ALTERNATIVE" ("BOUNDARY" "in") NIL NIL))"
               R"(("IMAGE" "JPEG" ("NAME" "p.jpg") "<id>" NIL "BASE64" 900 NIL NIL NIL) )"
               R"("RELATED" ("BOUNDARY" "out" "TYPE" "multipart/alternative") NIL NIL))"),
         {{"TEXT/PLAIN", "", "7BIT", "120"},
          {"TEXT/HTML", "", "QUOTED-PRINTABLE", "30"},
          {"IMAGE/JPEG", "p.jpg", "BASE64", "900"}}},
        {"message/rfc822 part is one part; its structure is not listed",
         Fetch(
             "(" + kTextPart +
             R"(("MESSAGE" "RFC822" ("NAME" "ignored") NIL NIL "7BIT" 400 )"
             R"~(("Mon, 1 Jan 2024 00:00:00 +0000" "inner (subject)" NIL NIL NIL NIL NIL NIL NIL )~"
             R"("<m@x>") ("TEXT" "PLAIN" ("NAME" "inner.txt") NIL NIL "7BIT" 10 1) 12 NIL )"
             R"(("ATTACHMENT" ("FILENAME" "fwd.eml")) NIL) "MIXED" ("BOUNDARY" "b") NIL NIL))"),
         {{"TEXT/PLAIN", "", "7BIT", "120"}, {"MESSAGE/RFC822", "fwd.eml", "7BIT", "400"}}},
        {"quoted strings with escapes and literals",
         Fetch(R"(("APPLICATION" "PDF" ("NAME" {9})"
               "\r\n"
               R"~(q"uote.pd) NIL "a \"desc\" (x)" "BASE64" 7))~"),
         {{"APPLICATION/PDF", "q\"uote.pd", "BASE64", "7"}}},
        {"FLAGS before the item and lower-case keyword",
         "* 4 FETCH (FLAGS (\\Seen) bodystructure (\"TEXT\" \"PLAIN\" NIL NIL NIL \"8BIT\" 2 "
         "1))\r\n",
         {{"TEXT/PLAIN", "", "8BIT", "2"}}},
    };
}

class ScanTest : public testing::TestWithParam<ScanCase> {};

TEST_P(ScanTest, FindsTheLeafParts) {
    std::vector<BodyPart> parts;
    ASSERT_EQ(ParseBodyStructure(GetParam().response, parts), 0);
    ASSERT_EQ(parts.size(), GetParam().parts.size());
    for (size_t i = 0; i < parts.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(parts[i].contentType, GetParam().parts[i].contentType);
        EXPECT_EQ(parts[i].name, GetParam().parts[i].name);
        EXPECT_EQ(parts[i].encoding, GetParam().parts[i].encoding);
        EXPECT_EQ(parts[i].size, GetParam().parts[i].size);
    }
}

INSTANTIATE_TEST_SUITE_P(Shapes, ScanTest, testing::ValuesIn(ScanCases()), [](const auto& info) {
    std::string name;
    for (const char* p = info.param.label; *p != '\0'; ++p) {
        name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
    }
    return name;
});

TEST(ScanFailureTest, MalformedInputGivesTheStatusAndNoParts) {
    const std::vector<std::string> malformed = {
        "* 1 FETCH (FLAGS (\\Seen))\r\n",                // no structure at all
        "",                                              // nothing collected
        Fetch(R"(("TEXT" "PLAIN" NIL NIL NIL "7BIT")"),  // cut short
        "* 1 FETCH (BODYSTRUCTURE (\"TEXT\" \"PLAIN\" NIL NIL NIL \"7BIT\" 5\r\n",  // unbalanced
        Fetch(R"(("TEXT" "PLAIN" NIL NIL "7BIT" 5))"),  // six basic fields
        Fetch(R"(("TEXT" "PLAIN" ("NAME" "unterminated) NIL NIL "7BIT" 5))"),
        Fetch(R"(("A" "B" ("NAME" {99})"
              "\r\nshort) NIL NIL \"7BIT\" 5))"),              // literal past the end
        Fetch(std::string(200, '(') + std::string(200, ')')),  // nested too deeply
        Fetch("((NIL NIL) \"MIXED\")"),                        // a leaf without type
    };
    for (const std::string& response : malformed) {
        SCOPED_TRACE(response);
        std::vector<BodyPart> parts = {{"x", "y", "z", "1"}};
        EXPECT_EQ(ParseBodyStructure(response, parts), kStatusNoBodyStructure);
        EXPECT_TRUE(parts.empty());
    }
}

TEST(ScanFailureTest, TheWordInsideDataIsNeverTheItem) {
    // Found only as an item of a FETCH response: not inside a quoted subject, not
    // inside a literal, not in a line that is no FETCH response.
    const std::string structure = R"(("TEXT" "PLAIN" NIL NIL NIL "7BIT" 3 1))";
    const std::string decoy = R"(BODYSTRUCTURE ("IMAGE" "GIF" NIL NIL NIL "BASE64" 9))";
    const std::string literal = "BODYSTRUCTURE (\"x";
    const std::string response = "* 2 EXISTS " + decoy + "\r\n* 1 FETCH (ENVELOPE (NIL \"" + decoy +
                                 "\") BODY[1] {" + std::to_string(literal.size()) + "}\r\n" +
                                 literal + " BODYSTRUCTURE " + structure + ")\r\n";
    std::vector<BodyPart> parts;
    ASSERT_EQ(ParseBodyStructure(response, parts), 0);
    ASSERT_EQ(parts.size(), 1U);
    EXPECT_EQ(parts[0].contentType, "TEXT/PLAIN");
}

TEST(ScanFailureTest, AFailedStructureFollowedByManyWordsEndsTheScan) {
    // Each "BODYSTRUCTURE (\"" would once have started a scan to the end of the text.
    std::string words;
    while (words.size() < 200000) {
        words += "BODYSTRUCTURE (\"";
    }
    const std::string response = Fetch(R"(("TEXT" "PLAIN" NIL NIL "7BIT" 5))") +
                                 "* 1 FETCH (BODY[] {" + std::to_string(words.size()) + "}\r\n" +
                                 words + ")\r\n";
    std::vector<BodyPart> parts;
    EXPECT_EQ(ParseBodyStructure(response, parts), kStatusNoBodyStructure);
    EXPECT_TRUE(parts.empty());
}

TEST(Rfc2231Test, DecodesCharsetAndPercentEscapes) {
    EXPECT_EQ(DecodeRfc2231Value("UTF-8'ja'%E6%97%A5%E6%9C%AC.pdf"), kNihonPdf);
    EXPECT_EQ(DecodeRfc2231Value("us-ascii''a%20b"), "a b");
    EXPECT_EQ(DecodeRfc2231Value("no%2Dcharset"), "no-charset");
    EXPECT_EQ(DecodeRfc2231Value("x''%4"), "%4");  // a cut escape stays as it is
    // any charset iconv knows; an unknown one and none are read as unlabelled text
    EXPECT_EQ(DecodeRfc2231Value("koi8-r''%EF%D4%DE%A3%D4"), "Отчёт");
    EXPECT_EQ(DecodeRfc2231Value("GB18030'zh'%B1%A8%B8%E6"), "报告");
    EXPECT_EQ(DecodeRfc2231Value("x-unknown''Gr%C3%BC%C3%9Fe"), "Grüße");
    EXPECT_EQ(DecodeRfc2231Value("%93%fa%96%7b"), "日本");
}

}  // namespace
}  // namespace Korvel

namespace Korvel {
namespace {

// The structures Dovecot returns for messages this library's Smtp composes,
// captured once into test data: lower-case parameter names, encoded-word names
// in both the type and the disposition, an inline image named only by its type.
TEST(DovecotStructureTest, MessagesComposedBySmtp) {
    std::ifstream file(std::string(KORVEL_TEST_DATA_DIR) + "/imap4/dovecot-bodystructures.txt",
                       std::ios::binary);
    ASSERT_TRUE(file);
    std::vector<std::string> responses;
    for (std::string line; std::getline(file, line);) {
        if (!line.empty() && line[0] == '*') {
            responses.push_back(line + "\n");
        }
    }
    const std::string kReport = "報告書.pdf";
    const std::string kMemo = "メモ.txt";
    const std::vector<std::vector<BodyPart>> expected = {
        {{"text/plain", "", "7bit", "16"}},
        {{"text/plain", "", "7bit", "5"},
         {"application/pdf", kReport, "base64", "4104"},
         {"text/plain", kMemo, "7bit", "24"}},
        {{"text/plain", "", "7bit", "3"},
         {"application/octet-stream", kMemo, "quoted-printable", "51"}},
        {{"text/html", "", "7bit", "20"}, {"image/png", "pic.png", "base64", "684"}},
    };
    ASSERT_EQ(responses.size(), expected.size());
    for (size_t m = 0; m < responses.size(); ++m) {
        std::vector<BodyPart> parts;
        ASSERT_EQ(ParseBodyStructure(responses[m], parts), 0) << responses[m];
        ASSERT_EQ(parts.size(), expected[m].size()) << responses[m];
        for (size_t i = 0; i < parts.size(); ++i) {
            EXPECT_EQ(parts[i].contentType, expected[m][i].contentType);
            EXPECT_EQ(parts[i].name, expected[m][i].name);
            EXPECT_EQ(parts[i].encoding, expected[m][i].encoding);
            EXPECT_EQ(parts[i].size, expected[m][i].size);
        }
    }
}

}  // namespace
}  // namespace Korvel
