// CUtil's body decoders: Base64 or quoted-printable text that names no charset
// (ISO-2022-JP, UTF-8 or CP932) into engine text (UTF-8).
#include <gtest/gtest.h>

#include <string>

#include "codec/CUtil.h"

namespace Korvel {
namespace {

std::string Bytes(const CString& s) {
    return {static_cast<const char*>(s), static_cast<size_t>(s.GetLength())};
}

// "日本abc" in ISO-2022-JP and in engine text.
const std::string kJis = "\x1b$BF|K\\\x1b(Babc";
const std::string kText = "日本abc";

TEST(DecodeBase64Body, DecodesAndConvertsToUtf8) {
    CString in("GyRCRnxLXBsoQmFiYw==\r\n");
    CString out("old");
    CUtil::DecodeBase64Body(in, out);
    EXPECT_EQ(Bytes(out), kText);
}

TEST(DecodeBase64Body, InAndOutMayBeTheSameString) {
    CString text("GyRCRnxLXBsoQmFiYw==");
    CUtil::DecodeBase64Body(text, text);
    EXPECT_EQ(Bytes(text), kText);
}

TEST(DecodeBase64Body, EmptyInGivesEmptyOut) {
    CString in;
    CString out("old");
    CUtil::DecodeBase64Body(in, out);
    EXPECT_EQ(out.GetLength(), 0);
}

TEST(DecodeBase64Body, ResultEndsAtItsFirstZeroByte) {
    CString in("YQBi");  // "a" 0 "b"
    CString out;
    CUtil::DecodeBase64Body(in, out);
    EXPECT_EQ(Bytes(out), "a");
}

TEST(DecodeQuotedPrintableBody, DecodesExactlyTheGivenBytesAndLeavesThemAlone) {
    std::string body = "=1B$BF|K\\=1B(Babc=\r\nDEF";
    const std::string before = body;
    CString out;
    CUtil::DecodeQuotedPrintableBody(body.data(), static_cast<int>(body.size()) - 3, out);
    EXPECT_EQ(Bytes(out), kText);
    EXPECT_EQ(body, before);
}

TEST(DecodeQuotedPrintableBody, StopsAtAZeroByteAndAcceptsNoBytes) {
    std::string body("ab\0cd", 5);
    CString out("old");
    CUtil::DecodeQuotedPrintableBody(body.data(), 5, out);
    EXPECT_EQ(Bytes(out), "ab");
    CUtil::DecodeQuotedPrintableBody(body.data(), 0, out);
    EXPECT_EQ(out.GetLength(), 0);
}

TEST(DecodeQuotedPrintableBody, EightBitTextIsUtf8WhereValidElseCp932) {
    struct Case {
        std::string body;
        std::string text;
    };
    for (Case c :
         {Case{"Gr=C3=BC=C3=9Fe =F0=9F=98=80", "Grüße 😀"}, Case{"=93=FA=96=7B=B6=C5", "日本ｶﾅ"}}) {
        CString out;
        CUtil::DecodeQuotedPrintableBody(c.body.data(), static_cast<int>(c.body.size()), out);
        EXPECT_EQ(Bytes(out), c.text) << c.body;
    }
}

TEST(DecodeQuotedPrintableBody, SoftBreakDoesNotCutTheText) {
    std::string body = "a=3D=\r\nb";
    CString out;
    CUtil::DecodeQuotedPrintableBody(body.data(), static_cast<int>(body.size()), out);
    EXPECT_EQ(Bytes(out), "a=b");
}

}  // namespace
}  // namespace Korvel
