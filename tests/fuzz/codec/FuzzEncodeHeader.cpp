// EncodeHeader on arbitrary header text and tag length, both kana options and
// a small work buffer: every line after the first begins with a blank or TAB, a
// line that holds an encoded word has at most 76 columns (the tag counted on the
// first), and a line of more than 998 bytes is a single token that no blank splits.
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
    const std::string out(static_cast<const char*>(encoded),
                          static_cast<size_t>(encoded.GetLength()));
    size_t lineStart = 0;
    bool first = true;
    while (lineStart <= out.size()) {
        size_t end = out.find('\0', lineStart);
        if (end == std::string::npos) {
            end = out.size();
        }
        const std::string line = out.substr(lineStart, end - lineStart);
        const size_t columns = line.size() + (first ? tagLen : 0);
        Fuzz::Check(first || (!line.empty() && (line[0] == ' ' || line[0] == '\t')));
        // (Text that itself looks like a word is copied, not measured as one.)
        Fuzz::Check(line.find("=?ISO-2022-JP?B?") == std::string::npos || columns <= 76 ||
                    std::string(text.get()).find("=?") != std::string::npos);
        if (columns > 998) {
            const size_t text = line.find_first_not_of(" \t");
            Fuzz::Check(text == std::string::npos ||
                        line.find_first_of(" \t", text) == std::string::npos);
        }
        first = false;
        lineStart = end + 1;
    }
    return 0;
}
