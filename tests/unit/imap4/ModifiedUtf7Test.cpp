// Modified UTF-7 (RFC 3501 section 5.1.3) checked against an independent
// encoder: Python's own UTF-16 and Base64 codecs put together the way imaplib-style
// clients do, run as a subprocess over every character class of the Basic
// Multilingual Plane and over surrogate pairs. Plus the engine's UTF-8 forms and
// names a server writes wrongly.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "imap4/Imap4Core.h"
#include "imap4/ModifiedUtf7.h"

namespace Korvel::Test {
namespace {

namespace fs = std::filesystem;

// The reference encoder: reads a JSON list of strings, prints one encoded name a line.
constexpr const char* kReferenceEncoder = R"PY(
import base64, json, sys

def encode(text):
    out, run = [], []
    def flush():
        if run:
            data = ''.join(run).encode('utf-16-be')
            out.append('&' + base64.b64encode(data).decode('ascii').rstrip('=').replace('/', ',') + '-')
            run.clear()
    for ch in text:
        if 0x20 <= ord(ch) <= 0x7e:
            flush()
            out.append('&-' if ch == '&' else ch)
        else:
            run.append(ch)
    flush()
    return ''.join(out)

for name in json.load(open(sys.argv[1], encoding='ascii')):
    print(encode(name))
)PY";

std::string JsonOf(const std::vector<std::u16string>& names) {
    std::string json = "[";
    char escape[8];
    for (const std::u16string& name : names) {
        json += json.size() > 1 ? ",\"" : "\"";
        for (const char16_t unit : name) {
            std::snprintf(escape, sizeof escape, "\\u%04x", static_cast<unsigned>(unit));
            json += escape;
        }
        json += '"';
    }
    return json + "]";
}

/// The reference encoder's output for every name, in order.
std::vector<std::string> ReferenceEncode(const std::vector<std::u16string>& names) {
    const fs::path dir = fs::temp_directory_path() / ("korvel-utf7-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    std::ofstream(dir / "encode.py") << kReferenceEncoder;
    std::ofstream(dir / "names.json") << JsonOf(names);
    const std::string command = "python3 " + (dir / "encode.py").string() + " " +
                                (dir / "names.json").string() + " > " + (dir / "out.txt").string();
    EXPECT_EQ(std::system(command.c_str()), 0) << command;
    std::vector<std::string> encoded;
    std::ifstream in(dir / "out.txt");
    for (std::string line; std::getline(in, line);) {
        encoded.push_back(line);
    }
    fs::remove_all(dir);
    return encoded;
}

void AddSurrogatePair(std::u16string& text, char32_t c) {
    text += static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10));
    text += static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF));
}

/// Names covering each class: every unit of a range in strides, alone, in runs of
/// one to four (each Base64 padding case) and between printable characters.
std::vector<std::u16string> SampleNames() {
    struct Range {
        char16_t first, last, stride;
    };
    const Range kClasses[] = {
        {0x0001, 0x001F, 1},    // C0 controls
        {0x0020, 0x007E, 1},    // printable ASCII, "&" included
        {0x007F, 0x009F, 1},    // DEL and C1 controls
        {0x00A0, 0x02FF, 7},    // Latin-1 and extensions
        {0x0370, 0x04FF, 11},   // Greek, Cyrillic
        {0x3000, 0x30FF, 3},    // CJK punctuation, hiragana, katakana
        {0x4E00, 0x9FFF, 331},  // CJK ideographs
        {0xAC00, 0xD7A3, 401},  // Hangul
        {0xE000, 0xF8FF, 211},  // private use
        {0xFF61, 0xFF9F, 1},    // half-width katakana
        {0xFFF0, 0xFFFF, 1},    // specials and non-characters
    };
    std::vector<std::u16string> names;
    for (const Range& range : kClasses) {
        std::u16string all;
        for (char32_t c = range.first; c <= range.last; c += range.stride) {
            const auto unit = static_cast<char16_t>(c);
            names.push_back(std::u16string(1, unit));
            names.push_back(u"a" + std::u16string(1, unit) + u"b");
            all += unit;
        }
        names.push_back(all);
    }
    for (const char32_t c : {0x10000U, 0x1F600U, 0x20BB7U, 0x10FFFFU}) {
        std::u16string pair;
        AddSurrogatePair(pair, c);
        names.push_back(pair);
        names.push_back(u"x" + pair + u"&" + pair + pair);
    }
    // Mixed names: runs of every length next to printable text.
    std::mt19937 random(20261224);
    const std::u16string pool = u"aZ9 &-./\u00e9\u65e5\u672c\uff71\uac00\u0001";
    for (int i = 0; i < 200; ++i) {
        std::u16string name;
        const int length = 1 + static_cast<int>(random() % 12);
        for (int k = 0; k < length; ++k) {
            if (random() % 8 == 0) {
                AddSurrogatePair(name, 0x1F300 + random() % 0x200);
            } else {
                name += pool[random() % pool.size()];
            }
        }
        names.push_back(name);
    }
    return names;
}

TEST(ModifiedUtf7, EncodesLikeTheReferenceAndDecodesItsOutputBack) {
    const std::vector<std::u16string> names = SampleNames();
    const std::vector<std::string> expected = ReferenceEncode(names);
    ASSERT_EQ(expected.size(), names.size());
    for (std::size_t i = 0; i < names.size(); ++i) {
        EXPECT_EQ(ModifiedUtf7::Encode(names[i]), expected[i]) << "name " << i;
        EXPECT_TRUE(ModifiedUtf7::Decode(expected[i]) == names[i]) << expected[i];
    }
}

TEST(ModifiedUtf7, ReverseTableIsTheAlphabetBackwards) {
    for (std::size_t i = 0; i < ModifiedUtf7::kAlphabet.size(); ++i) {
        EXPECT_EQ(
            ModifiedUtf7::AlphabetValue(static_cast<unsigned char>(ModifiedUtf7::kAlphabet[i])), i);
    }
    for (const unsigned char other : {'/', '=', '-', '&', ' ', '\0', '\xff'}) {
        EXPECT_EQ(ModifiedUtf7::AlphabetValue(other), ModifiedUtf7::kNotInAlphabet) << int(other);
    }
}

// ---- The engine's forms (UTF-8 engine text) ---------------------------------------------

struct NameCase {
    const char* utf8;
    const char* wire;
};

// Names that go both ways unchanged: every script, non-BMP characters as
// surrogate pairs, runs next to printable text and to "&".
const NameCase kRoundTrips[] = {
    {"INBOX", "INBOX"},
    {"日本", "&ZeVnLA-"},
    {"A&B", "A&-B"},
    {"", ""},
    {"Sent Items", "Sent Items"},
    {"ｱ", "&,3E-"},  // half-width katakana A: Base64 "/" is written ","
    {"😀", "&2D3eAA-"},
    {"한국어", "&1VytbcW0-"},
    {"Ünïcödé 😀 Box", "&ANw-n&AO8-c&APY-d&AOk- &2D3eAA- Box"},
    {"Проект/Отчёт", "&BB8EQAQ+BDUEOgRC-/&BB4EQgRHBFEEQg-"},
    {"Archiv 👨‍👩‍👧 &Co", "Archiv &2D3caCAN2D3caSAN2D3cZw- &-Co"},
    {"🇯🇵", "&2Dzd79g83fU-"},
    {"e\u0301", "e&AwE-"},  // a combining mark is a run of its own
};

TEST(Imap4Utf7, EncodesAndDecodesEngineNames) {
    for (const NameCase& c : kRoundTrips) {
        std::string encoded;
        Imap4Core::EncodeUTF7(c.utf8, encoded);
        EXPECT_EQ(encoded, c.wire) << c.utf8;
        CString decoded;
        Imap4Core::DecodeUTF7(c.wire, decoded);
        EXPECT_STREQ(decoded, c.utf8) << c.wire;
    }
}

TEST(Imap4Utf7, DecodesMalformedListedNamesSafely) {
    const NameCase kNames[] = {
        {"日本/x", "&ZeVnLA-/x"},
        {"日本", "&ZeVnLA"},        // no closing "-"
        {"日本 x", "&ZeVnLA x"},    // the run ends at the first byte outside the alphabet
        {"!x", "&!x"},              // "&" without a run is dropped
        {"x", "x&"},                // also at the end
        {"\xef\xbf\xbd", "&2D0-"},  // a high surrogate without its partner
        {"\xef\xbf\xbd", "&3gA-"},  // a low surrogate alone
        {"\xef\xbf\xbd\xef\xbf\xbd", "&2D0-&3gA-"},  // a pair split over two runs
        {"日\xef\xbf\xbd", "&ZeVn-"},                // a unit cut short (8 bits left over)
        {"日", "&ZeV-"},                             // two bits of padding
        {"Grüße", "Grüße"},                          // raw UTF-8 from a server that does not encode
        {"日本", "\x93\xfa\x96{"},                   // raw Shift-JIS likewise
        {"\xef\xbf\xbf\xef\xbf\xbf&", "&,,,,,,-&-"},  // U+FFFF twice: non-characters are text
    };
    for (const NameCase& c : kNames) {
        CString decoded;
        Imap4Core::DecodeUTF7(c.wire, decoded);
        EXPECT_STREQ(decoded, c.utf8) << c.wire;
    }
}

TEST(Imap4Utf7, DecodeModifiedBase64ReportsTheBytesUsed) {
    std::u16string units;
    EXPECT_EQ(Imap4Core::DecodeModifiedBase64("&ZeVnLA-ab\x01rest", units), 10U);
    EXPECT_TRUE(units == u"\u65e5\u672cab");
    units.clear();
    EXPECT_EQ(Imap4Core::DecodeModifiedBase64("&ZeV!", units), 4U);
    EXPECT_TRUE(units == u"\u65e5");
    EXPECT_EQ(Imap4Core::EncodeModifiedBase64(u"\u65e5\u672c"), "ZeVnLA");
}

}  // namespace
}  // namespace Korvel::Test
