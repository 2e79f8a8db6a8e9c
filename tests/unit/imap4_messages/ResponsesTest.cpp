// Readings of response lines: which lines are FETCH and SEARCH responses, the
// literal size that ends a line (never one earlier on it), SEARCH numbers with
// modifiers and junk, header line decoding, and part headers with every
// parameter form.
#include "imap4/Imap4Responses.h"

#include "imap4/Imap4Response.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace Korvel {
namespace {

TEST(FetchResponseTest, OnlyNumberedFetchLines) {
    EXPECT_TRUE(IsFetchResponse("* 12 FETCH (FLAGS (\\Seen))\r\n"));
    EXPECT_TRUE(IsFetchResponse("* 1 fetch (BODY[HEADER] {3}"));
    EXPECT_EQ(FetchMessageNumber("* 12 FETCH (FLAGS ())\r\n"), 12);
    for (const char* line : {"* 4 EXISTS\r\n", "* 3 EXPUNGE\r\n", "* FLAGS (\\Seen)\r\n",
                             "* 1 RECENT\r\n", "* SEARCH 1 2\r\n", "tk2 OK FETCH done\r\n",
                             "* 99999999999 FETCH (x)\r\n", "* 1 FETCHED\r\n", "*"}) {
        EXPECT_FALSE(IsFetchResponse(line)) << line;
    }
}

TEST(AnnouncedLiteralSizeTest, OnlyTheSizeThatEndsTheLine) {
    struct Case {
        std::string line;
        std::optional<size_t> size;
    };
    const std::vector<Case> cases = {
        {"* 1 FETCH (RFC822.HEADER {310}\r\n", 310},
        {"* 1 FETCH (RFC822.HEADER {310}", 310},
        {"* 1 FETCH (RFC822.HEADER NIL)\r\n", std::nullopt},
        {"* 1 FETCH (FLAGS (\\Seen) BODY[2] {5000}\r\n", 5000},
        {"* 1 FETCH (ENVELOPE (\"{12 apples}\") BODY[] {7}\r\n", 7},
        {"* 1 FETCH (ENVELOPE (\"{12 apples}\"))\r\n", std::nullopt},
        {"* 1 FETCH (BODY[] {0}\r\n", 0},
        {"* 1 FETCH (BODY[] {}\r\n", std::nullopt},
        {"{5}\r\n", 5},
        {"5}\r\n", std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(AnnouncedLiteralSize(c.line), c.size) << c.line;
    }
}

TEST(SearchResultsTest, NumbersOfSearchLinesOnly) {
    struct Case {
        std::string line;
        std::vector<int32_t> numbers;
    };
    const std::vector<Case> cases = {
        {"* SEARCH 2 84 882\r\n", {2, 84, 882}},
        {"* SEARCH\r\n", {}},
        {"* SEARCH", {}},
        {"* SEARCH 5\r\n", {5}},
        {"* search 7  9\r\n", {7, 9}},
        {"* SEARCH 1 3 (MODSEQ 917)\r\n", {1, 3}},
        {"* SEARCH 1 x2 99999999999 4\r\n", {1, 4}},
        {"* 4 EXISTS\r\n", {}},
        {"* 3 EXPUNGE\r\n", {}},
        {"* SEARCHING 1\r\n", {}},
    };
    for (const Case& c : cases) {
        std::vector<int32_t> results;
        AddSearchResults(c.line, results);
        EXPECT_EQ(results, c.numbers) << c.line;
    }
}

TEST(DecodeHeaderLineTest, JisAndEncodedWordsInAnyCharset) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        // Subject: 日本 as raw ISO-2022-JP and as an encoded word
        {"Subject: \x1b$BF|K\\\x1b(B\r\n", "Subject: 日本\r\n"},
        {"Subject: =?ISO-2022-JP?B?GyRCRnxLXBsoQg==?=\r\n", "Subject: 日本\r\n"},
        {"From: a@b\r\n", "From: a@b\r\n"},
        {"Subject: =?ISO-8859-1?Q?Caf=E9_cr=E8me?=\r\n", "Subject: Café crème\r\n"},
        {"Subject: =?KOI8-R?B?8NLJ18XUIM3J0g==?=\r\n", "Subject: Привет мир\r\n"},
        {"Subject: =?UTF-8?B?8J+YgCDtlZzqta3slrQ=?=\r\n", "Subject: 😀 한국어\r\n"},
        // raw 8-bit text: UTF-8 where it is valid, else Shift-JIS
        {"Subject: Grüße 😀\r\n", "Subject: Grüße 😀\r\n"},
        {"Subject: \x93\xfa\x96{\r\n", "Subject: 日本\r\n"},
    };
    for (const auto& [line, decoded] : cases) {
        EXPECT_EQ(DecodeHeaderLine(line), decoded) << line;
    }
}

TEST(DecodeJisLinesTest, EachLineByItsOwnForm) {
    EXPECT_EQ(DecodeJisLines("a \x1b$BF|K\\\x1b(B\r\nGrüße 😀\r\n\x93\xfa\x96{\r\nend"),
              "a 日本\r\nGrüße 😀\r\n日本\r\nend");
    EXPECT_EQ(DecodeJisLines(""), "");
}

struct InfoCase {
    const char* label;
    std::string header;
    std::string name;
    std::string type;
    PartEncoding encoding;
};

TEST(AttachmentInfoTest, ReadsTheMimeHeader) {
    const std::vector<InfoCase> cases = {
        {"name and base64",
         "Content-Type: application/pdf; name=\"a.pdf\"\r\n"
         "Content-Transfer-Encoding: base64\r\n\r\n",
         "a.pdf", "application/pdf", PartEncoding::Base64},
        {"disposition wins, any case, folded",
         "content-type: image/png;\r\n\tname=\"x.png\"\r\n"
         "CONTENT-DISPOSITION: attachment;\r\n filename=y.png\r\n"
         "content-transfer-encoding: Quoted-Printable\r\n\r\n",
         "y.png", "image/png", PartEncoding::QuotedPrintable},
        {"encoded word",
         "Content-Type: text/plain; name=\"=?ISO-2022-JP?B?GyRCRnxLXBsoQi5wZGY=?=\"\r\n",
         "日本.pdf", "text/plain", PartEncoding::Other},
        {"RFC 2231 with continuations",
         "Content-Disposition: attachment; filename*0*=UTF-8''%E6%97%A5; filename*1*=%E6%9C%AC;\r\n"
         " filename*2=.pdf\r\n",
         "日本.pdf", "", PartEncoding::Other},
        {"GB18030 encoded word",
         "Content-Type: application/pdf; name=\"=?GB18030?B?sai45i5wZGY=?=\"\r\n", "报告.pdf",
         "application/pdf", PartEncoding::Other},
        {"KOI8-R RFC 2231",
         "Content-Disposition: attachment; filename*=koi8-r''%EF%D4%DE%A3%D4.txt\r\n", "Отчёт.txt",
         "", PartEncoding::Other},
        {"single quotes and semicolon inside quotes",
         "Content-Type: application/x; name='a;b.bin'; x=1\r\n", "a;b.bin", "application/x",
         PartEncoding::Other},
        {"no name", "Content-Type: text/plain; charset=us-ascii\r\n7bit\r\n", "", "text/plain",
         PartEncoding::Other},
        {"filename is not a name parameter", "Content-Type: text/plain; xname=no\r\n", "",
         "text/plain", PartEncoding::Other},
    };
    for (const InfoCase& c : cases) {
        const PartInfo info = GetAttachmentInfo(c.header);
        EXPECT_EQ(info.name, c.name) << c.label;
        EXPECT_EQ(info.type, c.type) << c.label;
        EXPECT_EQ(info.encoding, c.encoding) << c.label;
    }
}

}  // namespace
}  // namespace Korvel
