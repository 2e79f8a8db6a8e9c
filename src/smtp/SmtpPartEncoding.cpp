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

/// A file is read in blocks of this many bytes, a whole number of Base64 lines.
constexpr size_t kReadBlock = kBase64LineInput * 1024;
/// A quoted-printable line is encoded only while this much input is at hand (or
/// the file has ended), so no line depends on where a read stopped.
constexpr size_t kQpLookahead = 4095;
/// Characters of a full Base64 line.
constexpr size_t kBase64LineChars = 76;

/// Fills `block` from `file` after its first `kept` bytes; returns the bytes now
/// held. `ended` becomes true at the end of the file, `failed` on a read error.
size_t Refill(Platform::File& file, char* block, size_t kept, bool& ended, bool& failed) {
    size_t held = kept;
    while (held < kReadBlock && !ended) {
        const size_t got = file.Read(block + held, kReadBlock - held);
        held += got;
        if (got == 0) {
            ended = true;
            failed = !file.AtEnd();
        }
    }
    return held;
}

bool EndsWithLineEnd(std::string_view text) {
    return !text.empty() && (text.back() == '\n' || text.back() == '\r');
}

std::unique_ptr<char[]> NewReadBlock() {
    return std::unique_ptr<char[]>(new (std::nothrow) char[kReadBlock]);
}

}  // namespace

uint64_t Base64PartCharacters(uint64_t length) {
    const uint64_t rest = length % kBase64LineInput;
    return length / kBase64LineInput * kBase64LineChars + (rest + 2) / 3 * 4;
}

PartEncodeResult EncodeQuotedPrintablePart(Platform::File& file, uint64_t sizeHint,
                                           PartDataBuffer& out) {
    const std::unique_ptr<char[]> block = NewReadBlock();
    // Text-like data grows little; binary data grows the block as it goes.
    const uint64_t guess = sizeHint + sizeHint / 8 + 256;
    if (!block ||
        !out.Reserve(static_cast<size_t>(std::min<uint64_t>(guess, PartDataBuffer::kMaxBytes)))) {
        return PartEncodeResult::NoMemory;
    }
    bool ended = false;
    bool failed = false;
    size_t at = 0;
    size_t held = 0;
    for (;;) {
        if (!ended && held - at < kQpLookahead) {
            std::memmove(block.get(), block.get() + at, held - at);
            held = Refill(file, block.get(), held - at, ended, failed);
            at = 0;
            if (failed) {
                return PartEncodeResult::ReadFailed;
            }
        }
        if (at >= held) {
            return PartEncodeResult::Done;
        }
        char* line = out.Extend(kEncodeQuotedPrintableOutBytes);
        if (line == nullptr) {
            return PartEncodeResult::NoMemory;
        }
        long used = static_cast<long>(held - at);
        const long written = EncodeQuotedPrintable(block.get() + at, line, &used);
        const auto length = static_cast<size_t>(std::max(written, 0L));
        line[length] = '\0';
        out.CommitLine(length + 1);
        at += static_cast<size_t>(std::max(used, 1L));
    }
}

void AppendWithoutZeros(std::string_view bytes, std::string& text) {
    for (size_t start = 0; start < bytes.size();) {
        const size_t zero = bytes.find('\0', start);
        const size_t end = zero != std::string_view::npos ? zero : bytes.size();
        text.append(bytes.data() + start, end - start);
        start = end + 1;
    }
}

bool ReadTextFile(Platform::File& file, uint64_t sizeHint, std::string& text) {
    text.clear();
    text.reserve(static_cast<size_t>(std::min<uint64_t>(sizeHint, PartDataBuffer::kMaxBytes)));
    const std::unique_ptr<char[]> block = NewReadBlock();
    if (!block) {
        return false;
    }
    for (;;) {
        const size_t got = file.Read(block.get(), kReadBlock);
        AppendWithoutZeros({block.get(), got}, text);
        if (got == 0) {
            // A host text file: UTF-8 when it is valid UTF-8, else Shift-JIS.
            text = Platform::HostTextToCp932(text);
            return file.AtEnd();
        }
    }
}

PartEncodeResult EncodeTextPart(std::string_view text, HankakuKanaConversionValues kanaOption,
                                PartDataBuffer& out) {
    const uint64_t guess = text.size() + text.size() / 8 + 256;
    if (!out.Reserve(static_cast<size_t>(std::min<uint64_t>(guess, PartDataBuffer::kMaxBytes)))) {
        return PartEncodeResult::NoMemory;
    }
    BodyCutOptions options;
    options.inputCut = kTextPartInputCut;
    options.convertToJis = true;
    options.outputLimit = kTextPartLineLimit;
    options.kanaOption = kanaOption;
    BodyLineCutter cutter(text, options);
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
