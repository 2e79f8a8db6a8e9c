// The header inspectors of retrieval: what CheckMIMEHeader and CheckMIMEBody record
// from Content-Type, Content-Disposition and Content-Transfer-Encoding fields
// (quoted values, a ";" inside quotes, RFC 2231 names and continuations), the
// nested delimiters, and IsMatchTag.
#include <gtest/gtest.h>

#include <string>

#include "pop3/Pop3Mime.h"

namespace Korvel {
namespace {

const std::string kNihon = "日本";

TEST(CheckMIMEHeader, RecordsTypeCharsetNameBoundaryAndDisposition) {
    Pop3MimeFields f;
    f.CheckMIMEHeader("MIME-Version: 1.0");
    f.CheckMIMEHeader("Content-Type: text/plain; charset=\"iso-2022-jp\"; name=\"a.txt\"");
    f.CheckMIMEHeader("Content-Transfer-Encoding: base64");
    f.CheckMIMEHeader("Content-Disposition: attachment; filename=\"b;c.txt\"");
    f.CheckMIMEHeader("Subject: not recorded");
    EXPECT_EQ(f.m_MimeVersion, "1.0");
    EXPECT_EQ(f.m_MsgType, "TEXT/PLAIN");
    EXPECT_EQ(f.m_MsgSubtype, "plain");
    EXPECT_EQ(f.m_MsgCharset, "ISO-2022-JP");
    EXPECT_EQ(f.m_PartName, "a.txt");
    EXPECT_EQ(f.m_MsgEncoding, "BASE64");
    EXPECT_EQ(f.m_MsgFileName, "b;c.txt");
    EXPECT_EQ(f.m_MsgDisposition, "attachment; filename=\"b;c.txt\"");
    EXPECT_EQ(f.m_MimeHeaderText,
              "Content-Type: text/plain; charset=\"iso-2022-jp\"; name=\"a.txt\"\r\n"
              "Content-Transfer-Encoding: base64\r\n"
              "Content-Disposition: attachment; filename=\"b;c.txt\"\r\n");
    f.CheckMIMEHeader("Content-Type: multipart/mixed; boundary=\"==b==\"");
    EXPECT_EQ(f.m_Delimiter, "--==b==");
    EXPECT_EQ(f.m_CloseDelimiter, "--==b==--");
}

struct NameCase {
    const char* label;
    const char* field;
    std::string name;
};

class PartNames : public testing::TestWithParam<NameCase> {};

TEST_P(PartNames, AreTakenFromEitherForm) {
    Pop3MimeFields f;
    EXPECT_EQ(f.CheckMIMEBody(GetParam().field), 0);
    EXPECT_EQ(f.m_PartName, GetParam().name);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PartNames,
    testing::Values(
        NameCase{"plain", "Content-Disposition: attachment; filename=a.pdf", "a.pdf"},
        NameCase{"quoted", "Content-Type: image/png; name=\"x y.png\"", "x y.png"},
        NameCase{"rfc2231", "Content-Disposition: attachment; filename*=UTF-8''%E6%97%A5%E6%9C%AC",
                 kNihon},
        NameCase{"rfc2231Sections",
                 "Content-Disposition: attachment; filename*0*=utf-8''%E6%97%A5; "
                 "filename*1*=%E6%9C%AC; filename*2=.txt",
                 kNihon + ".txt"},
        NameCase{"rfc2231Gb18030FourByte",
                 "Content-Disposition: attachment; filename*=gb18030''%95%32%82%36.bin", "𠀀.bin"},
        NameCase{"rfc2231Latin1", "Content-Type: text/plain; name*=iso-8859-1''Caf%E9", "Café"},
        NameCase{"encodedWordBig5", "Content-Type: text/plain; name=\"=?Big5?B?s6+kaqTl?=\"",
                 "陳大文"},
        NameCase{"rawCp932", "Content-Type: text/plain; name=\"\x95\x5C.txt\"", "表.txt"},
        NameCase{"plainFormWins", "Content-Disposition: attachment; filename=a; filename*=x''b",
                 "a"},
        NameCase{"noName", "Content-Type: text/plain; charset=us-ascii", ""}),
    [](const auto& info) { return std::string(info.param.label); });

TEST(CheckMIMEBody, NestedBoundariesAreKeptForAlternativeAndRelatedOnly) {
    Pop3MimeFields f;
    f.CheckMIMEBody("Content-Type: multipart/alternative; boundary=alt");
    f.CheckMIMEBody("Content-Type: multipart/related; boundary=\"rel\"");
    f.CheckMIMEBody("Content-Type: multipart/mixed; boundary=other");
    EXPECT_EQ(f.m_AltDelimiter, "--alt");
    EXPECT_EQ(f.m_AltCloseDelimiter, "--alt--");
    EXPECT_EQ(f.m_RelDelimiter, "--rel");
    EXPECT_EQ(f.m_RelCloseDelimiter, "--rel--");
    f.CheckMIMEBody("Content-Transfer-Encoding: quoted-printable ");
    EXPECT_EQ(EncodingClass(f.m_PartEncoding), Pop3Encoding::kQuotedPrintable);
}

TEST(IsMatchTag, ComparesNamesUpToTheColonWithoutCase) {
    EXPECT_EQ(IsMatchTag("Subject: a", "SUBJECT: b"), 0);
    EXPECT_EQ(IsMatchTag("From: a", "Subject: b"), -1);
    EXPECT_EQ(IsMatchTag("Subject: a", "From: b"), 1);
    EXPECT_EQ(IsMatchTag("no colon", "Subject: b"), 1);
    EXPECT_EQ(IsMatchTag(std::string(200, 'X') + ": a", std::string(200, 'X') + ": a"), 1);
}

}  // namespace
}  // namespace Korvel
