// Encoding the data of a part (see SmtpPartEncoding.h).
#include "smtp/SmtpPartEncoding.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>

#include "codec/SmtpEncoders.h"
#include "platform/CodePage.h"
#include "smtp/SmtpBodyLines.h"

namespace Korvel {

namespace {

/// Characters of a full Base64 line.
constexpr size_t kBase64LineChars = 76;

}  // namespace

bool EndsWithLineEnd(std::string_view text) {
    return !text.empty() && (text.back() == '\n' || text.back() == '\r');
}

BodyCutOptions TextPartCutOptions(HankakuKanaConversionValues kanaOption) {
    BodyCutOptions options;
    options.inputCut = kTextPartInputCut;
    options.convertToJis = true;
    options.outputLimit = kTextPartLineLimit;
    options.kanaOption = kanaOption;
    return options;
}

uint64_t Base64PartCharacters(uint64_t length) {
    const uint64_t rest = length % kBase64LineInput;
    return length / kBase64LineInput * kBase64LineChars + (rest + 2) / 3 * 4;
}

void AppendWithoutZeros(std::string_view bytes, std::string& text) {
    for (size_t start = 0; start < bytes.size();) {
        const size_t zero = bytes.find('\0', start);
        const size_t end = zero != std::string_view::npos ? zero : bytes.size();
        text.append(bytes.data() + start, end - start);
        start = end + 1;
    }
}

PartEncodeResult EncodeTextPart(std::string_view text, HankakuKanaConversionValues kanaOption,
                                PartDataBuffer& out) {
    const uint64_t guess = text.size() + text.size() / 8 + 256;
    if (!out.Reserve(static_cast<size_t>(std::min<uint64_t>(guess, PartDataBuffer::kMaxBytes)))) {
        return PartEncodeResult::NoMemory;
    }
    BodyLineCutter cutter(text, TextPartCutOptions(kanaOption));
    std::string_view piece;
    while (cutter.Next(piece)) {
        if (!out.AddLine(piece)) {
            return PartEncodeResult::NoMemory;
        }
    }
    // The CR LF before the next delimiter belongs to the delimiter (RFC 2046
    // section 5.1.1): a text that ends with a line end gets an empty last line,
    // so that its own last line end reaches the reader.
    if (EndsWithLineEnd(text) && !out.AddLine({})) {
        return PartEncodeResult::NoMemory;
    }
    return PartEncodeResult::Done;
}

}  // namespace Korvel
