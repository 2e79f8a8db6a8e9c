// CUtil's Base64: the whole-buffer encoder and its size bound, the "B" word
// writer, and the lenient decoder, checked against a plain bit-by-bit reference.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "codec/CUtil.h"

namespace Korvel {
namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

/// RFC 2045 written the slow obvious way: bits into a queue, six at a time.
std::string ReferenceEncode(const std::string& data, bool pad, bool lineBreaks) {
    std::string chars;
    unsigned queue = 0;
    int bits = 0;
    for (unsigned char c : data) {
        queue = (queue << 8) | c;
        bits += 8;
        while (bits >= 6) {
            bits -= 6;
            chars += kAlphabet[(queue >> bits) & 0x3F];
        }
    }
    if (bits > 0) {
        chars += kAlphabet[(queue << (6 - bits)) & 0x3F];
    }
    while (pad && chars.size() % 4 != 0) {
        chars += '=';
    }
    if (!lineBreaks) {
        return chars;
    }
    std::string lines;
    for (size_t i = 0; i < chars.size(); i += 76) {
        if (i != 0) {
            lines += "\r\n";
        }
        lines += chars.substr(i, 76);
    }
    return lines;
}

/// A strict decoder of the reference: alphabet characters only, others skipped.
std::string ReferenceDecode(const std::string& text) {
    std::string out;
    unsigned queue = 0;
    int bits = 0;
    for (char c : text) {
        const char* at = std::strchr(kAlphabet, c);
        if (c == '\0' || at == nullptr) {
            continue;
        }
        queue = (queue << 6) | static_cast<unsigned>(at - kAlphabet);
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            out += static_cast<char>((queue >> bits) & 0xFF);
        }
    }
    return out;
}

std::string Encode(const std::string& data, unsigned long flags) {
    const int required = CUtil::Base64EncodeGetRequiredLength(static_cast<int>(data.size()), flags);
    std::vector<char> out(static_cast<size_t>(required) + 1);  // never empty: data() not null
    int len = required;
    const int ok = CUtil::Base64Encode(reinterpret_cast<const unsigned char*>(data.data()),
                                       static_cast<int>(data.size()), out.data(), &len, flags);
    EXPECT_EQ(ok, 1);
    return {out.data(), static_cast<size_t>(len)};
}

/// DecodeBase64 of text into an output area of exactly strlen + 1 bytes, with
/// the text in an area of exactly its size: AddressSanitizer sees any access past
/// either.
std::string Decode(const std::string& text, long* count = nullptr) {
    auto in = std::make_unique<char[]>(text.size() + 1);
    std::memcpy(in.get(), text.c_str(), text.size() + 1);
    const size_t room = std::strlen(in.get()) + 1;
    auto out = std::make_unique<char[]>(room);
    const long n = CUtil::DecodeBase64(in.get(), out.get());
    if (count != nullptr) {
        *count = n;
    }
    EXPECT_EQ(out[static_cast<size_t>(n)], '\0');
    return {out.get(), static_cast<size_t>(n)};
}

std::string RandomBytes(std::mt19937& rng, size_t n) {
    std::string s(n, '\0');
    for (auto& c : s) {
        c = static_cast<char>(rng() & 0xFF);
    }
    return s;
}

// ---- encoder ----

struct EncodeCase {
    std::string data;
    unsigned long flags;
    std::string expected;
};

class Base64EncodeExamples : public testing::TestWithParam<EncodeCase> {};

TEST_P(Base64EncodeExamples, WritesExactly) {
    EXPECT_EQ(Encode(GetParam().data, GetParam().flags), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Base64, Base64EncodeExamples,
    testing::Values(EncodeCase{"abc", 0, "YWJj"}, EncodeCase{"a", 0, "YQ=="},
                    EncodeCase{"a", CUtil::kBase64NoPad, "YQ"}, EncodeCase{"ab", 0, "YWI="},
                    EncodeCase{"ab", CUtil::kBase64NoPad, "YWI"}, EncodeCase{"", 0, ""},
                    EncodeCase{std::string("\xff\xfe\x00", 3), 0, "//4A"},
                    // 57 bytes fill one line exactly: no CR LF at the end.
                    EncodeCase{std::string(57, 'a'), 0,
                               std::string(ReferenceEncode(std::string(57, 'a'), true, false))},
                    // A remainder after a full line starts a line of its own.
                    EncodeCase{std::string(58, 'a'), 0,
                               ReferenceEncode(std::string(57, 'a'), true, false) + "\r\nYQ=="},
                    EncodeCase{std::string(58, 'a'), CUtil::kBase64NoLineBreaks,
                               ReferenceEncode(std::string(58, 'a'), true, false)},
                    EncodeCase{std::string(114, 'z'), 0,
                               ReferenceEncode(std::string(114, 'z'), true, true)}));

TEST(Base64Encode, LineLayoutMatchesTheReferenceForEveryLengthAndFlag) {
    std::mt19937 rng(7);
    for (int n = 0; n <= 400; ++n) {
        const std::string data = RandomBytes(rng, static_cast<size_t>(n));
        for (unsigned long flags = 0; flags <= 3; ++flags) {
            const bool pad = (flags & CUtil::kBase64NoPad) == 0;
            const bool breaks = (flags & CUtil::kBase64NoLineBreaks) == 0;
            ASSERT_EQ(Encode(data, flags), ReferenceEncode(data, pad, breaks))
                << "length " << n << " flags " << flags;
        }
    }
}

TEST(Base64EncodeGetRequiredLength, FormulaValues) {
    EXPECT_EQ(CUtil::Base64EncodeGetRequiredLength(57, 0), 80);
    EXPECT_EQ(CUtil::Base64EncodeGetRequiredLength(0, 0), 2);
    EXPECT_EQ(CUtil::Base64EncodeGetRequiredLength(1, 0), 6);
    EXPECT_EQ(CUtil::Base64EncodeGetRequiredLength(1, CUtil::kBase64NoPad), 6);
    EXPECT_EQ(CUtil::Base64EncodeGetRequiredLength(3, CUtil::kBase64NoLineBreaks), 4);
    EXPECT_EQ(CUtil::Base64EncodeGetRequiredLength(-5, 0), 2);
    EXPECT_EQ(CUtil::Base64EncodeGetRequiredLength(INT32_MAX, 0), INT32_MAX);
}

TEST(Base64EncodeGetRequiredLength, IsNeverBelowTheOutput) {
    for (int n = 0; n <= 5000; ++n) {
        for (unsigned long flags = 0; flags <= 3; ++flags) {
            const std::string data(static_cast<size_t>(n), 'x');
            ASSERT_LE(Encode(data, flags).size(),
                      static_cast<size_t>(CUtil::Base64EncodeGetRequiredLength(n, flags)))
                << n << " " << flags;
        }
    }
}

TEST(Base64Encode, RefusesAndWritesNothing) {
    const unsigned char data[] = "abcdef";
    std::vector<char> out(64, '#');
    const int required = CUtil::Base64EncodeGetRequiredLength(6, 0);
    int len = required - 1;
    EXPECT_EQ(CUtil::Base64Encode(data, 6, out.data(), &len, 0), 0);
    EXPECT_EQ(len, required - 1);
    EXPECT_EQ(std::string(out.data(), out.size()), std::string(64, '#'));
    len = 64;
    EXPECT_EQ(CUtil::Base64Encode(nullptr, 6, out.data(), &len, 0), 0);
    EXPECT_EQ(CUtil::Base64Encode(data, 6, nullptr, &len, 0), 0);
    EXPECT_EQ(CUtil::Base64Encode(data, 6, out.data(), nullptr, 0), 0);
    EXPECT_EQ(CUtil::Base64Encode(data, -1, out.data(), &len, 0), 0);
    EXPECT_EQ(len, 64);
}

// ---- encoded words ----

TEST(BEncode, WritesOneWordWithTheCharsetAsGiven) {
    unsigned char data[] = "abc";
    std::vector<char> out(static_cast<size_t>(CUtil::BEncodeGetRequiredLength(3, 50)) + 1, '#');
    int len = static_cast<int>(out.size());
    ASSERT_EQ(CUtil::BEncode(data, 3, out.data(), &len, "iso-2022-jp"), 1);
    EXPECT_EQ(len, 22);
    EXPECT_STREQ(out.data(), "=?iso-2022-jp?B?YWJj?=");
}

TEST(BEncode, CapacityCheckReservesFiftyCharsetCharacters) {
    unsigned char data[] = "abc";
    const int required = CUtil::BEncodeGetRequiredLength(3, 50);
    EXPECT_EQ(required, 57 + CUtil::Base64EncodeGetRequiredLength(3, 0));
    std::vector<char> out(static_cast<size_t>(required) + 1, '#');
    int len = required - 1;
    EXPECT_EQ(CUtil::BEncode(data, 3, out.data(), &len, "x"), 0);
    EXPECT_EQ(len, required - 1);
    len = required;
    EXPECT_EQ(CUtil::BEncode(data, 3, out.data(), &len, "x"), 1);
    EXPECT_STREQ(out.data(), "=?x?B?YWJj?=");
    EXPECT_EQ(CUtil::BEncode(data, 3, out.data(), &len, nullptr), 0);
}

TEST(BEncode, CharsetLongerThanFiftyNeedsItsOwnRoom) {
    unsigned char data[] = "abc";
    const std::string charset(80, 'c');
    const int required = CUtil::BEncodeGetRequiredLength(3, 80);
    auto out = std::make_unique<char[]>(static_cast<size_t>(required) + 1);
    int len = CUtil::BEncodeGetRequiredLength(3, 50);
    EXPECT_EQ(CUtil::BEncode(data, 3, out.get(), &len, charset.c_str()), 0);
    len = required;
    ASSERT_EQ(CUtil::BEncode(data, 3, out.get(), &len, charset.c_str()), 1);
    EXPECT_EQ(std::string(out.get()), "=?" + charset + "?B?YWJj?=");
    EXPECT_EQ(len, 80 + 7 + 4);
}

// ---- decoder ----

struct DecodeCase {
    const char* name;
    std::string text;
    std::string expected;
};

class DecodeBase64Cases : public testing::TestWithParam<DecodeCase> {};

TEST_P(DecodeBase64Cases, Decodes) {
    long n = -1;
    EXPECT_EQ(Decode(GetParam().text, &n), GetParam().expected);
    EXPECT_EQ(n, static_cast<long>(GetParam().expected.size()));
}

INSTANTIATE_TEST_SUITE_P(
    Base64, DecodeBase64Cases,
    testing::Values(
        DecodeCase{"two_lines", "YWJj\r\nZGVm", "abcdef"},
        DecodeCase{"one_byte_padded", "YQ==", "a"}, DecodeCase{"two_bytes_padded", "YWI=", "ab"},
        DecodeCase{"empty", "", ""},
        DecodeCase{"spaces_and_high_bytes_between_quartets", " YWJj\x80\xff?ZGVm\t", "abcdef"},
        // Quartets are not realigned: a break inside one puts 0xFF into its bits.
        DecodeCase{"break_inside_a_quartet", "YW\r\nJj", std::string("\x61\x6f\xff\x26", 4)},
        // A non-alphabet character inside a quartet has the value 0xFF, also
        // below "+" and above "z" (outside the 80-entry table).
        DecodeCase{"comma_inside_a_quartet", "YW,j", std::string("\x61\x6f\xe3", 3)},
        DecodeCase{"control_byte_inside_a_quartet", "YW\x01j", std::string("\x61\x6f\xe3", 3)},
        DecodeCase{"brace_inside_a_quartet", "YW{j", std::string("\x61\x6f\xe3", 3)},
        DecodeCase{"high_byte_inside_a_quartet", "Y\xe0Jj", std::string("\x6f\xf2\x63", 3)},
        // "=" starts a quartet of its own; as first or second character it is 0xFF.
        DecodeCase{"padding_only", "====", "\xff"},
        DecodeCase{"equals_second", "Y===", std::string("\x6f", 1)},
        DecodeCase{"padding_third_fourth_not", "YQ=j", "a"},
        // Quartets cut short by the end of the text decode what they have.
        DecodeCase{"cut_after_three", "YWJjYWI", "abcab"},
        DecodeCase{"cut_after_two", "YWJjYQ", "abca"}, DecodeCase{"cut_after_one", "YWJjY", "abc"},
        DecodeCase{"cut_with_padding", "YWJjYQ=", "abca"},
        DecodeCase{"cut_after_a_break", "YWJj\r\nYW", "abca"},
        DecodeCase{"long_run_without_breaks", std::string(64, 'A'), std::string(48, '\0')}),
    [](const testing::TestParamInfo<DecodeCase>& info) { return std::string(info.param.name); });

TEST(DecodeBase64, StoresThreeBytesPerQuartetTheUnproducedAsZero) {
    char in[] = "YQ==";
    char out[8];
    std::memset(out, '#', sizeof out);
    EXPECT_EQ(CUtil::DecodeBase64(in, out), 1);
    EXPECT_EQ(std::string(out, 4), std::string("a\0\0#", 4));
}

TEST(DecodeBase64, RoundTripsRandomDataFromTheReferenceEncoder) {
    std::mt19937 rng(11);
    for (int round = 0; round < 300; ++round) {
        const std::string data = RandomBytes(rng, rng() % 2000);
        const bool breaks = round % 2 == 0;
        const std::string text = ReferenceEncode(data, true, breaks);
        ASSERT_EQ(Decode(text), data) << "round " << round;
    }
}

TEST(Base64Encode, OutputDecodesWithTheReferenceDecoder) {
    std::mt19937 rng(13);
    for (int round = 0; round < 300; ++round) {
        const std::string data = RandomBytes(rng, rng() % 2000);
        ASSERT_EQ(ReferenceDecode(Encode(data, 0)), data) << "round " << round;
        ASSERT_EQ(ReferenceDecode(Encode(data, CUtil::kBase64NoPad)), data) << "round " << round;
    }
}

TEST(DecodeBase64, RandomTextStaysInsideItsAreas) {
    // Arbitrary bytes: the decoder must neither read past the text nor write
    // more than strlen + 1 bytes (AddressSanitizer checks the areas of Decode).
    std::mt19937 rng(17);
    for (int round = 0; round < 2000; ++round) {
        std::string text = RandomBytes(rng, rng() % 64);
        for (auto& c : text) {
            if (c == '\0') {
                c = 'A';
            }
        }
        long n = 0;
        const std::string out = Decode(text, &n);
        ASSERT_LE(static_cast<size_t>(n), text.size());
    }
}

TEST(subBase64, ReturnsOutAdvancedByTheBytesProduced) {
    struct Case {
        char text[8];
        long produced;
    };
    Case cases[] = {{"YWJj", 3}, {"YWI=", 2}, {"YQ==", 1}, {"YWI", 2}, {"YQ", 1}, {"Y", 0}};
    for (auto& c : cases) {
        char out[4] = {};
        EXPECT_EQ(CUtil::subBase64(c.text, out) - out, c.produced) << c.text;
    }
}

}  // namespace
}  // namespace Korvel
