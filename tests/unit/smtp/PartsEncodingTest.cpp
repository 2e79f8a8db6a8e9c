// Encoding part data: Base64, quoted-printable and text lines read from a file in
// blocks equal the lines of the same bytes encoded as one stream (so no line
// depends on where a read stopped), the exact size of a Base64 block, text lines cut and
// converted like body lines, and the data block that grows without losing bytes.
#include "smtp/SmtpCore.h"
#include "smtp/SmtpPartEncoding.h"
#include "smtp/SmtpPartSource.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "codec/CUtil.h"
#include "codec/SmtpEncoders.h"
#include "platform/CodePage.h"
#include "platform/MultiByte.h"
#include "smtp/SmtpPartBuffer.h"

namespace Korvel {
namespace {

namespace fs = std::filesystem;

/// The lines of the buffer's block, which it hands over.
std::vector<std::string> LinesOf(PartDataBuffer& buffer) {
    const size_t length = buffer.Length();
    const std::unique_ptr<char[]> block = buffer.Release();
    std::vector<std::string> lines;
    PartDataLines walk(block.get(), length);
    std::string_view line;
    while (walk.Next(line)) {
        lines.emplace_back(line);
    }
    return lines;
}

/// The bytes 0, 7, 14, ... (mod 256), with a CR LF every 100 bytes so that the
/// quoted-printable encoder meets line ends too.
std::string Sample(size_t size) {
    std::string bytes(size, '\0');
    for (size_t i = 0; i < size; ++i) {
        bytes[i] = i % 100 == 98 ? '\r' : i % 100 == 99 ? '\n' : static_cast<char>((i * 7) & 0xFF);
    }
    return bytes;
}

class PartEncoding : public testing::Test {
  protected:
    PartEncoding() {
        m_path = fs::temp_directory_path() / ("korvel-encoding-" + std::to_string(::getpid()));
    }
    ~PartEncoding() override {
        std::error_code ignored;
        fs::remove(m_path, ignored);
    }

    Platform::File Open(const std::string& bytes) {
        std::ofstream(m_path, std::ios::binary) << bytes;
        int error = 0;
        return Platform::OpenFile(m_path.c_str(), "rb", error);
    }

    fs::path m_path;
};

/// Base64 of `bytes` in 76-character lines, from the whole-buffer encoder.
std::vector<std::string> ReferenceBase64(const std::string& bytes) {
    int length = CUtil::Base64EncodeGetRequiredLength(static_cast<int>(bytes.size()),
                                                      CUtil::kBase64NoLineBreaks);
    std::string text(static_cast<size_t>(length), '\0');
    CUtil::Base64Encode(reinterpret_cast<const unsigned char*>(bytes.data()),
                        static_cast<int>(bytes.size()), text.data(), &length,
                        CUtil::kBase64NoLineBreaks);
    text.resize(static_cast<size_t>(length));
    std::vector<std::string> lines;
    for (size_t at = 0; at < text.size(); at += 76) {
        lines.push_back(text.substr(at, 76));
    }
    return lines;
}

/// Quoted-printable of `bytes` from the line encoder run over the whole buffer.
std::vector<std::string> ReferenceQuotedPrintable(const std::string& bytes) {
    std::vector<std::string> lines;
    std::array<char, kEncodeQuotedPrintableOutBytes> out{};
    for (size_t at = 0; at < bytes.size();) {
        long used = static_cast<long>(bytes.size() - at);
        const long written = EncodeQuotedPrintable(bytes.data() + at, out.data(), &used);
        lines.emplace_back(out.data(), static_cast<size_t>(written));
        at += static_cast<size_t>(used);
    }
    return lines;
}

// Sizes around a line, the read block of 57 x 1024 bytes and two blocks.
const size_t kSizes[] = {0, 1, 56, 57, 58, 4096, 58367, 58368, 58369, 116736, 200001};

/// The lines PartDataSource gives for a part of `length` bytes kept as `file`
/// and encoded as `encoding`; `error` receives its ReadError().
std::vector<std::string> StreamedLines(Platform::File file, uint64_t length, int& error,
                                       StreamedEncoding encoding = StreamedEncoding::Base64) {
    SmtpCore core;
    core.m_PartFile[0] = std::move(file);
    core.m_PartFileLength[0] = length;
    core.m_sPartFileEncoding[0] = static_cast<int16_t>(encoding);
    std::vector<std::string> lines;
    for (int walk = 0; walk < 2; ++walk) {
        // Every walk starts again at the beginning (the partial sender walks twice).
        lines.clear();
        PartDataSource source(core, 0);
        std::string_view line;
        while (source.Next(line)) {
            lines.emplace_back(line);
        }
        error = source.ReadError();
    }
    return lines;
}

TEST_F(PartEncoding, StreamedBase64LinesDoNotDependOnTheReadBlocks) {
    for (const size_t size : kSizes) {
        SCOPED_TRACE(size);
        const std::string bytes = Sample(size);
        int error = -1;
        EXPECT_EQ(StreamedLines(Open(bytes), size, error), ReferenceBase64(bytes));
        EXPECT_EQ(error, 0);
    }
}

TEST_F(PartEncoding, StreamedBase64ReadsTheLengthAtAddTimeAndFailsOnAShorterFile) {
    const std::string bytes = Sample(100000);
    int error = -1;
    // A file that grew after it was added: the length it had then.
    EXPECT_EQ(StreamedLines(Open(bytes), 60000, error), ReferenceBase64(bytes.substr(0, 60000)));
    EXPECT_EQ(error, 0);
    // A file that shrank: the lines read so far, then EIO.
    const auto lines = StreamedLines(Open(bytes), 200000, error);
    EXPECT_EQ(error, EIO);
    EXPECT_LE(lines.size(), ReferenceBase64(bytes).size());
}

TEST_F(PartEncoding, StreamedQuotedPrintableLinesDoNotDependOnTheReadBlocks) {
    for (const size_t size : kSizes) {
        SCOPED_TRACE(size);
        const std::string bytes = Sample(size);
        int error = -1;
        EXPECT_EQ(StreamedLines(Open(bytes), size, error, StreamedEncoding::QuotedPrintable),
                  ReferenceQuotedPrintable(bytes));
        EXPECT_EQ(error, 0);
    }
}

TEST(PartBase64Size, IsTheEncodedCharactersWithoutLineEnds) {
    const struct {
        uint64_t bytes;
        uint64_t characters;
    } cases[] = {{0, 0}, {1, 4}, {57, 76}, {58, 80}, {4096, 71 * 76 + 68}};
    for (const auto& c : cases) {
        EXPECT_EQ(Base64PartCharacters(c.bytes), c.characters) << c.bytes;
    }
}

/// Mail text of about `size` bytes (UTF-8): Japanese and ASCII words, half-width
/// katakana, lines of 0 to 5,000 bytes ended by CR LF, LF or a lone CR, so that
/// characters and line ends fall across the read blocks at every offset.
std::string JapaneseText(size_t size) {
    const char* const words[] = {"会議は", "十時から", "です。", " meeting ", "ｶﾀｶﾅ", "123", "."};
    const char* const ends[] = {"\r\n", "\n", "\r", ""};
    std::string text;
    for (size_t i = 0; text.size() < size; ++i) {
        const size_t words_in_line = (i * 37) % 1200;
        for (size_t w = 0; w < words_in_line && text.size() < size; ++w) {
            text += words[(i + w * 3) % std::size(words)];
        }
        text += ends[i % std::size(ends)];
    }
    return text;
}

/// The lines of a text file as they were made from the whole text read at once:
/// zero bytes dropped, UTF-8 converted (or Shift-JIS taken as it is), then
/// EncodeTextPart; `scan` receives what the whole text holds.
std::vector<std::string> WholeTextLines(const std::string& bytes, HankakuKanaConversionValues kana,
                                        TextFileScan& scan) {
    std::string withoutZeros;
    AppendWithoutZeros(bytes, withoutZeros);
    const std::string text = Platform::HostTextToCp932(withoutZeros);
    scan.kanji = std::string_view(SmtpCore::CharsetOf(text)) == "ISO-2022-JP";
    scan.leadByte = std::any_of(text.begin(), text.end(), [](char c) {
        return Platform::IsLeadByte(static_cast<unsigned char>(c));
    });
    PartDataBuffer buffer;
    EXPECT_EQ(EncodeTextPart(text, kana, buffer), PartEncodeResult::Done);
    return LinesOf(buffer);
}

TEST_F(PartEncoding, StreamedTextLinesEqualTheLinesOfTheWholeText) {
    const std::string japanese = JapaneseText(300000);
    std::string invalidLate = japanese;
    invalidLate.insert(200001, "\xFF");  // not UTF-8 two blocks in: Shift-JIS throughout
    struct Case {
        const char* label;
        std::string bytes;
        StreamedEncoding encoding;
    };
    const Case cases[] = {
        {"UTF-8 across many blocks", japanese, StreamedEncoding::Utf8Text},
        {"UTF-8 moved by one byte", "a" + japanese, StreamedEncoding::Utf8Text},
        {"UTF-8 moved by two bytes", "ab" + japanese, StreamedEncoding::Utf8Text},
        {"UTF-8 with a byte order mark", "\xEF\xBB\xBF" + japanese, StreamedEncoding::Utf8Text},
        {"UTF-8 ending with a line end", japanese + "\r\n", StreamedEncoding::Utf8Text},
        {"Shift-JIS", Platform::Utf8ToCp932(japanese), StreamedEncoding::ShiftJisText},
        {"not UTF-8 past the first blocks", invalidLate, StreamedEncoding::ShiftJisText},
        {"zero bytes dropped, also inside a UTF-8 sequence",
         std::string("ab\0c\0\0d\xE4\0\xBC\x9A\n", 12), StreamedEncoding::Utf8Text},
        {"ASCII", std::string(100000, 'x') + "\ny", StreamedEncoding::ShiftJisText},
        {"an incomplete byte order mark alone", "\xEF\xBB", StreamedEncoding::ShiftJisText},
        {"empty", "", StreamedEncoding::ShiftJisText},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        Platform::File file = Open(c.bytes);
        TextFileScan scan;
        ASSERT_TRUE(ScanTextFile(file, c.bytes.size(), tkCharsetAuto, false, scan));
        EXPECT_EQ(scan.encoding, c.encoding);
        const StreamedEncoding encoding = scan.encoding;
        for (const HankakuKanaConversionValues kana : {tkKanaConv, tkKanaNoConv}) {
            TextFileScan reference;
            const std::vector<std::string> whole = WholeTextLines(c.bytes, kana, reference);
            PartDataSource source(file, c.bytes.size(), encoding, kana);
            std::vector<std::string> lines;
            std::string_view line;
            while (source.Next(line)) {
                lines.emplace_back(line);
            }
            EXPECT_EQ(source.ReadError(), 0);
            EXPECT_EQ(lines, whole) << "kana option " << kana;
            EXPECT_EQ(scan.kanji, reference.kanji);
            EXPECT_EQ(scan.leadByte, reference.leadByte);
        }
    }
}

/// The lines of text sent as UTF-8, from the whole text prepared at once.
std::vector<std::string> WholeUtf8Lines(const std::string& bytes, OutgoingCharsetValues setting,
                                        bool quotedPrintable) {
    const PreparedText prepared = PrepareHostText(bytes, true, setting);
    EXPECT_EQ(prepared.charset, TextCharset::kUtf8);
    EncodedTextCutter cutter(prepared.text, quotedPrintable);
    std::vector<std::string> lines;
    std::string_view line;
    while (cutter.Next(line)) {
        lines.emplace_back(line);
    }
    if (quotedPrintable && EndsWithLineEnd(prepared.text)) {
        lines.emplace_back();
    }
    return lines;
}

TEST_F(PartEncoding, StreamedUtf8TextLinesEqualTheLinesOfTheWholeText) {
    // Text JIS X 0208 lacks, long enough for many blocks, its line ends of every
    // kind (a CR LF cut by a block's end included), and the text joined again.
    std::string world;
    while (world.size() < 300000) {
        world += "Grüße 😀 한국어 Καλημέρα\r\nline\rnext\n";
    }
    const std::string sjisWithCircled = Platform::Utf8ToCp932("①の件\r\n会議\n");
    struct Case {
        const char* label;
        std::string bytes;
        OutgoingCharsetValues setting;
        StreamedEncoding base64;
    };
    const Case cases[] = {
        {"UTF-8 across many blocks", world, tkCharsetAuto, StreamedEncoding::Utf8AsBase64},
        {"moved by one byte", "a" + world, tkCharsetAuto, StreamedEncoding::Utf8AsBase64},
        {"with a byte order mark", "\xEF\xBB\xBF" + world, tkCharsetAuto,
         StreamedEncoding::Utf8AsBase64},
        {"Japanese under UTF-8 always", JapaneseText(100000), tkCharsetUtf8,
         StreamedEncoding::Utf8AsBase64},
        {"Shift-JIS holding a CP932-only character", sjisWithCircled, tkCharsetAuto,
         StreamedEncoding::ShiftJisAsBase64},
        {"Shift-JIS under UTF-8 always", Platform::Utf8ToCp932(JapaneseText(100000)), tkCharsetUtf8,
         StreamedEncoding::ShiftJisAsBase64},
    };
    for (const Case& c : cases) {
        for (const bool quotedPrintable : {false, true}) {
            SCOPED_TRACE(std::string(c.label) + (quotedPrintable ? ", quoted-printable" : ""));
            Platform::File file = Open(c.bytes);
            TextFileScan scan;
            ASSERT_TRUE(ScanTextFile(file, c.bytes.size(), c.setting, quotedPrintable, scan));
            EXPECT_EQ(static_cast<int>(scan.encoding),
                      static_cast<int>(c.base64) + (quotedPrintable ? 1 : 0));
            EXPECT_STREQ(CharsetLabelOf(scan), "UTF-8");
            PartDataSource source(file, c.bytes.size(), scan.encoding);
            std::vector<std::string> lines;
            std::string_view line;
            while (source.Next(line)) {
                lines.emplace_back(line);
            }
            EXPECT_EQ(source.ReadError(), 0);
            EXPECT_EQ(lines, WholeUtf8Lines(c.bytes, c.setting, quotedPrintable));
        }
    }
}

TEST_F(PartEncoding, TextFileCharsetFollowsTheSetting) {
    // Japanese that JIS X 0208 holds stays ISO-2022-JP unless UTF-8 is asked for;
    // other text goes as UTF-8 unless ISO-2022-JP is asked for.
    struct Case {
        std::string text;
        OutgoingCharsetValues setting;
        StreamedEncoding encoding;
    };
    const Case cases[] = {
        {"会議です\n", tkCharsetAuto, StreamedEncoding::Utf8Text},
        {"会議です\n", tkCharsetJis, StreamedEncoding::Utf8Text},
        {"会議です\n", tkCharsetUtf8, StreamedEncoding::Utf8AsBase64},
        {"Grüße\n", tkCharsetAuto, StreamedEncoding::Utf8AsBase64},
        {"Grüße\n", tkCharsetJis, StreamedEncoding::Utf8Text},
        {"plain\n", tkCharsetUtf8, StreamedEncoding::ShiftJisText},
        // Shift-JIS that reads as UTF-8 for a whole block: ED 80 is a CP932
        // extension kanji JIS X 0208 lacks (and ED 80 80 is U+D000 in UTF-8); あ
        // (82 A0) long after it is no UTF-8. The whole text is judged: UTF-8.
        {"\xED\x80\x80" + std::string(100000, 'a') + "\x82\xA0\n", tkCharsetAuto,
         StreamedEncoding::ShiftJisAsBase64},
        {"\xC3\xA9" + std::string(100000, 'a') + "\x88\x9F\n", tkCharsetAuto,
         StreamedEncoding::ShiftJisText},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text.substr(0, 20) + " setting " + std::to_string(c.setting));
        Platform::File file = Open(c.text);
        TextFileScan scan;
        ASSERT_TRUE(ScanTextFile(file, c.text.size(), c.setting, false, scan));
        EXPECT_EQ(scan.encoding, c.encoding);
    }
    // Under ISO-2022-JP always, what JIS X 0208 lacks is "?".
    const std::string text = "Grüße ①\n";
    Platform::File file = Open(text);
    PartDataSource source(file, text.size(), StreamedEncoding::Utf8Text);
    std::string_view line;
    ASSERT_TRUE(source.Next(line));
    EXPECT_EQ(line, "Gr??e ?");
}

TEST_F(PartEncoding, StreamedTextFailsOnAFileThatShrank) {
    const std::string bytes = JapaneseText(100000);
    Platform::File file = Open(bytes);
    TextFileScan scan;
    EXPECT_FALSE(ScanTextFile(file, bytes.size() + 1, tkCharsetAuto, false, scan));
    PartDataSource source(file, bytes.size() + 1, StreamedEncoding::Utf8Text);
    std::string_view line;
    while (source.Next(line)) {
    }
    EXPECT_EQ(source.ReadError(), EIO);
}

TEST(PartTextLines, AreCutLikeBodyLinesAndConverted) {
    const std::string kanji = Platform::Utf8ToCp932("漢");  // ESC $ B 4A ESC ( B on the wire
    struct Case {
        const char* label;
        std::string text;
        std::vector<std::string> lines;
    };
    const Case cases[] = {
        {"line ends of every kind, the last one kept",
         "a\r\nb\nc\rd\r\n\r\n",
         {"a", "b", "c", "d", "", ""}},
        {"a final LF becomes an empty last line", "line1\nline2\n", {"line1", "line2", ""}},
        {"a final lone CR too", "line1\r", {"line1", ""}},
        {"no final line end, no empty line", "line1\nline2", {"line1", "line2"}},
        {"long ASCII line at the wire limit",
         std::string(2500, 'x'),
         {std::string(998, 'x'), std::string(998, 'x'), std::string(504, 'x')}},
        {"dot line keeps room for its stuffing dot",
         std::string(".").append(1200, 'y'),
         {std::string(".").append(996, 'y'), std::string(204, 'y')}},
        {"kanji run converted and closed",
         std::string("a").append(kanji).append("b"),
         {"a\x1b$B4A\x1b(Bb"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        PartDataBuffer buffer;
        ASSERT_EQ(EncodeTextPart(c.text, tkKanaConv, buffer), PartEncodeResult::Done);
        EXPECT_EQ(LinesOf(buffer), c.lines);
    }
}

TEST(PartTextLines, NeverOutgrowTheWireLimitWithJapanese) {
    std::string text;
    for (int i = 0; i < 3000; ++i) {
        text += Platform::Utf8ToCp932(i % 3 == 0 ? "a" : "漢");
    }
    PartDataBuffer buffer;
    ASSERT_EQ(EncodeTextPart(text, tkKanaConv, buffer), PartEncodeResult::Done);
    std::string joined;
    for (const std::string& line : LinesOf(buffer)) {
        EXPECT_LE(line.size(), 998U);
        joined += line;
    }
    // Every piece leaves the double-byte run, so the pieces decode one by one.
    std::string back(joined.size() + 1, '\0');
    back.resize(static_cast<size_t>(CUtil::lConvJIStoSJIS(joined.c_str(), back.data())));
    EXPECT_EQ(back, text);
}

TEST(PartDataBlock, GrowsWithoutLosingLinesAndRefusesTooMuch) {
    PartDataBuffer buffer;
    for (int i = 0; i < 100000; ++i) {
        ASSERT_TRUE(buffer.AddLine(std::to_string(i)));
    }
    const size_t length = buffer.Length();
    const std::vector<std::string> lines = LinesOf(buffer);
    ASSERT_EQ(lines.size(), 100000U);
    EXPECT_EQ(lines.front(), "0");
    EXPECT_EQ(lines[54321], "54321");
    EXPECT_GT(length, 0U);

    PartDataBuffer tooLarge;
    EXPECT_FALSE(tooLarge.Reserve(PartDataBuffer::kMaxBytes + size_t{1}));
    EXPECT_TRUE(tooLarge.Failed());
    EXPECT_EQ(tooLarge.Extend(1), nullptr) << "a failed block stays failed";

    PartDataBuffer empty;
    const std::unique_ptr<char[]> block = empty.Release();
    ASSERT_NE(block, nullptr) << "an empty part still has a data block";
    EXPECT_EQ(block[0], '\0');
}

TEST(Cp932JisFit, JudgesEveryCodeWhereverThePiecesAreCut) {
    struct Case {
        const char* label;
        std::string sjis;
        bool fits;
    };
    const Case cases[] = {
        {"kanji, kana, ASCII", Platform::Utf8ToCp932("会議 ｶﾅ abc"), true},
        {"a trail byte 0x87 is no lead", "\x88\x87\x88\x87", true},
        {"NEC row 13: ①", "ab\x87\x40", false},
        {"IBM extension: 髙", "\xfb\xfc", false},
        {"NEC-selected extension", "\xed\x40", false},
        {"user-defined area", "\xf0\x40", false},
        {"an undefined code reads as \"?\"", "\x85\x40", true},
        {"a lead byte alone at the end", "ab\x87", true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Cp932FitsJisX0208(c.sjis), c.fits) << c.label;
        for (size_t cut = 0; cut <= c.sjis.size(); ++cut) {
            Cp932JisFit fit;
            fit.Feed(std::string_view(c.sjis).substr(0, cut));
            fit.Feed(std::string_view(c.sjis).substr(cut));
            EXPECT_EQ(fit.Fits(), c.fits) << c.label << ", cut at " << cut;
        }
    }
}

}  // namespace
}  // namespace Korvel
