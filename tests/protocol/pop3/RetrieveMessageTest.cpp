// RetrieveMessage against scripted servers: plain, single-part text (ISO-2022-JP,
// UTF-8, quoted-printable, Base64), non-text and attachment bodies, multipart with
// nested alternative parts, a missing close delimiter, names from the message that
// try to leave the folder, a message without body, and the output rules
// (DocOutput or files, IncludeHeader, the generated PART names).
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "codec/CUtil.h"
#include "platform/CodePage.h"
#include "platform/ContentTypes.h"
#include "protocol/pop3/RetrieveFixture.h"

namespace Korvel::Test {
namespace {

const std::string kNihon = "\xE6\x97\xA5\xE6\x9C\xAC";  // 日本 (UTF-8, as the host sees it)
const std::string kNihonJis = "\x1B$BF|K\\\x1B(B";

std::string Ext(const char* type) {
    return Platform::ExtensionOfContentType(type).value_or("");
}

struct MessageCase {
    const char* label;
    std::string message;
    DocOutTypeValues out = tkDocOutProperty;
    bool includeHeader = false;
    int16_t status = 0;
    bool mime = true;
    int16_t parts = 0;
    /// DocOutput (property mode) or the document file's content (file mode).
    std::string document;
    std::vector<std::pair<std::string, std::string>> files;
};

const std::string kMixed =
    "MIME-Version: 1.0\nContent-Type: multipart/mixed; boundary=\"b1\"\n\npreamble\n"
    "--b1\nContent-Type: text/plain; charset=ISO-2022-JP\n\n" +
    kNihonJis +
    "\n--b1\nContent-Type: application/octet-stream; name=\"b.dat\"\n"
    "Content-Transfer-Encoding: base64\n\nAAEC\n/w==\n--b1--\nepilogue\n";

const std::string kNested =
    "MIME-Version: 1.0\nContent-Type: multipart/mixed; boundary=\"outer\"\n\n"
    "--outer\nContent-Type: multipart/alternative; boundary=\"alt\"\n\n"
    "--alt\nContent-Type: text/plain\n\nplain\n"
    "--alt\nContent-Type: text/html\n\n<p>html</p>\n--alt--\n"
    "--outer\nContent-Type: image/png; name=\"c.png\"\nContent-Transfer-Encoding: base64\n\n"
    "iVBO\n--outer--\n";

std::string Named(const std::string& parameter) {
    return "MIME-Version: 1.0\nContent-Type: multipart/mixed; boundary=\"b\"\n\n--b\n"
           "Content-Type: text/plain\nContent-Disposition: attachment; " +
           parameter + "\n\nx\n--b--\n";
}

std::vector<MessageCase> AllMessageCases() {
    return {
        {"plainWithoutHeader",
         "Subject: hi\n\nline1\n.dot\n",
         tkDocOutProperty,
         false,
         0,
         false,
         0,
         "\r\nline1\r\n.dot\r\n",
         {}},
        {"plainWithHeader",
         "Subject: hi\n\nline1\n",
         tkDocOutProperty,
         true,
         0,
         false,
         0,
         "Subject: hi\r\n\r\nline1\r\n",
         {}},
        {"plainToFile",
         "Subject: hi\n\n" + kNihonJis + "\n",
         tkDocOutFileName,
         false,
         0,
         false,
         0,
         "\r\n" + kNihon + "\r\n",
         {}},
        {"iso2022jpText",
         "MIME-Version: 1.0\nContent-Type: text/plain; charset=\"iso-2022-jp\"\n\n" + kNihonJis +
             "\nabc\n",
         tkDocOutProperty,
         false,
         0,
         true,
         0,
         "\r\n" + kNihon + "\r\nabc\r\n",
         {}},
        {"utf8Text",
         "MIME-Version: 1.0\nContent-Type: text/plain; charset=utf-8\n\n" + kNihon + "\n",
         tkDocOutProperty,
         false,
         0,
         true,
         0,
         "\r\n" + kNihon + "\r\n",
         {}},
        {"quotedPrintableSoftBreak",
         "MIME-Version: 1.0\nContent-Type: text/plain\nContent-Transfer-Encoding: "
         "quoted-printable\n\nabc=\ndef=3D\n",
         tkDocOutProperty,
         false,
         0,
         true,
         0,
         "\r\nabcdef=\r\n",
         {}},
        {"base64TextWithHeader",
         "MIME-Version: 1.0\nContent-Type: text/plain; charset=ISO-2022-JP\n"
         "Content-Transfer-Encoding: base64\n\nGyRCRnxL\nXBsoQg==\n",
         tkDocOutProperty,
         true,
         0,
         true,
         0,
         "MIME-Version: 1.0\r\nContent-Type: text/plain; charset=ISO-2022-JP\r\n"
         "Content-Transfer-Encoding: base64\r\n" +
             kNihon,
         {}},
        {"imageWithoutName",
         "MIME-Version: 1.0\nContent-Type: image/jpeg\nContent-Transfer-Encoding: base64\n\nAAEC\n",
         tkDocOutFileName,
         false,
         0,
         true,
         1,
         "MIME-Version: 1.0\r\nContent-Type: image/jpeg\r\nContent-Transfer-Encoding: base64\r\n",
         {{"PART0001." + Ext("image/jpeg"), std::string("\x00\x01\x02", 3)}}},
        {"attachmentDisposition",
         "MIME-Version: 1.0\nContent-Type: application/pdf\nContent-Disposition: attachment; "
         "filename=a.pdf\nContent-Transfer-Encoding: base64\n\nJVBERg==\n",
         tkDocOutFileName,
         false,
         0,
         true,
         1,
         "",
         {{"a.pdf", "%PDF"}}},
        {"inlineWithNameIsAnAttachment",
         "MIME-Version: 1.0\nContent-Type: text/plain\nContent-Disposition: inline; "
         "filename=n.txt\n\nbody\n",
         tkDocOutFileName,
         false,
         0,
         true,
         1,
         "",
         {{"n.txt", "body\r\n"}}},
        {"multipartToFiles",
         kMixed,
         tkDocOutFileName,
         false,
         0,
         true,
         2,
         "\r\npreamble\r\n",
         {{"PART0001." + Ext("text/plain"), kNihon},
          {"b.dat", std::string("\x00\x01\x02\xFF", 4)}}},
        {"nestedAlternative",
         kNested,
         tkDocOutFileName,
         false,
         0,
         true,
         4,
         "\r\n",
         {{"PART0001.alternative", ""},
          {"PART0002." + Ext("text/plain"), "plain"},
          {"PART0003." + Ext("text/html"), "<p>html</p>"},
          {"c.png", "\x89PN"}}},
        {"missingCloseDelimiter",
         "MIME-Version: 1.0\nContent-Type: multipart/mixed; boundary=b\n\n--b\n"
         "Content-Type: text/plain\n\ncut off\n",
         tkDocOutFileName,
         false,
         1156,
         true,
         1,
         "\r\n",
         {{"PART0001." + Ext("text/plain"), "cut off"}}},
        {"backslashPathName",
         Named("filename=\"..\\x\\y.txt\""),
         tkDocOutFileName,
         false,
         0,
         true,
         1,
         "\r\n",
         {{"y.txt", "x"}}},
        {"slashPathName",
         Named("filename=\"../y.txt\""),
         tkDocOutFileName,
         false,
         0,
         true,
         1,
         "\r\n",
         {{"y.txt", "x"}}},
        {"dotNameIsGenerated",
         Named("filename=\".\""),
         tkDocOutFileName,
         false,
         0,
         true,
         1,
         "\r\n",
         {{"PART0001." + Ext("text/plain"), "x"}}},
        {"encodedWordName",
         Named("filename=\"=?ISO-2022-JP?B?GyRCRnxLXBsoQi50eHQ=?=\""),
         tkDocOutFileName,
         false,
         0,
         true,
         1,
         "\r\n",
         {{kNihon + ".txt", "x"}}},
        {"rfc2231Name",
         Named("filename*=UTF-8''%E6%97%A5%E6%9C%AC.txt"),
         tkDocOutFileName,
         false,
         0,
         true,
         1,
         "\r\n",
         {{kNihon + ".txt", "x"}}},
        // A multipart body whose delimiter never comes is kept as the text it is.
        {"multipartWithoutDelimiterLine",
         "MIME-Version: 1.0\nContent-Type: multipart/mixed; boundary=b\n\nno parts here\n",
         tkDocOutFileName,
         false,
         1156,
         true,
         0,
         "\r\nno parts here\r\n",
         {}},
        // Only multipart types have parts.
        {"htmlWithAStrayBoundary",
         "MIME-Version: 1.0\nContent-Type: text/html; boundary=\"b\"\n\n<p>x</p>\n--b\nnot a "
         "part\n",
         tkDocOutProperty,
         false,
         0,
         true,
         0,
         "\r\n<p>x</p>\r\n--b\r\nnot a part\r\n",
         {}},
        // Named and unnamed parts at any depth each get their file; the containers
        // are listed too, holding their preambles.
        {"deeplyNestedParts",
         "MIME-Version: 1.0\nContent-Type: multipart/mixed; boundary=m\n\n--m\n"
         "Content-Type: multipart/related; boundary=r\n\n--r\n"
         "Content-Type: multipart/alternative; boundary=a\n\n--a\nContent-Type: text/plain\n\n"
         "plain\n--a\nContent-Type: text/html\n\n<p>html</p>\n--a--\n--r\n"
         "Content-Type: image/gif; name=in.gif\nContent-Transfer-Encoding: base64\n\nR0lG\n"
         "--r--\n--m\nContent-Type: application/pdf\nContent-Disposition: attachment; "
         "filename=\"doc.pdf\"\nContent-Transfer-Encoding: base64\n\nJVBE\n--m--\n",
         tkDocOutFileName,
         false,
         0,
         true,
         6,
         "\r\n",
         {{"PART0001.related", ""},
          {"PART0002.alternative", ""},
          {"PART0003." + Ext("text/plain"), "plain"},
          {"PART0004." + Ext("text/html"), "<p>html</p>"},
          {"in.gif", "GIF"},
          {"doc.pdf", "%PD"}}},
        // The close delimiter ends the last part; the epilogue belongs to none.
        // Delimiter lines may carry transport padding.
        {"epilogueAndTransportPadding",
         "MIME-Version: 1.0\nContent-Type: multipart/mixed; boundary=b\n\n--b \t\n"
         "Content-Type: text/html\n\n<html>\n--b-- \n\xFF\xFE binary epilogue\n--b\n",
         tkDocOutFileName,
         false,
         0,
         true,
         1,
         "\r\n",
         {{"PART0001." + Ext("text/html"), "<html>"}}},
        {"unknownTransferEncodingPassesUnchanged",
         Named("filename=u.bin\nContent-Transfer-Encoding: x-unknown"),
         tkDocOutFileName,
         false,
         0,
         true,
         1,
         "\r\n",
         {{"u.bin", "x"}}},
        {"base64LinesOfAnyLength",
         "MIME-Version: 1.0\nContent-Type: multipart/mixed; boundary=b\n\n--b\n"
         "Content-Type: application/octet-stream; name=o.bin\nContent-Transfer-Encoding: base64\n\n"
         "AAE\nC/w=\n=\n--b--\n",
         tkDocOutFileName,
         false,
         0,
         true,
         1,
         "\r\n",
         {{"o.bin", std::string("\x00\x01\x02\xFF", 4)}}},
        {"quotedPrintableEndsInASoftBreak",
         "MIME-Version: 1.0\nContent-Type: multipart/mixed; boundary=b\n\n--b\n"
         "Content-Type: text/plain; name=q.txt\nContent-Transfer-Encoding: "
         "quoted-printable\n\nbreak=3D=\n--b--\n",
         tkDocOutFileName,
         false,
         0,
         true,
         1,
         "\r\n",
         {{"q.txt", "break="}}},
        {"rawUtf8Name",
         Named("filename=\"\xE7\xAE\xA1\xE7\x90\x86.doc\""),
         tkDocOutFileName,
         false,
         0,
         true,
         1,
         "\r\n",
         {{"\xE7\xAE\xA1\xE7\x90\x86.doc", "x"}}},
        {"sameNameTwice",
         "MIME-Version: 1.0\nContent-Type: multipart/mixed; boundary=b\n\n--b\n"
         "Content-Type: text/plain; name=a.txt\n\none\n--b\n"
         "Content-Type: text/plain; name=a.txt\n\ntwo\n--b--\n",
         tkDocOutFileName,
         false,
         0,
         true,
         2,
         "\r\n",
         {{"a.txt", "one"}, {"a (2).txt", "two"}}},
        {"nameTooLongForTheFileSystem",
         Named("filename=\"" + std::string(10000, 'n') + ".txt\""),
         tkDocOutFileName,
         false,
         0,
         true,
         1,
         "\r\n",
         {{"PART0001." + Ext("text/plain"), "x"}}},
        // A line that is no header field ends the header: it starts the body.
        {"firstLineIsNoHeaderField",
         "Hello there, no header\nsecond line\nthird\n",
         tkDocOutProperty,
         false,
         0,
         false,
         0,
         "\r\nHello there, no header\r\nsecond line\r\nthird\r\n",
         {}},
        {"noEmptyLineAfterTheHeader",
         "Subject: x\nnot a field\n",
         tkDocOutProperty,
         false,
         0,
         false,
         0,
         "\r\nnot a field\r\n",
         {}},
        {"headerEndsTheResponse",
         "Subject: no body\n",
         tkDocOutProperty,
         false,
         0,
         false,
         0,
         "\r\n",
         {}},
    };
}

class MessageCases : public RetrieveTest, public testing::WithParamInterface<MessageCase> {};

TEST_P(MessageCases, WriteTheirOutputs) {
    const MessageCase& c = GetParam();
    std::string response = Response(c.message);
    if (std::string_view(c.label) == "headerEndsTheResponse") {
        response = "+OK\r\nSubject: no body\r\n.\r\n";
    }
    ScriptedServer server{OneExchange("RETR 1", response)};
    Login(server);
    pop3.SetDocOutType(c.out);
    pop3.SetIncludeHeader(c.includeHeader);
    bool mime = !c.mime;
    int16_t parts = -1;
    OptionalList headers;
    OptionalList names;
    EXPECT_EQ(pop3.RetrieveMessage(1, mime, parts, headers, names), c.status);
    EXPECT_EQ(mime, c.mime);
    EXPECT_EQ(parts, c.parts);
    if (c.out == tkDocOutProperty) {
        EXPECT_EQ(pop3.DocOutput(), c.document);
    } else {
        EXPECT_EQ(Read("doc.txt"), c.document);
    }
    if (c.files.empty()) {
        EXPECT_FALSE(names.has_value());
    } else {
        ASSERT_TRUE(names.has_value());
        ASSERT_EQ(names->size(), c.files.size());
        ASSERT_TRUE(headers.has_value());
        EXPECT_EQ(headers->size(), c.files.size());
        for (size_t i = 0; i < c.files.size(); ++i) {
            EXPECT_EQ((*names)[i], c.files[i].first);
            EXPECT_EQ(Read(c.files[i].first), c.files[i].second) << c.files[i].first;
        }
    }
    // Nothing is written outside the folder.
    EXPECT_FALSE(std::filesystem::exists(dir.parent_path() / "y.txt"));
    EXPECT_EQ(pop3.Quit(), 0);
}

INSTANTIATE_TEST_SUITE_P(Cases, MessageCases, testing::ValuesIn(AllMessageCases()),
                         [](const auto& info) { return std::string(info.param.label); });

TEST_F(RetrieveTest, OutputPathAndFileNameAreCheckedBeforeAnythingIsSent) {
    ScriptedServer server{Dialogue(kLogin).Dialogue(kQuit).Close()};
    Login(server);
    pop3.SetDocOutFilePath("");
    pop3.SetDocOutType(tkDocOutProperty);
    OptionalList h;
    OptionalList n;
    EXPECT_EQ(pop3.RetrieveMessage(1, h, n), 1155);
    pop3.SetDocOutFilePath(dir.string() + "/");
    pop3.SetDocOutType(tkDocOutFileName);
    pop3.SetDocOutFileName("");
    EXPECT_EQ(pop3.RetrieveMessage(1, h, n), 1152);
    EXPECT_EQ(messages.size(), 2U);
    EXPECT_EQ(pop3.Quit(), 0);
}

TEST_F(RetrieveTest, APlantedLinkInTheFolderIsNeitherFollowedNorWritten) {
    const std::filesystem::path outside = dir / "outside.txt";
    std::ofstream(outside) << "keep";
    std::filesystem::create_directory(dir / "out");
    std::filesystem::create_symlink(outside, dir / "out" / "y.txt");
    pop3.SetDocOutFilePath((dir / "out").string() + "/");
    ScriptedServer server{OneExchange("RETR 1", Response(Named("filename=\"../y.txt\"")))};
    Login(server);
    OptionalList h;
    OptionalList n;
    EXPECT_EQ(pop3.RetrieveMessage(1, h, n), 1142);
    EXPECT_EQ(Read("outside.txt"), "keep");
    EXPECT_EQ(pop3.LastOSError(), ELOOP);
    EXPECT_EQ(pop3.Quit(), 0);
}

TEST_F(RetrieveTest, HostPathsWithCharactersCp932LacksOpenAsGiven) {
    const std::filesystem::path folder = dir / "caf\xC3\xA9 \xE2\x9C\x93";  // café ✓
    std::filesystem::create_directory(folder);
    pop3.SetDocOutFilePath(folder.string() + "/");
    pop3.SetDocOutFileName((folder / "doc.txt").string());
    ScriptedServer server{OneExchange("RETR 1", Response(kMixed))};
    Login(server);
    OptionalList h;
    OptionalList n;
    ASSERT_EQ(pop3.RetrieveMessage(1, h, n), 0);
    EXPECT_TRUE(std::filesystem::exists(folder / "b.dat"));
    EXPECT_TRUE(std::filesystem::exists(folder / "doc.txt"));
    EXPECT_EQ(pop3.Quit(), 0);
}

TEST_F(RetrieveTest, LongPartsDecodeExactlyAcrossTheWorkWindows) {
    // ISO-2022-JP text in Base64 lines of 74 characters (not a multiple of four),
    // so quartets and the shift state are cut at every window boundary.
    std::string jis;
    std::string sjis;
    for (int i = 0; i < 4000; ++i) {
        jis += "\x1B$BF|K\\\x1B(Bx";
        sjis += "\x93\xFA\x96\x7Bx";
    }
    std::string encoded;
    {
        std::vector<char> buf(jis.size() * 2 + 16);
        int n = static_cast<int>(buf.size());
        ASSERT_EQ(CUtil::Base64Encode(reinterpret_cast<const unsigned char*>(jis.data()),
                                      static_cast<int>(jis.size()), buf.data(), &n,
                                      CUtil::kBase64NoLineBreaks),
                  1);
        encoded.assign(buf.data(), static_cast<size_t>(n));
    }
    std::string body;
    for (size_t p = 0; p < encoded.size(); p += 74) {
        body += encoded.substr(p, 74) + "\n";
    }
    const std::string message =
        "MIME-Version: 1.0\nContent-Type: multipart/mixed; boundary=b\n\n--b\n"
        "Content-Type: text/plain; charset=ISO-2022-JP\nContent-Transfer-Encoding: base64\n"
        "Content-Disposition: attachment; filename=long.txt\n\n" +
        body + "--b--\n";
    ScriptedServer server{OneExchange("RETR 1", Response(message))};
    Login(server);
    OptionalList h;
    OptionalList n;
    ASSERT_EQ(pop3.RetrieveMessage(1, h, n), 0);
    EXPECT_EQ(Read("long.txt"), Platform::Cp932ToUtf8(sjis));
    EXPECT_EQ(pop3.Quit(), 0);
}

TEST_F(RetrieveTest, LinesOfAnyLengthAreKeptWhole) {
    const std::string longLine(100000, 'q');
    ScriptedServer server{OneExchange("RETR 1", Response("Subject: x\n\n" + longLine + "\n"))};
    Login(server);
    pop3.SetDocOutType(tkDocOutProperty);
    OptionalList h;
    OptionalList n;
    ASSERT_EQ(pop3.RetrieveMessage(1, h, n), 0);
    EXPECT_EQ(pop3.DocOutput(), "\r\n" + longLine + "\r\n");
    EXPECT_EQ(pop3.Quit(), 0);
}

}  // namespace
}  // namespace Korvel::Test
