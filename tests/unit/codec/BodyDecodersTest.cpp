// CUtil's body decoders: Base64 or quoted-printable ISO-2022-JP text back to Shift-JIS.
#include <gtest/gtest.h>

#include <string>

#include "codec/CUtil.h"

namespace Korvel {
namespace {

std::string Bytes(const CString& s) {
    return {static_cast<const char*>(s), static_cast<size_t>(s.GetLength())};
}

// "日本abc" in ISO-2022-JP and in Shift-JIS.
const std::string kJis = "\x1b$BF|K\\\x1b(Babc";
const std::string kSjis =
    "\x93\xfa\x96\x7b"
    "abc";

TEST(DecodeBase64Body, DecodesAndConvertsToShiftJis) {
    CString in("GyRCRnxLXBsoQmFiYw==\r\n");
    CString out("old");
    CUtil::DecodeBase64Body(in, out);
    EXPECT_EQ(Bytes(out), kSjis);
}

TEST(DecodeBase64Body, InAndOutMayBeTheSameString) {
    CString text("GyRCRnxLXBsoQmFiYw==");
    CUtil::DecodeBase64Body(text, text);
    EXPECT_EQ(Bytes(text), kSjis);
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
    EXPECT_EQ(Bytes(out), kSjis);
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

TEST(DecodeQuotedPrintableBody, SoftBreakDoesNotCutTheText) {
    std::string body = "a=3D=\r\nb";
    CString out;
    CUtil::DecodeQuotedPrintableBody(body.data(), static_cast<int>(body.size()), out);
    EXPECT_EQ(Bytes(out), "a=b");
}

}  // namespace
}  // namespace Korvel
