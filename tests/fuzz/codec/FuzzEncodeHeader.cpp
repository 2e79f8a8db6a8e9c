// EncodeHeader on arbitrary header text and tag length, both kana options and
// a small work buffer: no line is longer than its width and every line after
// the first begins with the fold's space.
#include <string>
#include <vector>

#include "codec/SmtpEncoders.h"
#include "fuzz/FuzzInput.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace Korvel;
    if (size < 1) {
        return 0;
    }
    const size_t tagLen = data[0] % 90;
    const auto option = (data[0] & 0x80) != 0 ? tkKanaNoConv : tkKanaConv;
    const auto text = Fuzz::Text(data + 1, size - 1);
    const std::string tag(tagLen, 'T');
    std::vector<char> work(64);
    const CString encoded = EncodeHeader(text.get(), tag.c_str(), option, work);
    const char* p = encoded;
    const auto total = static_cast<size_t>(encoded.GetLength());
    size_t lineStart = 0;
    bool first = true;
    for (size_t i = 0; i <= total; ++i) {
        if (i < total && p[i] != '\0') {
            continue;
        }
        const size_t width = first ? (tagLen < 75 ? 75 - tagLen : 0) : 75;
        Fuzz::Check(i - lineStart <= width);
        Fuzz::Check(first || (i > lineStart && p[lineStart] == ' '));
        first = false;
        lineStart = i + 1;
    }
    return 0;
}
