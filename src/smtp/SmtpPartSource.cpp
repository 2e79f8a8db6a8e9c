// The data lines of a pending part (see SmtpPartSource.h).
#include "smtp/SmtpPartSource.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <new>
#include <string>

#include "codec/SjisChecks.h"
#include "codec/Unicode.h"
#include "platform/MultiByte.h"
#include "smtp/SmtpCore.h"
#include "smtp/SmtpPartEncoding.h"

namespace Korvel {

namespace {

/// Bytes read from the file at a time: a whole number of Base64 lines.
constexpr size_t kStreamBlock = kBase64LineInput * 1024;
/// A quoted-printable line is encoded only while this much input is at hand (or
/// the file has ended), so that no line depends on where a read stopped.
constexpr size_t kQpLookahead = 4095;
/// A text line is cut only while its whole cut and a CR LF past it are in the
/// window (or the file has ended), so that no line depends on where a read
/// stopped.
constexpr size_t LookaheadOf(const BodyCutOptions& options) {
    return options.inputCut + 3;
}
constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

bool QuotedPrintableUtf8(StreamedEncoding encoding) {
    return encoding == StreamedEncoding::Utf8AsQuotedPrintable ||
           encoding == StreamedEncoding::ShiftJisAsQuotedPrintable;
}

bool FromUtf8Source(StreamedEncoding encoding) {
    return encoding == StreamedEncoding::Utf8Text || encoding == StreamedEncoding::Utf8AsBase64 ||
           encoding == StreamedEncoding::Utf8AsQuotedPrintable;
}

/// What one reading of a text file (as UTF-8 or as Shift-JIS) tells.
struct Reading {
    TextFileScan flags;
    /// Every character fits JIS X 0208 (the reading's UTF-8 checked so far).
    bool fitsJis = true;
};

void NoteFlags(std::string_view sjis, TextFileScan& flags) {
    if (!flags.leadByte) {
        flags.leadByte = std::any_of(sjis.begin(), sjis.end(), [](char c) {
            return Platform::IsLeadByte(static_cast<unsigned char>(c));
        });
    }
    if (!flags.kanji) {
        flags.kanji = IsKanjiString_SJIS(sjis.data(), static_cast<long>(sjis.size())) != 0;
    }
}

/// The encoding text read as UTF-8 (`utf8`) or Shift-JIS goes out in.
StreamedEncoding EncodingFor(bool utf8, TextCharset charset, bool quotedPrintable) {
    if (charset != TextCharset::kUtf8) {
        return utf8 ? StreamedEncoding::Utf8Text : StreamedEncoding::ShiftJisText;
    }
    if (utf8) {
        return quotedPrintable ? StreamedEncoding::Utf8AsQuotedPrintable
                               : StreamedEncoding::Utf8AsBase64;
    }
    return quotedPrintable ? StreamedEncoding::ShiftJisAsQuotedPrintable
                           : StreamedEncoding::ShiftJisAsBase64;
}

/// The length of `bytes` without an incomplete UTF-8 sequence at its end (the
/// rest of it is in the next block).
size_t LengthOnWholeUtf8(std::string_view bytes) {
    const size_t n = bytes.size();
    for (size_t back = 1; back <= std::min<size_t>(3, n); ++back) {
        const auto byte = static_cast<unsigned char>(bytes[n - back]);
        if ((byte & 0xC0) == 0x80) {
            continue;
        }
        const size_t needed = byte >= 0xF0 ? 4 : byte >= 0xE0 ? 3 : byte >= 0xC0 ? 2 : 1;
        return needed > back ? n - back : n;
    }
    return n;
}

const char* HeldData(SmtpCore& core, int slot) {
    return core.m_pPartData[static_cast<size_t>(slot)].get();
}

}  // namespace

PartDataSource::PartDataSource(SmtpCore& core, int slot)
    : m_held(HeldData(core, slot), core.m_PartDataLength[static_cast<size_t>(slot)]),
      m_cutter({}, TextPartCutOptions(static_cast<HankakuKanaConversionValues>(
                       core.m_sPartKanaOption[static_cast<size_t>(slot)]))),
      m_lookahead(LookaheadOf(TextPartCutOptions(tkKanaConv))) {
    const auto index = static_cast<size_t>(slot);
    if (core.m_PartFile[index].IsOpen()) {
        m_encoding = static_cast<StreamedEncoding>(core.m_sPartFileEncoding[index]);
        Open(core.m_PartFile[index], core.m_PartFileLength[index]);
    }
}

PartDataSource::PartDataSource(Platform::File& file, uint64_t length, StreamedEncoding encoding,
                               HankakuKanaConversionValues kana)
    : m_held(nullptr, 0),
      m_encoding(encoding),
      m_cutter({}, TextPartCutOptions(kana)),
      m_lookahead(LookaheadOf(TextPartCutOptions(kana))) {
    Open(file, length);
}

PartDataSource::PartDataSource(Platform::File& file, uint64_t length, StreamedEncoding encoding,
                               BodyCutOptions options)
    : m_held(nullptr, 0),
      m_encoding(encoding),
      m_cutter({}, options),
      m_emptyLastLine(false),
      m_lookahead(LookaheadOf(options)) {
    Open(file, length);
}

const char* TransferEncodingOf(StreamedEncoding encoding) {
    if (!SendsUtf8(encoding)) {
        return "7bit";
    }
    return QuotedPrintableUtf8(encoding) ? "quoted-printable" : "base64";
}

const char* CharsetLabelOf(const TextFileScan& scan) {
    return SendsUtf8(scan.encoding) ? "UTF-8" : SmtpCore::CharsetFor(scan.kanji);
}

namespace {

/// Reads the first `length` bytes of `file` from its beginning in blocks and
/// hands each block to `take` with the number of bytes still to come. False when
/// the file cannot be read to `length`.
template <typename Take>
bool ReadTextBlocks(Platform::File& file, uint64_t length, Take take) {
    const std::unique_ptr<char[]> block(new (std::nothrow) char[kStreamBlock]);
    if (!block || !file.Seek(0)) {
        return false;
    }
    for (uint64_t remaining = length; remaining > 0;) {
        const size_t got = file.Read(
            block.get(), static_cast<size_t>(std::min<uint64_t>(remaining, kStreamBlock)));
        if (got == 0) {
            return false;
        }
        remaining -= got;
        take(std::string_view(block.get(), got), remaining);
    }
    return true;
}

}  // namespace

bool ScanTextFile(Platform::File& file, uint64_t length, OutgoingCharsetValues setting,
                  bool quotedPrintable, TextFileScan& scan) {
    // One block at a time, zero bytes dropped, a character cut by the block's end
    // carried into the next, so that the verdict is the one on the whole text.
    // Both readings are gathered (the UTF-8 one only while the text is still
    // valid UTF-8); whether the text fits JIS X 0208 only where the setting
    // leaves the choice to it.
    scan = TextFileScan{};
    const bool automatic = setting != tkCharsetJis && setting != tkCharsetUtf8;
    bool ascii = true;
    bool valid = true;
    Reading asUtf8;
    Reading asSjis;
    Cp932JisFit sjisFit;
    std::string text;
    bool first = true;
    const bool read = ReadTextBlocks(file, length, [&](std::string_view bytes, uint64_t remaining) {
        AppendWithoutZeros(bytes, text);
        const size_t whole = remaining > 0 ? LengthOnWholeUtf8(text) : text.size();
        std::string_view checked(text.data(), whole);
        // The Shift-JIS reading of the same bytes (its flags hold for any cut).
        NoteFlags(checked, asSjis.flags);
        if (automatic) {
            sjisFit.Feed(checked);
        }
        ascii = ascii && Unicode::IsAscii(checked);
        valid = valid && Unicode::IsValid(checked);
        if (valid) {
            if (first && checked.substr(0, kByteOrderMark.size()) == kByteOrderMark) {
                checked.remove_prefix(kByteOrderMark.size());
            }
            asUtf8.fitsJis = asUtf8.fitsJis && (!automatic || Unicode::FitsJisX0208(checked));
            if (!(asUtf8.flags.leadByte && asUtf8.flags.kanji)) {
                NoteFlags(Unicode::ToCp932(checked), asUtf8.flags);
            }
        }
        first = first && whole == 0;
        text.erase(0, whole);
    });
    asSjis.fitsJis = sjisFit.Fits();
    if (!read) {
        return false;
    }
    if (ascii) {
        return true;
    }
    const bool utf8 = valid;
    const Reading& reading = utf8 ? asUtf8 : asSjis;
    const TextCharset charset = CharsetOfNonAscii(reading.fitsJis, setting);
    scan = reading.flags;
    scan.encoding = EncodingFor(utf8, charset, quotedPrintable);
    if (charset == TextCharset::kUtf8) {
        scan.leadByte = true;
    }
    return true;
}

void PartDataSource::Open(Platform::File& file, uint64_t length) {
    if (IsUtf8()) {
        m_encoded = EncodedTextCutter({}, QuotedPrintableUtf8(m_encoding));
        m_lookahead = EncodedTextCutter::kLookahead;
    }
    m_file = &file;
    m_remaining = length;
    m_block.reset(new (std::nothrow) char[kStreamBlock]);
    if (!m_block) {
        m_error = ENOMEM;
    } else if (!m_file->Seek(0)) {
        m_error = m_file->LastError() != 0 ? m_file->LastError() : EIO;
    }
}

bool PartDataSource::Refill() {
    const size_t kept = m_filled - m_at;
    if (kept > 0 && m_at > 0) {
        std::memmove(m_block.get(), m_block.get() + m_at, kept);
    }
    m_at = 0;
    m_filled = kept;
    const size_t wanted =
        m_filled + static_cast<size_t>(std::min<uint64_t>(m_remaining, kStreamBlock - m_filled));
    while (m_filled < wanted) {
        const size_t got = m_file->Read(m_block.get() + m_filled, wanted - m_filled);
        if (got == 0) {
            // The file is shorter than when it was added, or the read failed.
            m_error = m_file->LastError() != 0 ? m_file->LastError() : EIO;
            return false;
        }
        m_remaining -= got;
        m_filled += got;
    }
    return true;
}

bool PartDataSource::ReadBlock(size_t& got) {
    const size_t wanted = static_cast<size_t>(std::min<uint64_t>(m_remaining, kStreamBlock));
    got = 0;
    while (got < wanted) {
        const size_t read = m_file->Read(m_block.get() + got, wanted - got);
        if (read == 0) {
            m_error = m_file->LastError() != 0 ? m_file->LastError() : EIO;
            return false;
        }
        got += read;
    }
    m_remaining -= got;
    return true;
}

void PartDataSource::AppendText(std::string_view raw) {
    std::string bytes = std::move(m_carry);
    m_carry.clear();
    AppendWithoutZeros(raw, bytes);
    std::string_view text = bytes;
    std::string converted;
    if (FromUtf8Source(m_encoding)) {
        if (!m_textStarted) {
            if (text.size() < kByteOrderMark.size() && m_remaining > 0) {
                // The byte order mark cannot be judged yet.
                m_carry = std::move(bytes);
                return;
            }
            m_textStarted = true;
            if (text.substr(0, kByteOrderMark.size()) == kByteOrderMark) {
                text.remove_prefix(kByteOrderMark.size());
            }
        }
        const size_t whole = m_remaining > 0 ? LengthOnWholeUtf8(text) : text.size();
        m_carry.assign(text.substr(whole));
        text = text.substr(0, whole);
    } else if (IsUtf8()) {
        const size_t whole =
            m_remaining > 0 ? LengthOnWholeCharacter(text.data(), text.size()) : text.size();
        m_carry.assign(text.substr(whole));
        converted = Unicode::FromCp932(text.substr(0, whole));
        text = converted;
    }
    if (IsUtf8()) {
        AppendCanonicalText(text, m_text, m_lastWasCr);
        if (!text.empty()) {
            m_endsWithLineEnd = EndsWithLineEnd(text);
        }
        return;
    }
    if (m_encoding == StreamedEncoding::Utf8Text) {
        converted = JisPathText(text);
        text = converted;
    }
    m_text.append(text);
    if (!text.empty()) {
        m_endsWithLineEnd = EndsWithLineEnd(text);
    }
}

size_t PartDataSource::TextPosition() const {
    return IsUtf8() ? m_encoded.Position() : m_cutter.Position();
}

bool PartDataSource::GrowText() {
    m_text.erase(0, TextPosition());
    while (m_text.size() < m_lookahead && m_remaining > 0) {
        size_t got = 0;
        if (!ReadBlock(got)) {
            return false;
        }
        AppendText({m_block.get(), got});
    }
    if (m_remaining == 0 && !m_carry.empty()) {
        AppendText({});
    }
    if (IsUtf8()) {
        m_encoded.Continue(m_text, 0);
    } else {
        m_cutter.Continue(m_text, 0);
    }
    return true;
}

bool PartDataSource::PeekText(size_t wanted, std::string_view& text) {
    if (m_error != 0) {
        return false;
    }
    if (m_text.size() - m_cutter.Position() < wanted && !TextEnds() && !GrowText()) {
        return false;
    }
    text = std::string_view(m_text).substr(m_cutter.Position());
    return true;
}

bool PartDataSource::NextTextLine(std::string_view& line) {
    if (m_text.size() - m_cutter.Position() < m_lookahead &&
        (m_remaining > 0 || !m_carry.empty()) && !GrowText()) {
        return false;
    }
    if (m_cutter.Next(line)) {
        return true;
    }
    // The CR LF before the next delimiter is the delimiter's (RFC 2046 section
    // 5.1.1): the text's own last line end goes out as an empty line.
    if (m_emptyLastLine && m_endsWithLineEnd && !m_lastLineGiven) {
        m_lastLineGiven = true;
        line = {};
        return true;
    }
    return false;
}

bool PartDataSource::NextUtf8Line(std::string_view& line) {
    if (m_text.size() - m_encoded.Position() < m_lookahead &&
        (m_remaining > 0 || !m_carry.empty()) && !GrowText()) {
        return false;
    }
    if (m_encoded.Next(line)) {
        return true;
    }
    // As for ISO-2022-JP text: the text's own last line end goes out as an empty
    // line (Base64 carries it inside).
    if (QuotedPrintableUtf8(m_encoding) && m_emptyLastLine && m_endsWithLineEnd &&
        !m_lastLineGiven) {
        m_lastLineGiven = true;
        line = {};
        return true;
    }
    return false;
}

bool PartDataSource::Next(std::string_view& line) {
    if (m_file == nullptr) {
        return m_held.Next(line);
    }
    if (m_error != 0) {
        return false;
    }
    if (IsUtf8()) {
        return NextUtf8Line(line);
    }
    if (IsText()) {
        return NextTextLine(line);
    }
    // Base64 needs a whole line of input, quoted-printable its lookahead.
    const size_t wanted = m_encoding == StreamedEncoding::Base64 ? kBase64LineInput : kQpLookahead;
    if (m_filled - m_at < wanted && m_remaining > 0 && !Refill()) {
        return false;
    }
    if (m_at >= m_filled) {
        return false;
    }
    long used = static_cast<long>(m_filled - m_at);
    const long written = m_encoding == StreamedEncoding::Base64
                             ? EncodeBase64(m_block.get() + m_at, m_line.data(), &used)
                             : EncodeQuotedPrintable(m_block.get() + m_at, m_line.data(), &used);
    m_at += static_cast<size_t>(std::max(used, 1L));
    line = {m_line.data(), static_cast<size_t>(std::max(written, 0L))};
    return true;
}

}  // namespace Korvel
