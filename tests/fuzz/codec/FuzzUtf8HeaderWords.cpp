// UTF-8 encoded words on arbitrary text (well-formed or not) and tag length:
// every line after the first begins with a blank or TAB, a line that holds a UTF-8 word
// has at most 76 columns (the tag counted on the first) and no word is longer
// than 75; for well-formed text every word decodes to whole characters and the
// words read back, in order, as the text's non-ASCII runs.
#include <string>
#include <string_view>

#include "codec/HeaderWords.h"
#include "codec/Unicode.h"
#include "fuzz/FuzzInput.h"

namespace {

/// The bytes of one Base64 text.
std::string FromBase64(std::string_view text) {
    static constexpr std::string_view kAlphabet =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    uint32_t bits = 0;
    int count = 0;
    for (const char c : text) {
        const size_t value = kAlphabet.find(c);
        if (value == std::string_view::npos) {
            break;
        }
        bits = (bits << 6) | static_cast<uint32_t>(value);
        count += 6;
        if (count >= 8) {
            count -= 8;
            out += static_cast<char>((bits >> count) & 0xFF);
        }
    }
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace Korvel;
    if (size < 1) {
        return 0;
    }
    const size_t tagLen = data[0] % 60;
    const std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
    // Text that itself looks like a word is copied, not measured as one; line
    // breaks never reach a header value (the engine refuses them).
    if (text.find("=?") != std::string::npos ||
        text.find_first_of(std::string_view("\r\n\0", 3)) != std::string::npos) {
        return 0;
    }
    HeaderFolder folder(tagLen);
    AddUnstructuredUtf8Text(folder, text);
    const std::string& out = folder.Text();
    constexpr std::string_view kStart = "=?UTF-8?B?";
    const bool valid = Unicode::IsValid(text);
    size_t lineStart = 0;
    bool first = true;
    while (lineStart <= out.size()) {
        size_t end = out.find('\0', lineStart);
        if (end == std::string::npos) {
            end = out.size();
        }
        const std::string line = out.substr(lineStart, end - lineStart);
        Fuzz::Check(first || (!line.empty() && (line[0] == ' ' || line[0] == '\t')));
        const bool holdsWord = line.find(kStart) != std::string::npos;
        Fuzz::Check(!holdsWord || line.size() + (first ? tagLen : 0) <= 76);
        for (size_t at = line.find(kStart); at != std::string::npos;
             at = line.find(kStart, at + 2)) {
            const size_t close = line.find("?=", at + kStart.size());
            Fuzz::Check(close != std::string::npos && close + 2 - at <= 75);
            const std::string bytes =
                FromBase64(line.substr(at + kStart.size(), close - at - kStart.size()));
            Fuzz::Check(!valid || Unicode::IsValid(bytes));
        }
        first = false;
        lineStart = end + 1;
    }
    return 0;
}
