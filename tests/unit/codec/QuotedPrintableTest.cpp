// Quoted-printable: CUtil's decoder and the SMTP engine's one-line encoder,
// checked on the documented cases and by round trips on random data.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "codec/CUtil.h"
#include "codec/SmtpEncoders.h"

namespace Korvel {
namespace {

std::string Decode(const std::string& text) {
    auto in = std::make_unique<char[]>(text.size() + 1);
    std::memcpy(in.get(), text.c_str(), text.size() + 1);
    auto out = std::make_unique<char[]>(std::strlen(in.get()) + 1);
    const long n = CUtil::DecodeQuotedPrintable(in.get(), out.get());
    EXPECT_EQ(out[static_cast<size_t>(n)], '\0');
    return {out.get(), static_cast<size_t>(n)};
}

/// A plain reference encoder: every byte outside 0x21-0x7E (and "=") escaped,
/// soft breaks "=" CR LF after at most 72 characters.
std::string ReferenceEncode(const std::string& data) {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    std::string out;
    size_t col = 0;
    for (unsigned char c : data) {
        std::string piece;
        if (c > 0x20 && c < 0x7F && c != '=') {
            piece = std::string(1, static_cast<char>(c));
        } else {
            piece = {'=', kDigits[c >> 4], kDigits[c & 0x0F]};
        }
        if (col + piece.size() > 72) {
            out += "=\r\n";
            col = 0;
        }
        out += piece;
        col += piece.size();
    }
    return out;
}

struct DecodeCase {
    const char* name;
    std::string text;
    std::string expected;
};

class DecodeQuotedPrintableCases : public testing::TestWithParam<DecodeCase> {};

TEST_P(DecodeQuotedPrintableCases, Decodes) {
    EXPECT_EQ(Decode(GetParam().text), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    QuotedPrintable, DecodeQuotedPrintableCases,
    testing::Values(DecodeCase{"escape_and_soft_break", "a=3Db=\r\nc", "a=bc"},
                    DecodeCase{"lower_case_digits", "=e3=81=82", "\xe3\x81\x82"},
                    // "=" and anything but two hex digits stays text (RFC 2045 6.7).
                    DecodeCase{"non_digit_keeps_the_equals_sign", "=4g", "=4g"},
                    DecodeCase{"first_non_digit_keeps_the_equals_sign", "x=g4y", "x=g4y"},
                    DecodeCase{"invalid_escape_in_a_url", "ref=od_aui", "ref=od_aui"},
                    DecodeCase{"soft_break_with_bare_lf", "ab=\ncd", "abcd"},
                    DecodeCase{"no_digit_keeps_the_equals", "a=xy", "a=xy"},
                    DecodeCase{"equals_space_space", "a= \r\nb", "a= \r\nb"},
                    DecodeCase{"equals_last", "abc=", "abc="},
                    DecodeCase{"equals_second_to_last", "abc=4", "abc=4"},
                    DecodeCase{"soft_break_with_lf_at_the_end", "abc=\n", "abc"},
                    DecodeCase{"soft_break_at_the_end", "abc=\r\n", "abc"},
                    DecodeCase{"equals_cr_then_digit", "=\rA", "=\rA"},
                    DecodeCase{"underscores_stay", "a_b=5Fc", "a_b_c"},
                    DecodeCase{"hard_line_breaks_stay", "a\r\nb\r\n", "a\r\nb\r\n"},
                    DecodeCase{"zero_byte_escape", "a=00b", std::string("a\0b", 3)},
                    DecodeCase{"long_plain_run",
                               std::string(100, 'q') + "=41" + std::string(9, 'r'),
                               std::string(100, 'q') + "A" + std::string(9, 'r')},
                    DecodeCase{"empty", "", ""}),
    [](const testing::TestParamInfo<DecodeCase>& info) { return std::string(info.param.name); });

TEST(DecodeQuotedPrintable, WorksInPlace) {
    char text[] = "0123456789=41=42=\r\n0123456789abcdef=3D";
    CUtil::DecodeQuotedPrintable(text, text);
    EXPECT_STREQ(text, "0123456789AB0123456789abcdef=");
}

TEST(DecodeQuotedPrintable, RoundTripsRandomDataFromTheReferenceEncoder) {
    std::mt19937 rng(5);
    for (int round = 0; round < 300; ++round) {
        std::string data(rng() % 3000, '\0');
        for (auto& c : data) {
            c = static_cast<char>(rng() % 3 == 0 ? rng() & 0xFF : 'a' + rng() % 26);
        }
        ASSERT_EQ(Decode(ReferenceEncode(data)), data) << "round " << round;
    }
}

// ---- the SMTP engine's one-line encoder ----

struct Line {
    std::string text;
    long consumed;
};

Line EncodeLine(const std::string& data) {
    std::vector<char> out(kEncodeQuotedPrintableOutBytes, '#');
    long len = static_cast<long>(data.size());
    const long n = EncodeQuotedPrintable(data.data(), out.data(), &len);
    return {std::string(out.data(), static_cast<size_t>(n)), len};
}

struct EncodeCase {
    const char* name;
    std::string data;
    std::string line;
    long consumed;
};

class EncodeQuotedPrintableCases : public testing::TestWithParam<EncodeCase> {};

TEST_P(EncodeQuotedPrintableCases, WritesOneLine) {
    const Line line = EncodeLine(GetParam().data);
    EXPECT_EQ(line.text, GetParam().line);
    EXPECT_EQ(line.consumed, GetParam().consumed);
}

const std::string k72(72, 'x');
const std::string k73(73, 'x');
const std::string k74(74, 'x');
const std::string k75(75, 'x');

INSTANTIATE_TEST_SUITE_P(
    QuotedPrintable, EncodeQuotedPrintableCases,
    testing::Values(
        EncodeCase{"escapes_and_line_break", "a=b\r\n", "a=3Db=0D=0A", 5},
        EncodeCase{"eighty_letters", std::string(80, 'L'), std::string(75, 'L') + "=", 75},
        EncodeCase{"tab_and_space_literal", "a\tb c", "a\tb c", 5},
        EncodeCase{"high_bytes", "\x82\xa0", "=82=A0", 2},
        EncodeCase{"full_line_then_crlf", std::string(76, 'L') + "\r\nxyz", std::string(76, 'L'),
                   78},
        EncodeCase{"full_line_at_the_end", std::string(76, 'L'), std::string(75, 'L') + "=", 75},
        EncodeCase{"escape_ending_at_76_then_crlf", k73 + "\x80\r\nz", k73 + "=80", 76},
        EncodeCase{"escape_ending_at_76", k73 + "\x80z", k73 + "=", 73},
        EncodeCase{"escape_past_76_from_74", k74 + "\x80z", k74 + "=", 74},
        EncodeCase{"escape_past_76_from_75", k75 + "\x80z", k75 + "=", 75},
        EncodeCase{"blank_ending_a_full_line_before_crlf", k75 + " \r\nz", k75 + "=", 75},
        EncodeCase{"tab_ending_a_full_line_before_crlf", k75 + "\t\r\n", k75 + "=", 75},
        EncodeCase{"blank_ending_the_input", "ab ", "ab=20", 3},
        EncodeCase{"tab_ending_the_input", "a\t", "a=09", 2},
        EncodeCase{"blank_alone", " ", "=20", 1},
        EncodeCase{"blank_ending_the_input_at_column_73", k72 + " ", k72 + "=20", 73},
        EncodeCase{"blank_ending_the_input_at_column_74", k73 + " ", k73 + "=", 73},
        EncodeCase{"blank_ending_the_input_at_column_75", k74 + " ", k74 + "=", 74},
        EncodeCase{"empty", "", "", 0}),
    [](const testing::TestParamInfo<EncodeCase>& info) { return std::string(info.param.name); });

/// Encodes all of data line by line and joins the lines as the engine sends
/// them: CR LF after each line (a soft break's "=" makes it vanish on decoding).
std::string EncodeAll(const std::string& data, size_t* longest) {
    std::string wire;
    size_t pos = 0;
    *longest = 0;
    while (pos < data.size()) {
        const Line line = EncodeLine(data.substr(pos));
        EXPECT_GT(line.consumed, 0);
        *longest = std::max(*longest, line.text.size());
        pos += static_cast<size_t>(line.consumed);
        const bool softBreak = !line.text.empty() && line.text.back() == '=';
        const bool hardBreak = !softBreak && line.text.size() == 76;
        wire += line.text;
        if (softBreak || hardBreak || pos < data.size()) {
            wire += "\r\n";
        }
    }
    return wire;
}

/// Whether a line of the wire ends in a space or TAB, which RFC 2045 decoders
/// strip as transport padding.
bool HasTrailingBlank(const std::string& wire) {
    size_t start = 0;
    for (;;) {
        const size_t end = wire.find("\r\n", start);
        const size_t stop = end == std::string::npos ? wire.size() : end;
        if (stop > start && (wire[stop - 1] == ' ' || wire[stop - 1] == '\t')) {
            return true;
        }
        if (end == std::string::npos) {
            return false;
        }
        start = end + 2;
    }
}

TEST(EncodeQuotedPrintable, NoLineEndsInABlank) {
    // Blanks at every column around the end of a line, before a CR LF and at the
    // end of the data.
    for (const char blank : {' ', '\t'}) {
        for (size_t k = 0; k <= 80; ++k) {
            for (const std::string& tail :
                 {std::string(), std::string("\r\ny"), std::string("\r\n"), std::string(" ")}) {
                const std::string data = std::string(k, 'x') + blank + tail;
                size_t longest = 0;
                const std::string wire = EncodeAll(data, &longest);
                EXPECT_LE(longest, 76U);
                EXPECT_FALSE(HasTrailingBlank(wire)) << k << " " << int{blank};
                EXPECT_EQ(Decode(wire), data) << k << " " << int{blank};
            }
        }
    }
}

TEST(EncodeQuotedPrintable, RandomDataRoundTripsThroughTheDecoder) {
    std::mt19937 rng(3);
    for (int round = 0; round < 300; ++round) {
        std::string data(rng() % 4000, '\0');
        for (auto& c : data) {
            switch (rng() % 4) {
                case 0:
                    c = static_cast<char>(rng() & 0xFF);
                    break;
                case 1:
                    c = "\r\n=\t "[rng() % 5];
                    break;
                default:
                    c = static_cast<char>('a' + rng() % 26);
            }
        }
        size_t longest = 0;
        const std::string wire = EncodeAll(data, &longest);
        EXPECT_LE(longest, 76U);
        ASSERT_FALSE(HasTrailingBlank(wire)) << "round " << round;
        ASSERT_EQ(Decode(wire), data) << "round " << round;
    }
}

}  // namespace
}  // namespace Korvel
