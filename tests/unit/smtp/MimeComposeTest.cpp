// MIME composition apart from the network: the boundary, the file-name functions of
// part headers, the registry stand-in, the MIME header of the message and of the
// body part, the inner header of a split message, the body test, and the size
// estimate of partial sending.
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <fstream>
#include <string>
#include <vector>

#include "platform/Clock.h"
#include "platform/CodePage.h"
#include "platform/File.h"
#include "smtp/SmtpCore.h"
#include "smtp/SmtpLineList.h"
#include "smtp/SmtpMimeNames.h"
#include "support/FixedTime.h"

namespace Korvel {
namespace {

std::vector<std::string> Lines(const CString& list) {
    std::vector<std::string> lines;
    int offset = 0;
    for (std::string_view line = NextListLine(list, offset); !line.empty();
         line = NextListLine(list, offset)) {
        lines.emplace_back(line);
    }
    return lines;
}

std::tm Time(int day, int weekday) {
    return Test::FixedLocalTime(day, weekday);
}

class MimeTest : public testing::Test {
  protected:
    MimeTest() {
        core.m_ShowErrorMessage = 0;
        Platform::SetClockOverride({.localTime = [] { return Time(5, 2); }});
    }
    ~MimeTest() override { Platform::SetClockOverride({}); }

    void PendParts(int attachments, int images) {
        for (int i = 0; i < attachments + images; ++i) {
            core.m_sPartKind[static_cast<size_t>(i)] =
                i < attachments ? kPartAttachment : kPartInlineImage;
        }
        core.m_sAttachCount = static_cast<int16_t>(attachments);
        core.m_sImageCount = static_cast<int16_t>(images);
        core.m_sPartNum = static_cast<int16_t>(attachments + images);
    }

    SmtpCore core;
};

TEST(Boundary, IsMadeFromTheLocalTime) {
    EXPECT_EQ(FormatBoundary(Time(5, 2)), "Multipart_Tue_Mar__5_14:03:09_2024-1");
    EXPECT_EQ(FormatBoundary(Time(15, 5)), "Multipart_Fri_Mar__15_14:03:09_2024-1");
}

struct NameCase {
    const char* path;
    std::optional<std::string> extension;
    std::optional<std::string> baseName;
};

class FileNames : public testing::TestWithParam<NameCase> {};

TEST_P(FileNames, SplitAtBackslashSlashAndColon) {
    EXPECT_EQ(FileNameExtension(GetParam().path), GetParam().extension);
    EXPECT_EQ(FileBaseName(GetParam().path), GetParam().baseName);
}

INSTANTIATE_TEST_SUITE_P(Paths, FileNames,
                         testing::Values(NameCase{"C:\\docs\\report.pdf", "pdf", "report.pdf"},
                                         NameCase{"/home/taro/photo.jpeg", "jpeg", "photo.jpeg"},
                                         NameCase{"a.b/noextension", std::nullopt, "noextension"},
                                         NameCase{"plain.txt", "txt", std::nullopt},
                                         NameCase{"C:file.txt", "txt", "file.txt"},
                                         NameCase{"dir/archive.tar.gz", "gz", "archive.tar.gz"},
                                         NameCase{"dir/trailing.", "", "trailing."},
                                         NameCase{"C:\\資料\\表.txt", "txt", "表.txt"},
                                         NameCase{"表", std::nullopt, std::nullopt},
                                         // Ł is C5 81, 81 a Shift-JIS lead byte: the "/" after it
                                         // is still a separator.
                                         NameCase{"/tmp/Ł/ż.txt", "txt", "ż.txt"},
                                         NameCase{"/home/😀/café.tar.gz", "gz", "café.tar.gz"}));

TEST_F(MimeTest, FileNameWithDoubleQuotes) {
    CString out;
    EXPECT_EQ(core.GetFileNameWithDQ("/tmp/report.pdf", out), 1);
    EXPECT_STREQ(out, "\"report.pdf\"");
    EXPECT_EQ(core.GetFileNameWithDQ("/tmp/say \"hi\".txt", out), 1);
    EXPECT_STREQ(out, "\"say \\\"hi\\\".txt\"");
    EXPECT_EQ(core.GetFileNameWithDQ("bare.txt", out), 0);
}

TEST_F(MimeTest, JapaneseFileNameAsEncodedWordOrQuotedJis) {
    const std::string path = "/tmp/日本.txt";
    CString out;
    ASSERT_EQ(core.GetFileNameWithDQ(path.c_str(), out), 1);
    // Quoted, so that its "=" is legal in a parameter value (RFC 2045).
    EXPECT_STREQ(out, "\"=?iso-2022-jp?B?GyRCRnxLXBsoQi50eHQ=?=\"");
    // Beside it, the RFC 2231 form that every current reader finds.
    EXPECT_EQ(core.FileNameExtendedParameter(path.c_str(), "filename"),
              std::string("\0 filename*=ISO-2022-JP''%1B%24BF%7CK%5C%1B%28B.txt", 51));
    EXPECT_EQ(core.FileNameExtendedParameter("/tmp/plain.txt", "filename"), "");
    core.m_FileNameEncoding = 0;
    ASSERT_EQ(core.GetFileNameWithDQ(path.c_str(), out), 1);
    // The JIS form of 日本 holds a backslash byte, which the quoted string escapes.
    EXPECT_STREQ(out, "\"\x1b$BF|K\\\\\x1b(B.txt\"");
}

TEST_F(MimeTest, ExtensionAndContentTypeLookUp) {
    CString extension;
    ASSERT_EQ(core.GetFileNameExtension("/tmp/photo.JPG", extension), 1);
    EXPECT_STREQ(extension, "JPG");
    CString type;
    EXPECT_EQ(core.GetCTypeFromRegistry(extension, type), 1);
    EXPECT_STREQ(type, "image/jpeg");
    EXPECT_EQ(core.GetCTypeFromRegistry("txt", type), 1);
    EXPECT_STREQ(type, "text/plain");
    EXPECT_EQ(core.GetCTypeFromRegistry("no-such-extension-here", type), 0);
    EXPECT_EQ(core.GetCTypeFromRegistry("", type), 0);
    EXPECT_EQ(core.GetFileNameExtension("/tmp/none", extension), 0);
}

TEST_F(MimeTest, MessageHeaderOfASinglePartMessageNamesTheBodyCharset) {
    core.m_DocInput = "plain";
    EXPECT_EQ(
        Lines(core.MakeMimeHeaderToAdd()),
        (std::vector<std::string>{"Mime-Version: 1.0", "Content-Type: text/plain; Charset=US-ASCII",
                                  "Content-Transfer-Encoding: 7bit"}));
    core.m_DocInput = "日本";
    core.m_BodyContentType = 1;
    EXPECT_EQ(Lines(core.MakeMimeHeaderToAdd())[1], "Content-Type: text/html; Charset=ISO-2022-JP");
    // Text JIS X 0208 lacks goes as UTF-8, in the transfer encoding asked for.
    core.m_DocInput = "Grüße";
    EXPECT_EQ(
        Lines(core.MakeMimeHeaderToAdd()),
        (std::vector<std::string>{"Mime-Version: 1.0", "Content-Type: text/html; Charset=UTF-8",
                                  "Content-Transfer-Encoding: base64"}));
    core.m_ContentTransferEncoding = 1;
    EXPECT_EQ(Lines(core.MakeMimeHeaderToAdd())[2], "Content-Transfer-Encoding: quoted-printable");
}

struct MultipartCase {
    const char* label;
    int32_t bodyType;
    int attachments;
    int images;
    const char* type;
    /// RFC 2387: a multipart/related names the type of its root part.
    const char* typeParameter = "";
};

class MultipartHeader : public MimeTest, public testing::WithParamInterface<MultipartCase> {};

TEST_P(MultipartHeader, ChoosesMixedOrRelatedAndSetsTheBoundary) {
    core.m_BodyContentType = GetParam().bodyType;
    PendParts(GetParam().attachments, GetParam().images);
    EXPECT_EQ(Lines(core.MakeMimeHeaderToAdd()),
              (std::vector<std::string>{"Mime-Version: 1.0",
                                        std::string("Content-Type: ") + GetParam().type +
                                            "; Boundary=\"Multipart_Tue_Mar__5_14:03:09_2024-1\"" +
                                            GetParam().typeParameter,
                                        "Content-Transfer-Encoding: 7bit"}));
    EXPECT_STREQ(core.m_Boundary, "--Multipart_Tue_Mar__5_14:03:09_2024-1");
}

INSTANTIATE_TEST_SUITE_P(
    Bodies, MultipartHeader,
    testing::Values(MultipartCase{"PlainWithAttachment", 0, 1, 0, "multipart/mixed"},
                    MultipartCase{"PlainWithImageOnly", 0, 0, 1, "multipart/mixed"},
                    MultipartCase{"HtmlWithImagesOnly", 1, 0, 2, "multipart/related",
                                  "; type=\"text/html\""},
                    MultipartCase{"HtmlWithBoth", 1, 1, 1, "multipart/mixed"}),
    [](const auto& info) { return std::string(info.param.label); });

TEST_F(MimeTest, BodyPartHeaderOfAnHtmlBodyWithAttachmentsOpensTheInnerMultipart) {
    core.m_BodyContentType = 1;
    core.m_DocInput = "<p>x</p>";
    core.m_ContentDescription = "the body";
    PendParts(1, 1);
    core.MakeMimeHeaderToAdd();
    int32_t encode = 7;
    EXPECT_EQ(
        Lines(core.MakeMimeHeaderofTopMemo(encode)),
        (std::vector<std::string>{
            "Content-Type: multipart/related;\r\n"
            "\tBoundary=\"Multipart_Tue_Mar__5_14:03:09_2024-1_html\"; type=\"text/html\"\r\n\r\n"
            "--Multipart_Tue_Mar__5_14:03:09_2024-1_html\r\n"
            "Content-Type: text/html; Charset=US-ASCII",
            "Content-Transfer-Encoding: 7bit", "Content-Description: the body"}));
    EXPECT_EQ(encode, 0);
}

TEST_F(MimeTest, BodyPartHeaderAsksForConversionOfJapaneseText) {
    core.m_DocInput = "日本";
    PendParts(1, 0);
    int32_t encode = 0;
    EXPECT_EQ(Lines(core.MakeMimeHeaderofTopMemo(encode)),
              (std::vector<std::string>{"Content-Type: text/plain; Charset=ISO-2022-JP",
                                        "Content-Transfer-Encoding: 7bit"}));
    EXPECT_EQ(encode, 1);
}

TEST_F(MimeTest, InnerHeaderOfASplitMessage) {
    core.m_BodyContentType = 1;
    EXPECT_EQ(
        Lines(core.MakeMimeMultiPartMessage()),
        (std::vector<std::string>{
            "Mime-Version: 1.0",
            "Content-Type: multipart/related; Boundary=\"Multipart_Tue_Mar__5_14:03:09_2024-1\"; "
            "type=\"text/html\""}));
    EXPECT_STREQ(core.m_Boundary, "--Multipart_Tue_Mar__5_14:03:09_2024-1");
}

TEST_F(MimeTest, UnreadableBodyFileGivesAnEmptyHeaderAndItsStatus) {
    core.m_DocInType = 1;
    core.m_DocInFileName = "/nonexistent/korvel/body.txt";
    EXPECT_EQ(core.MakeMimeHeaderToAdd().GetLength(), 0);
    EXPECT_EQ(core.BodyReadStatus(), 152);
    EXPECT_EQ(core.m_dwLastOSError, ENOENT);
}

struct KanjiCase {
    const char* label;
    std::string body;
    int32_t mime;
};

class BodyKanji : public MimeTest, public testing::WithParamInterface<KanjiCase> {};

TEST_P(BodyKanji, SetsMimeForALeadByteOfTheCodePage) {
    core.m_DocInput = GetParam().body.c_str();
    EXPECT_EQ(core.CheckIfBodyContainsKanji(), 0);
    EXPECT_EQ(core.m_bMime, GetParam().mime);
}

INSTANTIATE_TEST_SUITE_P(
    Bodies, BodyKanji,
    testing::Values(KanjiCase{"Ascii", "plain text", 0}, KanjiCase{"Kanji", "日本", 1},
                    // IBM extension 髙 (FB FC in CP932): not JIS X 0208, so UTF-8.
                    KanjiCase{"IbmExtension", "髙", 1},
                    // Half-width katakana are single bytes of the code page.
                    KanjiCase{"HalfWidthKanaOnly", "ｶﾅ", 0}, KanjiCase{"Accents", "Grüße", 1}),
    [](const auto& info) { return std::string(info.param.label); });

TEST_F(MimeTest, BodyTestOfAMissingFileKeepsTheMimeFlag) {
    core.m_DocInType = 1;
    core.m_DocInFileName = "/nonexistent/korvel/body.txt";
    core.m_bMime = 0;
    EXPECT_EQ(core.CheckIfBodyContainsKanji(), 152);
    EXPECT_EQ(core.m_bMime, 0);
}

class Estimate : public MimeTest {
  protected:
    std::string WriteFile(const std::string& content) {
        const std::string path =
            testing::TempDir() + std::to_string(::getpid()) + "-korvel-estimate.txt";
        std::ofstream(path, std::ios::binary) << content;
        return path;
    }
};

TEST_F(Estimate, CountsTheJisLengthOfTheTextAndThePendingParts) {
    core.m_DocInput = "abc日";  // 3 + 3 + 2 + 3
    int32_t estimate = 0;
    ASSERT_EQ(core.EstimateMessageSize(estimate), 0);
    EXPECT_EQ(estimate, 11);
    PendParts(2, 0);
    core.m_lPartSize[0] = 100;
    core.m_lPartSize[1] = 20;
    ASSERT_EQ(core.EstimateMessageSize(estimate), 0);
    EXPECT_EQ(estimate, 131);
    // UTF-8 counts its Base64: 7 bytes, 12 characters.
    core.m_DocInput = "Grüße";
    ASSERT_EQ(core.EstimateMessageSize(estimate), 0);
    EXPECT_EQ(estimate, 132);
}

TEST_F(Estimate, MeasuresAFileToItsEndWhenAChunkEndsInALeadByte) {
    // 8190 bytes: 4094 "a", then 日 across the first chunk's end, then "a".
    std::string content(4094, 'a');
    content += "\x93\xfa";
    content += std::string(8190 - content.size(), 'a');
    const std::string path = WriteFile(content);
    core.m_DocInType = 1;
    core.m_DocInFileName = path.c_str();
    int32_t estimate = 0;
    ASSERT_EQ(core.EstimateMessageSize(estimate), 0);
    std::remove(path.c_str());
    // The first chunk stops before 日: 4094; the second holds it: 3 + 2 + 3 + 4094.
    EXPECT_EQ(estimate, 4094 + 8 + 4094);
}

}  // namespace
}  // namespace Korvel
