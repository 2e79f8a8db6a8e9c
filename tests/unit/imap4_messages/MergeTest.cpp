// The merge's fragment logic: reading a fragment's Content-Type, the checks of
// number, id and total against fragment 1, and the join of header and content
// (with and without an enclosed header).
#include "imap4/Imap4Merge.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace Korvel {
namespace {

struct TypeCase {
    std::string text;
    int16_t status;
    PartialFragment fragment;
};

TEST(PartialContentTypeTest, ReadsNumberTotalAndId) {
    const std::vector<TypeCase> cases = {
        {"Content-Type: message/partial; number=1; total=3; id=\"a@b\"\r\n\r\n", 0, {1, 3, "a@b"}},
        {"CONTENT-TYPE: Message/Partial;\r\n\tnumber=2;\r\n total=3; id=x\r\n\r\n", 0, {2, 3, "x"}},
        {"Content-Type:message/partial; id=x\r\n", 0, {0, 0, "x"}},
        {"Content-Type: text/plain\r\n\r\n", kStatusNotPartial, {}},
        {"Content-Type: message/partialx; number=1\r\n", kStatusNotPartial, {}},
        {"\r\n", kStatusNoContentType, {}},
        {"Subject: x\r\n", kStatusNoContentType, {}},
    };
    for (const TypeCase& c : cases) {
        PartialFragment fragment;
        EXPECT_EQ(ParsePartialContentType(c.text, fragment), c.status) << c.text;
        if (c.status == 0) {
            EXPECT_EQ(fragment.number, c.fragment.number) << c.text;
            EXPECT_EQ(fragment.total, c.fragment.total) << c.text;
            EXPECT_EQ(fragment.id, c.fragment.id) << c.text;
        }
    }
}

TEST(FragmentCheckTest, NumberIdAndTotalMustAgree) {
    const PartialFragment first{1, 3, "a"};
    EXPECT_EQ(CheckFirstFragment(first), 0);
    EXPECT_EQ(CheckFirstFragment({2, 3, "a"}), kStatusPartialNumberMismatch);
    EXPECT_EQ(CheckLaterFragment(first, {2, 3, "a"}, 2), 0);
    EXPECT_EQ(CheckLaterFragment(first, {3, 3, "a"}, 2), kStatusPartialNumberMismatch);
    EXPECT_EQ(CheckLaterFragment(first, {2, 3, "b"}, 2), kStatusPartialNumberMismatch);
    EXPECT_EQ(CheckLaterFragment(first, {2, 4, "a"}, 2), kStatusPartialTotalMismatch);
}

TEST(HeaderWithoutContentTypeTest, DropsTheFieldAndTheEmptyLine) {
    EXPECT_EQ(HeaderWithoutContentType("Subject: x\r\n"
                                       "Content-Type: message/partial; number=1; total=2; id=a\r\n"
                                       "MIME-Version: 1.0\r\n\r\n"),
              "Subject: x\r\nMIME-Version: 1.0\r\n");
    // the field last, with continuation lines of either kind
    EXPECT_EQ(HeaderWithoutContentType("Subject: x\r\ncontent-type: message/partial;\r\n"
                                       "\tnumber=1;\r\n total=2\r\n\r\n"),
              "Subject: x\r\n");
    EXPECT_EQ(HeaderWithoutContentType("Subject: x\r\n\r\n"), "Subject: x\r\n");
}

TEST(JoinFirstFragmentTest, TheEnclosedHeaderGivesSubjectAndContentFields) {
    // As this library's Smtp splits a message: the fragment's own Subject carries
    // " [1/2]", the enclosed header the message's Subject and Message-Id.
    const std::string outer =
        "Date: Thu, 24 Dec 2026 10:00:00 +0900\r\nFrom: taro@example.test\r\n"
        "Subject: =?ISO-2022-JP?B?GyRCMnFEOBsoQg==?= [1/2]\r\n"
        "Message-Id: <frag1@example.test>\r\nMime-Version: 1.0\r\n"
        "Content-Transfer-Encoding: 7bit\r\n";
    const std::string content =
        "Message-Id: <whole@example.test>\r\nSubject: =?ISO-2022-JP?B?GyRCMnFEOBsoQg==?=\r\n"
        "X-Dropped: not a content field\r\nMIME-Version: 1.0\r\n"
        "Content-Type: multipart/mixed;\r\n boundary=\"b\"\r\n\r\n--b\r\n";
    EXPECT_EQ(JoinFirstFragment(outer, content),
              "Date: Thu, 24 Dec 2026 10:00:00 +0900\r\nFrom: taro@example.test\r\n"
              "Message-Id: <whole@example.test>\r\nSubject: =?ISO-2022-JP?B?GyRCMnFEOBsoQg==?=\r\n"
              "MIME-Version: 1.0\r\nContent-Type: multipart/mixed;\r\n boundary=\"b\"\r\n"
              "\r\n--b\r\n");
    // An enclosed header without a Subject keeps the outer one.
    EXPECT_EQ(JoinFirstFragment("Subject: x [1/2]\r\n", "Content-Type: text/plain\r\n\r\nb"),
              "Subject: x [1/2]\r\nContent-Type: text/plain\r\n\r\nb");
}

TEST(JoinFirstFragmentTest, KeepsAllContent) {
    const std::string outer = "Subject: x\r\nMIME-Version: 1.0\r\n";
    // an enclosed header: it continues the outer header from its Content-Type line
    EXPECT_EQ(JoinFirstFragment(outer, "Content-Type: text/plain\r\n\r\nbody\r\n"),
              outer + "Content-Type: text/plain\r\n\r\nbody\r\n");
    EXPECT_EQ(JoinFirstFragment(outer, "Message-ID: <m>\r\nContent-Type: text/plain\r\n\r\nb\r\n"),
              outer + "Message-ID: <m>\r\nContent-Type: text/plain\r\n\r\nb\r\n");
    // no enclosed Content-Type: the whole content becomes the body
    EXPECT_EQ(JoinFirstFragment(outer, "just body\r\n\r\nContent-Type: in the body\r\n"),
              outer + "\r\njust body\r\n\r\nContent-Type: in the body\r\n");
    EXPECT_EQ(JoinFirstFragment(outer, "\r\nContent-Type: after an empty line\r\n"),
              outer + "\r\n\r\nContent-Type: after an empty line\r\n");
    EXPECT_EQ(JoinFirstFragment(outer, ""), outer + "\r\n");
}

}  // namespace
}  // namespace Korvel
