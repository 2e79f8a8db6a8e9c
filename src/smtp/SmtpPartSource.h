// The data lines of one pending part as the DATA writer and the partial sender
// walk them: lines held in the part's memory block (text given as DocInput), or,
// for a part added from a file, read from that file (kept open since the part
// was added) and encoded a line at a time as they are asked for (Base64,
// quoted-printable, text converted to ISO-2022-JP through a window a little
// longer than one line's cut, or text sent as UTF-8 in Base64 or
// quoted-printable through such a window), so that the memory a part takes does not grow
// with its file. Each walk starts at the
// file's beginning and reads exactly the length the file had when it was added,
// so every walk (the composer sizes a quoted-printable part, the partial sender
// measures, then sends) gives the same lines.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include <korvel/SmtpValues.h>

#include "codec/SmtpEncoders.h"
#include "platform/File.h"
#include "smtp/SmtpBodyLines.h"
#include "smtp/SmtpPartBuffer.h"
#include "smtp/SmtpUtf8Text.h"

namespace Korvel {

class SmtpCore;

/// How a part kept as its file is encoded while it is sent.
enum class StreamedEncoding : int16_t {
    /// Lines of 57 input bytes (RFC 2045 section 6.8).
    Base64 = 0,
    /// Lines of at most 76 characters, soft breaks between (RFC 2045 section 6.7).
    QuotedPrintable = 1,
    /// Host text taken as Shift-JIS as it stands, in lines converted to
    /// ISO-2022-JP (EncodeTextPart's lines).
    ShiftJisText = 2,
    /// Host text in UTF-8 (its byte order mark dropped), converted to Shift-JIS,
    /// then as ShiftJisText.
    Utf8Text = 3,
    /// Host text in UTF-8 (its byte order mark dropped) sent as UTF-8, its line
    /// ends made CR LF (smtp/SmtpUtf8Text.h), in Base64 or quoted-printable lines.
    Utf8AsBase64 = 4,
    Utf8AsQuotedPrintable = 5,
    /// Host text in Shift-JIS converted to UTF-8, then as Utf8AsBase64 or
    /// Utf8AsQuotedPrintable.
    ShiftJisAsBase64 = 6,
    ShiftJisAsQuotedPrintable = 7,
};

/// True for the encodings that send host text as UTF-8.
constexpr bool SendsUtf8(StreamedEncoding encoding) {
    return encoding >= StreamedEncoding::Utf8AsBase64;
}

/// The transfer encoding of a text part or body sent as `encoding`: "7bit" for
/// ISO-2022-JP and ASCII text, else "base64" or "quoted-printable".
const char* TransferEncodingOf(StreamedEncoding encoding);

/// What one pass over a host text file tells before it is sent.
struct TextFileScan {
    /// The bytes without their zero bytes are UTF-8 text when they are valid
    /// UTF-8, else Shift-JIS. Text that goes out as ISO-2022-JP
    /// (ChooseCharset) is ShiftJisText, or Utf8Text for UTF-8 that is not all
    /// ASCII; text that goes out as UTF-8 is Utf8As... or ShiftJisAs..., Base64
    /// or quoted-printable as the scan was asked.
    StreamedEncoding encoding = StreamedEncoding::ShiftJisText;
    /// The text holds a Shift-JIS lead byte (Platform::IsLeadByte), or goes out
    /// as UTF-8: the message needs MIME headers.
    bool leadByte = false;
    /// The Shift-JIS text holds Japanese text (SmtpCore::CharsetOf gives
    /// ISO-2022-JP).
    bool kanji = false;
};

/// Scans the first `length` bytes of `file` from its beginning, in blocks, and
/// chooses how the text goes out under `setting` (UTF-8 in quoted-printable when
/// `quotedPrintable`, else Base64); false when it cannot be read to `length`.
bool ScanTextFile(Platform::File& file, uint64_t length, OutgoingCharsetValues setting,
                  bool quotedPrintable, TextFileScan& scan);

/// The charset label of a text part or body scanned as `scan`.
const char* CharsetLabelOf(const TextFileScan& scan);

class PartDataSource {
  public:
    /// The lines of pending part `slot` of `core`.
    PartDataSource(SmtpCore& core, int slot);
    /// The lines of the first `length` bytes of `file`, encoded as `encoding`
    /// (a text encoding converts half-width katakana by `kana`).
    PartDataSource(Platform::File& file, uint64_t length, StreamedEncoding encoding,
                   HankakuKanaConversionValues kana = tkKanaConv);
    /// The lines of a message body in a file of `length` bytes read as text in
    /// `encoding`, cut by `options` (no empty last line: the body's own last line
    /// end is the one before the "." or the next delimiter).
    PartDataSource(Platform::File& file, uint64_t length, StreamedEncoding encoding,
                   BodyCutOptions options);

    /// The next line, without line end and without stuffing; false at the end or
    /// after a failed read (ReadError() tells which). The view stays valid until
    /// the next call.
    bool Next(std::string_view& line);
    /// 0, or the error number of a read that failed or met the end of the file
    /// before the length it had when the part was added (EIO).
    int ReadError() const { return m_error; }

    /// For a text encoding, instead of Next: the Shift-JIS text from the present
    /// position on, at least `wanted` bytes (at most the cut of the options, plus
    /// three) unless the text ends sooner; false after a failed read.
    bool PeekText(size_t wanted, std::string_view& text);
    /// Moves the position of PeekText on by `count` bytes.
    void SkipText(size_t count) { m_cutter.Continue(m_text, m_cutter.Position() + count); }
    /// True when no text is left beyond what PeekText last gave.
    bool TextEnds() const { return m_remaining == 0 && m_carry.empty(); }

  private:
    /// Starts a walk of `file`: its beginning, and the read block.
    void Open(Platform::File& file, uint64_t length);
    /// Moves the unused bytes to the front of the block and reads more, up to the
    /// block's size; false on failure.
    bool Refill();
    /// Reads `wanted` bytes (fewer at the end of the length) into the block from
    /// its start; false on failure.
    bool ReadBlock(size_t& got);
    bool IsText() const { return m_encoding >= StreamedEncoding::ShiftJisText; }
    bool IsUtf8() const { return SendsUtf8(m_encoding); }
    /// The next text line: the cutter over the window of Shift-JIS text, grown
    /// from the file while less than a line's cut is left, then the empty line
    /// of a text that ends with a line end.
    bool NextTextLine(std::string_view& line);
    /// Drops the text the cutter has passed and converts more of the file into
    /// the window; false on failure.
    bool GrowText();
    /// The next line of text sent as UTF-8: the Base64 or quoted-printable
    /// cutter over the window of canonical UTF-8 text, then, for
    /// quoted-printable, the empty line of a text that ends with a line end.
    bool NextUtf8Line(std::string_view& line);
    /// Appends the Shift-JIS form of `raw` (the zero bytes gone) to the window,
    /// or for text sent as UTF-8 its canonical UTF-8 form, keeping an incomplete
    /// character at its end for the next block.
    void AppendText(std::string_view raw);
    /// The window's text before this position has been cut into lines.
    size_t TextPosition() const;

    PartDataLines m_held;
    StreamedEncoding m_encoding = StreamedEncoding::Base64;
    Platform::File* m_file = nullptr;
    uint64_t m_remaining = 0;
    std::unique_ptr<char[]> m_block;
    size_t m_at = 0;
    size_t m_filled = 0;
    std::array<char, kEncodeQuotedPrintableOutBytes + 1> m_line{};
    int m_error = 0;
    // Text encodings: the window of converted text and the cutter walking it.
    std::string m_text;
    std::string m_carry;
    BodyLineCutter m_cutter{{}, BodyCutOptions{}};
    EncodedTextCutter m_encoded{{}, false};
    bool m_lastWasCr = false;
    bool m_textStarted = false;
    bool m_endsWithLineEnd = false;
    bool m_lastLineGiven = false;
    bool m_emptyLastLine = true;
    size_t m_lookahead = 0;
};

}  // namespace Korvel
