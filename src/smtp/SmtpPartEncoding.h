// Encoding the data of an attachment or inline-image part (RFC 2045): text lines
// converted from Shift-JIS to ISO-2022-JP (RFC 1468), and the size of Base64
// lines of 57 input bytes (Base64 and quoted-printable parts are encoded while
// they are sent: SmtpPartSource.h). The result is a part data block of
// lines each followed by a zero byte, without line ends and without dot stuffing
// (the DATA writer adds both when the part is sent).
#pragma once

#include <korvel/SmtpValues.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/File.h"
#include "smtp/SmtpBodyLines.h"
#include "smtp/SmtpPartBuffer.h"

namespace Korvel {

/// How a part's data is encoded.
enum class PartEncoding {
    Base64,
    QuotedPrintable,
    /// Converted to ISO-2022-JP (or left as ASCII) and sent as 7bit.
    Text,
};

/// The outcome of encoding a part's data.
enum class PartEncodeResult {
    Done,
    /// The block could not be had, or would pass PartDataBuffer::kMaxBytes.
    NoMemory,
    /// The file could not be read to its end.
    ReadFailed,
};

/// Input bytes of one Base64 line (76 characters).
inline constexpr size_t kBase64LineInput = 57;
/// Input bytes a text line takes at most, and the most bytes it has on the wire.
inline constexpr size_t kTextPartInputCut = 4095;
inline constexpr long kTextPartLineLimit = static_cast<long>(kMaxDataLineLength);

/// The characters (without line ends) of `length` bytes in Base64 lines of 57
/// bytes.
uint64_t Base64PartCharacters(uint64_t length);

/// Appends `bytes` to `text` without their zero bytes, which have no place in
/// SMTP text.
void AppendWithoutZeros(std::string_view bytes, std::string& text);

/// Cuts Shift-JIS text into lines as the body writer does (at CR LF, CR or LF,
/// and at kTextPartInputCut input bytes, never inside a character) and converts
/// each to ISO-2022-JP in at most kTextPartLineLimit bytes, the room for a
/// stuffing dot included; input a line could not take starts the next line. A
/// text that ends with a line end gets an empty last line: the CR LF before the
/// next delimiter is the delimiter's (RFC 2046 section 5.1.1), so the text's own
/// last line end must go out as a line of its own.
PartEncodeResult EncodeTextPart(std::string_view text, HankakuKanaConversionValues kanaOption,
                                PartDataBuffer& out);

/// How EncodeTextPart cuts and converts its lines.
BodyCutOptions TextPartCutOptions(HankakuKanaConversionValues kanaOption);

/// True when `text` ends with CR or LF: a text part then gets an empty last line.
bool EndsWithLineEnd(std::string_view text);

}  // namespace Korvel
