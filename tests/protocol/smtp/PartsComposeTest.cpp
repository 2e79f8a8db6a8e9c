// Multipart messages on the wire, byte for byte: one attachment after a plain
// body, HTML bodies with inline images and attachments in each combination, the
// part headers (name parameters, Japanese file names both ways, content types
// from the extension table, text parts converted to ISO-2022-JP), the Base64 and
// quoted-printable data lines, and the order of the parts after a cancel.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "protocol/smtp/PartsFixture.h"

namespace Korvel::Test {
namespace {

const std::string kEsc = "\x1b";

/// The header of a message with parts: To, then the MIME header of `type`.
std::string MultipartHeader(const std::string& type) {
    // A multipart/related names the type of its root part (RFC 2387).
    const std::string root = type == "multipart/related" ? "; type=\"text/html\"" : "";
    return "To: hanako@example.test\r\nFrom: taro@example.test\r\nMime-Version: 1.0\r\n"
           "Content-Type: " +
           type + "; Boundary=\"" + kBoundary + "\"" + root +
           "\r\nContent-Transfer-Encoding: 7bit\r\n\r\n";
}

class PartsOnTheWire : public PartsTest {
  protected:
    /// Connects, lets `addParts` add the parts, sends, quits; the DATA lines sent.
    template <typename AddParts>
    std::string SendWith(AddParts addParts) {
        ScriptedServer server{AcceptedMessage()};
        if (!ConnectTo(server)) {
            return {};
        }
        addParts();
        EXPECT_EQ(smtp.SendMessage(), 0) << testing::PrintToString(shown);
        smtp.Quit();
        return server.Finish() ? server.capture("data") : std::string();
    }
};

TEST_F(PartsOnTheWire, OneAttachmentAfterAnAsciiBody) {
    const std::string file = WriteFile("report.bin", "abc");
    const std::string data = SendWith([&] { ASSERT_EQ(Attach(file), 0); });
    EXPECT_EQ(data, MultipartHeader("multipart/mixed") + kDelimiter +
                        "\r\n"
                        "Content-Type: text/plain; Charset=US-ASCII\r\n"
                        "Content-Transfer-Encoding: 7bit\r\n"
                        "\r\n"
                        "Hello\r\n"
                        "\r\n" +
                        kDelimiter +
                        "\r\n"
                        "Content-Type: application/octet-stream; name=\"report.bin\"\r\n"
                        "Content-Transfer-Encoding: base64\r\n"
                        "Content-Disposition: attachment; filename=\"report.bin\"\r\n"
                        "\r\n"
                        "YWJj\r\n" +
                        kDelimiter + "--\r\n");
    EXPECT_EQ(engine().m_sPartNum, 0) << "a sent message releases its parts";
    EXPECT_EQ(engine().m_bMime, 0);
}

/// The part of an inline image a.png / b.png holding "PNG1" / "PNG2".
std::string ImagePart(const std::string& delimiter, const std::string& name,
                      const std::string& base64, const std::string& id) {
    return delimiter + "\r\nContent-Type: image/png; name=\"" + name +
           "\"\r\nContent-Transfer-Encoding: base64\r\nContent-ID: <" + id + ">\r\n\r\n" + base64 +
           "\r\n";
}

TEST_F(PartsOnTheWire, HtmlWithTwoImagesIsRelatedAndClosesTwice) {
    smtp.SetBodyContentType(tkHtml);
    smtp.SetDocInput("<img src=\"cid:one\"><img src=\"cid:two\">");
    const std::string a = WriteFile("a.png", "PNG1");
    const std::string b = WriteFile("b.png", "PNG2");
    const std::string data = SendWith([&] {
        ASSERT_EQ(smtp.AttachImage(a, "one"), 0);
        ASSERT_EQ(smtp.AttachImage(b, "two"), 0);
    });
    EXPECT_EQ(data, MultipartHeader("multipart/related") + kDelimiter +
                        "\r\n"
                        "Content-Type: text/html; Charset=US-ASCII\r\n"
                        "Content-Transfer-Encoding: 7bit\r\n"
                        "\r\n"
                        "<img src=\"cid:one\"><img src=\"cid:two\">\r\n"
                        "\r\n" +
                        ImagePart(kDelimiter, "a.png", "UE5HMQ==", "one") +
                        ImagePart(kDelimiter, "b.png", "UE5HMg==", "two") + kDelimiter +
                        "--\r\n\r\n" + kDelimiter + "--\r\n");
}

TEST_F(PartsOnTheWire, HtmlWithAnImageAndAnAttachmentNestsTheImageUnderHtml) {
    smtp.SetBodyContentType(tkHtml);
    smtp.SetDocInput("<img src=\"cid:one\">");
    const std::string a = WriteFile("a.png", "PNG1");
    const std::string pdf = WriteFile("doc.pdf", "%PDF");
    const std::string data = SendWith([&] {
        ASSERT_EQ(smtp.AttachImage(a, "one"), 0);
        ASSERT_EQ(Attach(pdf), 0);
    });
    const std::string inner = kDelimiter + "_html";
    EXPECT_EQ(data, MultipartHeader("multipart/mixed") + kDelimiter +
                        "\r\n"
                        "Content-Type: multipart/related;\r\n"
                        "\tBoundary=\"" +
                        kBoundary + "_html\"; type=\"text/html\"\r\n\r\n" + inner +
                        "\r\n"
                        "Content-Type: text/html; Charset=US-ASCII\r\n"
                        "Content-Transfer-Encoding: 7bit\r\n"
                        "\r\n"
                        "<img src=\"cid:one\">\r\n"
                        "\r\n" +
                        ImagePart(inner, "a.png", "UE5HMQ==", "one") + inner + "--\r\n\r\n" +
                        kDelimiter +
                        "\r\n"
                        "Content-Type: application/pdf; name=\"doc.pdf\"\r\n"
                        "Content-Transfer-Encoding: base64\r\n"
                        "Content-Disposition: attachment; filename=\"doc.pdf\"\r\n"
                        "\r\n"
                        "JVBERg==\r\n" +
                        kDelimiter + "--\r\n");
}

TEST_F(PartsOnTheWire, HtmlWithAnAttachmentAndNoImageStillOpensTheInnerRelated) {
    smtp.SetBodyContentType(tkHtml);
    smtp.SetDocInput("<p>x</p>");
    const std::string pdf = WriteFile("doc.pdf", "%PDF");
    const std::string data = SendWith([&] { ASSERT_EQ(Attach(pdf), 0); });
    const std::string inner = kDelimiter + "_html";
    EXPECT_EQ(data, MultipartHeader("multipart/mixed") + kDelimiter +
                        "\r\n"
                        "Content-Type: multipart/related;\r\n"
                        "\tBoundary=\"" +
                        kBoundary + "_html\"; type=\"text/html\"\r\n\r\n" + inner +
                        "\r\n"
                        "Content-Type: text/html; Charset=US-ASCII\r\n"
                        "Content-Transfer-Encoding: 7bit\r\n"
                        "\r\n"
                        "<p>x</p>\r\n"
                        "\r\n" +
                        inner + "--\r\n\r\n" + kDelimiter +
                        "\r\n"
                        "Content-Type: application/pdf; name=\"doc.pdf\"\r\n"
                        "Content-Transfer-Encoding: base64\r\n"
                        "Content-Disposition: attachment; filename=\"doc.pdf\"\r\n"
                        "\r\n"
                        "JVBERg==\r\n" +
                        kDelimiter + "--\r\n");
}

TEST_F(PartsOnTheWire, ImagesOfAPlainBodyStayUnsent) {
    const std::string a = WriteFile("a.png", "PNG1");
    const std::string data = SendWith([&] { ASSERT_EQ(smtp.AttachImage(a, "one"), 0); });
    EXPECT_EQ(data.find("PNG"), std::string::npos);
    EXPECT_EQ(data.find("UE5HMQ"), std::string::npos);
    EXPECT_NE(data.find("multipart/mixed"), std::string::npos);
}

/// The part headers and data of the one attachment of a captured message: what
/// lies between the second delimiter line and the closing one.
std::string AttachmentPart(const std::string& data) {
    const std::string open = kDelimiter + "\r\n";
    const size_t first = data.find(open);
    const size_t second = data.find(open, first + open.size());
    const size_t closing = data.find(kDelimiter + "--\r\n");
    if (second == std::string::npos || closing == std::string::npos) {
        return "<no attachment part>";
    }
    return data.substr(second + open.size(), closing - second - open.size());
}

struct PartCase {
    const char* label;
    std::string fileName;  // UTF-8, created in the test folder (empty: none)
    std::string content;   // the file's bytes
    Smtp::OptionalString contentType;
    ContentTransferEncodingValues encoding;
    FnEncodingValues nameEncoding;
    std::string part;  // header lines, empty line and data, as sent
};

class PartHeaderAndData : public PartsOnTheWire, public testing::WithParamInterface<PartCase> {};

TEST_P(PartHeaderAndData, AreComposedByTheRules) {
    const PartCase& c = GetParam();
    smtp.SetContentTransferEncoding(c.encoding);
    smtp.SetFileNameEncoding(c.nameEncoding);
    const std::string path = WriteFile(c.fileName, c.content);
    const std::string data = SendWith([&] { ASSERT_EQ(Attach(path, c.contentType), 0); });
    EXPECT_EQ(AttachmentPart(data), c.part);
}

const std::string kUnknownQp = "caf\xE9=\r\n.dot";

INSTANTIATE_TEST_SUITE_P(
    Parts, PartHeaderAndData,
    testing::Values(PartCase{"JapaneseNameAsEncodedWord", "資料.pdf", "%PDF", std::nullopt,
                             tkCTEBase64, tkBase64Encode,
                             // The encoded word quoted (RFC 2045 wants "=" quoted), and the RFC
                             // 2231 form beside it, in both parameters.
                             "Content-Type: application/pdf;\r\n"
                             " name=\"=?iso-2022-jp?B?GyRCO3FOQRsoQi5wZGY=?=\";\r\n"
                             " name*=ISO-2022-JP''%1B%24B%3BqNA%1B%28B.pdf\r\n"
                             "Content-Transfer-Encoding: base64\r\n"
                             "Content-Disposition: attachment;\r\n"
                             " filename=\"=?iso-2022-jp?B?GyRCO3FOQRsoQi5wZGY=?=\";\r\n"
                             " filename*=ISO-2022-JP''%1B%24B%3BqNA%1B%28B.pdf\r\n"
                             "\r\nJVBERg==\r\n"},
                    PartCase{"JapaneseNameAsRawJis", "資料.pdf", "%PDF", std::nullopt, tkCTEBase64,
                             tkTradEncode,
                             "Content-Type: application/pdf; name=\"" + kEsc + "$B;qNA" + kEsc +
                                 "(B.pdf\"\r\n"
                                 "Content-Transfer-Encoding: base64\r\n"
                                 "Content-Disposition: attachment; filename=\"" +
                                 kEsc + "$B;qNA" + kEsc +
                                 "(B.pdf\"\r\n"
                                 "\r\nJVBERg==\r\n"},
                    PartCase{"TextFileInShiftJisIsConverted", "memo.txt",
                             ShiftJis("日本語\r\n.\r\nend"), std::nullopt, tkCTEBase64,
                             tkBase64Encode,
                             "Content-Type: text/plain; Charset=ISO-2022-JP; name=\"memo.txt\"\r\n"
                             "Content-Transfer-Encoding: 7bit\r\n"
                             "Content-Disposition: attachment; filename=\"memo.txt\"\r\n"
                             "\r\n" +
                                 kEsc + "$BF|K\\8l" + kEsc + "(B\r\n..\r\nend\r\n"},
                    // A host text file in UTF-8 (the usual one here) is converted, not sent
                    // as 8-bit bytes in a part declared ISO-2022-JP.
                    PartCase{"TextFileInUtf8IsConverted", "utf8.txt", "日本語\r\nend", std::nullopt,
                             tkCTEBase64, tkBase64Encode,
                             "Content-Type: text/plain; Charset=ISO-2022-JP; name=\"utf8.txt\"\r\n"
                             "Content-Transfer-Encoding: 7bit\r\n"
                             "Content-Disposition: attachment; filename=\"utf8.txt\"\r\n"
                             "\r\n" +
                                 kEsc + "$BF|K\\8l" + kEsc + "(B\r\nend\r\n"},
                    PartCase{"TextFileWithBareLineFeeds", "unix.txt", "one\n\ntwo\n.three\n",
                             std::nullopt, tkCTEBase64, tkBase64Encode,
                             "Content-Type: text/plain; Charset=US-ASCII; name=\"unix.txt\"\r\n"
                             "Content-Transfer-Encoding: 7bit\r\n"
                             "Content-Disposition: attachment; filename=\"unix.txt\"\r\n"
                             "\r\none\r\n\r\ntwo\r\n..three\r\n\r\n"},
                    // The CR LF before the next delimiter is the delimiter's: the text's
                    // own last line end goes out as an empty line of its own.
                    PartCase{"TextFileKeepsItsLastLineEnd", "two.txt", "line1\nline2\n",
                             std::nullopt, tkCTEBase64, tkBase64Encode,
                             "Content-Type: text/plain; Charset=US-ASCII; name=\"two.txt\"\r\n"
                             "Content-Transfer-Encoding: 7bit\r\n"
                             "Content-Disposition: attachment; filename=\"two.txt\"\r\n"
                             "\r\nline1\r\nline2\r\n\r\n"},
                    PartCase{"GivenTextTypeTakesTheFileCharset", "page.dat", ShiftJis("日本語"),
                             "text/html", tkCTEBase64, tkBase64Encode,
                             "Content-Type: text/html; Charset=ISO-2022-JP; name=\"page.dat\"\r\n"
                             "Content-Transfer-Encoding: 7bit\r\n"
                             "Content-Disposition: attachment; filename=\"page.dat\"\r\n"
                             "\r\n" +
                                 kEsc + "$BF|K\\8l" + kEsc + "(B\r\n"},
                    PartCase{"GivenOtherTypeIsLabelledUsAscii", "x.png", "abc", "image/x-test",
                             tkCTEBase64, tkBase64Encode,
                             "Content-Type: image/x-test; Charset=US-ASCII; name=\"x.png\"\r\n"
                             "Content-Transfer-Encoding: base64\r\n"
                             "Content-Disposition: attachment; filename=\"x.png\"\r\n"
                             "\r\nYWJj\r\n"},
                    PartCase{"UnknownExtensionInBase64", "data.xyzzy", kUnknownQp, std::nullopt,
                             tkCTEBase64, tkBase64Encode,
                             "Content-Type: application/octet-stream; name=\"data.xyzzy\"\r\n"
                             "Content-Transfer-Encoding: base64\r\n"
                             "Content-Disposition: attachment; filename=\"data.xyzzy\"\r\n"
                             "\r\nY2Fm6T0NCi5kb3Q=\r\n"},
                    // A quoted-printable line that begins with "." is stuffed like any other.
                    PartCase{"UnknownExtensionInQuotedPrintable", "data.xyzzy",
                             std::string(75, 'a') + ".b", std::nullopt, tkCTEQP, tkBase64Encode,
                             "Content-Type: application/octet-stream; name=\"data.xyzzy\"\r\n"
                             "Content-Transfer-Encoding: quoted-printable\r\n"
                             "Content-Disposition: attachment; filename=\"data.xyzzy\"\r\n"
                             "\r\n" +
                                 std::string(75, 'a') + "=\r\n" + "..b\r\n"},
                    PartCase{"QuotedPrintableLoneDotDoesNotEndData", "dot.xyzzy",
                             std::string(75, 'a') + ".", std::nullopt, tkCTEQP, tkBase64Encode,
                             "Content-Type: application/octet-stream; name=\"dot.xyzzy\"\r\n"
                             "Content-Transfer-Encoding: quoted-printable\r\n"
                             "Content-Disposition: attachment; filename=\"dot.xyzzy\"\r\n"
                             "\r\n" +
                                 std::string(75, 'a') + "=\r\n" + "..\r\n"},
                    PartCase{"EmptyFileHasEmptyData", "empty.xyzzy", "", std::nullopt, tkCTEBase64,
                             tkBase64Encode,
                             "Content-Type: application/octet-stream; name=\"empty.xyzzy\"\r\n"
                             "Content-Transfer-Encoding: base64\r\n"
                             "Content-Disposition: attachment; filename=\"empty.xyzzy\"\r\n"
                             "\r\n"}),
    [](const auto& info) { return std::string(info.param.label); });

TEST_F(PartsOnTheWire, FourKilobytesOfBinaryGive72Base64Lines) {
    const std::string path = WriteFile("blob.xyzzy", BinaryBytes(4096));
    const std::string part = AttachmentPart(SendWith([&] { ASSERT_EQ(Attach(path), 0); }));
    const std::string data = part.substr(part.find("\r\n\r\n") + 4);
    std::vector<size_t> lengths;
    for (size_t start = 0; start < data.size();) {
        const size_t end = data.find("\r\n", start);
        lengths.push_back(end - start);
        start = end + 2;
    }
    ASSERT_EQ(lengths.size(), 72U);
    EXPECT_EQ(std::count(lengths.begin(), lengths.end() - 1, 76U), 71);
    EXPECT_EQ(lengths.back(), 68U);
    // 49 bytes: sixteen whole groups and one padded group for the last byte.
    EXPECT_EQ(data.substr(data.size() - 4), "==\r\n");
}

TEST_F(PartsOnTheWire, AFileWithoutAFolderHasNoName) {
    // The bare name, as the host gave it: no separator, so no name parameter and no
    // disposition line, and the Content-Type line still ends on its own.
    WriteFile("bare.bin", "abc");
    const std::filesystem::path previous = std::filesystem::current_path();
    std::filesystem::current_path(m_dir);
    const std::string part = AttachmentPart(SendWith([&] { ASSERT_EQ(Attach("bare.bin"), 0); }));
    std::filesystem::current_path(previous);
    EXPECT_EQ(part,
              "Content-Type: application/octet-stream\r\n"
              "Content-Transfer-Encoding: base64\r\n"
              "\r\nYWJj\r\n");
}

TEST_F(PartsOnTheWire, DocInputTextPartKeepsItsEmptyLinesAndDescription) {
    smtp.SetContentDescription("notes");
    const std::string data = SendWith([&] {
        smtp.SetDocInput("first\r\n\r\n.second\r\n日本");
        int16_t number = 0;
        ASSERT_EQ(smtp.SendMultiMessage(number), 0);
        EXPECT_EQ(number, 1);
        smtp.SetDocInput("Hello");
    });
    EXPECT_EQ(AttachmentPart(data),
              "Content-Type: text/plain; Charset=ISO-2022-JP\r\n"
              "Content-Transfer-Encoding: 7bit\r\n"
              "Content-Description: notes\r\n"
              "\r\nfirst\r\n\r\n..second\r\n" +
                  kEsc + "$BF|K\\" + kEsc + "(B\r\n");
}

TEST_F(PartsOnTheWire, AHundredPartsGoOutAndTheHundredAndFirstIsRefused) {
    const std::string path = WriteFile("small.bin", "abc");
    const std::string data = SendWith([&] {
        for (int i = 1; i <= kSmtpMaxParts; ++i) {
            smtp.SetDocInType(tkDocInFileName);
            smtp.SetDocInFileName(path);
            int16_t number = 0;
            ASSERT_EQ(smtp.SendMultiMessage(number), 0) << "part " << i;
            ASSERT_EQ(number, i);
        }
        int16_t number = 7;
        EXPECT_EQ(smtp.SendMultiMessage(number), 191);
        EXPECT_EQ(number, 7) << "no number for a refused part";
        EXPECT_EQ(shown, std::vector<std::string>{kText191});
        EXPECT_EQ(smtp.AttachImage(path, "x"), 191);
        EXPECT_EQ(engine().m_sPartNum, kSmtpMaxParts);
        smtp.SetDocInType(tkDocInProperty);
    });
    size_t parts = 0;
    for (size_t at = data.find(kDelimiter + "\r\nContent-Type: application/octet-stream");
         at != std::string::npos;
         at = data.find(kDelimiter + "\r\nContent-Type: application/octet-stream", at + 1)) {
        ++parts;
    }
    EXPECT_EQ(parts, 100U);
    EXPECT_EQ(data.substr(data.size() - kDelimiter.size() - 4), kDelimiter + "--\r\n");
}

TEST_F(PartsOnTheWire, CancellingTheMiddlePartMovesTheLastUp) {
    const std::string one = WriteFile("one.bin", "111");
    const std::string two = WriteFile("two.bin", "222");
    const std::string three = WriteFile("three.bin", "333");
    const std::string data = SendWith([&] {
        ASSERT_EQ(Attach(one), 0);
        ASSERT_EQ(Attach(two), 0);
        ASSERT_EQ(Attach(three), 0);
        ASSERT_EQ(smtp.CancelMultiMessage(2), 0);
        EXPECT_EQ(engine().m_sPartNum, 2);
        EXPECT_EQ(engine().m_sAttachCount, 2);
        EXPECT_TRUE(engine().m_PartHeaders[2].IsEmpty()) << "the freed slot is cleared";
        EXPECT_EQ(engine().m_pPartData[2], nullptr);
        EXPECT_EQ(engine().m_lPartSize[2], 0);
    });
    const size_t first = data.find("name=\"one.bin\"");
    const size_t third = data.find("name=\"three.bin\"");
    EXPECT_NE(first, std::string::npos);
    EXPECT_NE(third, std::string::npos);
    EXPECT_LT(first, third);
    EXPECT_EQ(data.find("two.bin"), std::string::npos);
}

TEST_F(PartsOnTheWire, CancellingTheOnlyPartMakesThePlainMessagePlainAgain) {
    const std::string one = WriteFile("one.bin", "111");
    const std::string data = SendWith([&] {
        ASSERT_EQ(Attach(one), 0);
        ASSERT_EQ(smtp.CancelMultiMessage(1), 0);
    });
    EXPECT_EQ(data, "To: hanako@example.test\r\nFrom: taro@example.test\r\n\r\nHello\r\n");
}

TEST_F(PartsOnTheWire, PartsStayPendingAfterARefusedSendAndGoWithTheNext) {
    const std::string one = WriteFile("one.bin", "abc");
    ScriptedServer server{Dialogue(kHeloOpening)
                              .Dialogue("C: MAIL FROM:<taro@example.test>\n"
                                        "S: 250 Ok\n"
                                        "C: RCPT TO:<hanako@example.test>\n"
                                        "S: 250 Ok\n"
                                        "C: DATA\n"
                                        "S: 554 no thanks\n"
                                        "C: RSET\n"
                                        "S: 250 Ok\n")
                              .Dialogue(kEnvelope)
                              .CaptureData("data")
                              .Dialogue(kAcceptAndQuit)
                              .Close()};
    ASSERT_TRUE(ConnectTo(server));
    ASSERT_EQ(Attach(one), 0);
    EXPECT_EQ(smtp.SendMessage(), 177);
    EXPECT_EQ(engine().m_sPartNum, 1);
    EXPECT_EQ(smtp.SendMessage(), 0);
    smtp.Quit();
    if (server.Finish()) {
        EXPECT_NE(server.capture("data").find("YWJj\r\n"), std::string::npos);
    }
}

TEST_F(PartsOnTheWire, JapaneseContentDescriptionIsEncoded) {
    smtp.SetContentDescription("見積書");
    const std::string path = WriteFile("doc.pdf", "%PDF");
    const std::string data = SendWith([&] { ASSERT_EQ(Attach(path), 0); });
    EXPECT_NE(data.find("\r\nContent-Description: =?ISO-2022-JP?B?GyRCOCtAUT1xGyhC?=\r\n"),
              std::string::npos)
        << data;
    EXPECT_EQ(data.find(ShiftJis("見積書")), std::string::npos) << "no raw Shift-JIS";
}

TEST_F(PartsOnTheWire, LongJapaneseNameKeepsItsLinesShort) {
    const std::string name = "見積書_第2版_非常に長いファイル名の添付資料です.pdf";
    const std::string path = WriteFile(name, "%PDF");
    const std::string part = AttachmentPart(SendWith([&] { ASSERT_EQ(Attach(path), 0); }));
    std::vector<std::string> lines;
    for (size_t at = 0; at < part.size();) {
        const size_t end = part.find("\r\n", at);
        lines.push_back(part.substr(at, end - at));
        at = end + 2;
    }
    size_t words = 0;
    size_t segments = 0;
    for (const std::string& line : lines) {
        EXPECT_LE(line.size(), 78U) << line;
        for (size_t at = line.find("=?"); at != std::string::npos; at = line.find("=?", at + 2)) {
            const size_t end = line.find("?=", at + 2) + 2;
            EXPECT_LE(end - at, 75U) << line;
            ++words;
            at = end;
        }
        segments += line.rfind(" name*", 0) == 0 || line.rfind(" filename*", 0) == 0 ? 1 : 0;
    }
    EXPECT_GE(words, 4U) << "the name needs more than one word in each parameter";
    EXPECT_GE(segments, 4U) << "and more than one RFC 2231 segment";
    EXPECT_NE(part.find(" filename*0*=ISO-2022-JP''%1B%24B"), std::string::npos) << part;
    EXPECT_NE(part.find(" name*1*="), std::string::npos) << part;
}

}  // namespace
}  // namespace Korvel::Test
